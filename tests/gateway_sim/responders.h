#pragma once

// The gateway simulator's answers to business requests, built from the frame it received, so
// the client finds each answer by the client_seq_id it sent. Install them by message type:
//
//     Script script = ...;
//     script.responders[3000002] =
//         PagedResponder<VobMsgExtQueryOrder_v8, VobMsgExtQueryResultOrder_v8>(
//             9, 4, [](VobMsgExtQueryResultOrder_v8& r, uint32_t i, int64_t n) {
//                 r.SetClOrdNo(i, 1000 + n);
//             });
//     script.responders[1001001] = OrderResponder<VobMsgCashAuctionOrder_v8>();
//     script.responders[3000046] = EchoResponder<VobMsgExtQueryAssetEx_v8,
//                                                VobMsgExtQueryResultAssetEx_v8>();
//
// Every answer is made by the library's own wire classes. A responder runs under the
// simulator's lock and keeps its state in itself; copies of one responder share that state.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test::gateway_sim {

namespace responder_detail {

template <class M, class = void>
struct HasClientSeqId : std::false_type {};
template <class M>
struct HasClientSeqId<M, std::void_t<decltype(std::declval<M&>().SetClientSeqId(int64_t{}))>>
    : std::true_type {};

template <class M, class = void>
struct HasCustId : std::false_type {};
template <class M>
struct HasCustId<M, std::void_t<decltype(std::declval<M&>().SetCustId(nullptr, 0u))>>
    : std::true_type {};

template <class M, class = void>
struct HasAccounts : std::false_type {};
template <class M>
struct HasAccounts<M, std::void_t<decltype(std::declval<M&>().SetFundAccountId(nullptr, 0u)),
                                  decltype(std::declval<M&>().SetAccountId(nullptr, 0u))>>
    : std::true_type {};

template <class M, class V>
void SetView(M& m, void (M::*set)(const char*, uint32_t), V view) {
    (m.*set)(view.data(), static_cast<uint32_t>(view.size()));
}

}  // namespace responder_detail

// Copies what an answer echoes of its request: client_seq_id, and cust_id, fund_account_id and
// account_id where both carry them.
template <class Request, class Answer>
void EchoHead(const Request& request, Answer& answer) {
    using namespace responder_detail;
    if constexpr (HasClientSeqId<Answer>::value) answer.SetClientSeqId(request.GetClientSeqId());
    if constexpr (HasCustId<Answer>::value && HasCustId<Request>::value) {
        SetView(answer, &Answer::SetCustId, request.GetCustId());
    }
    if constexpr (HasAccounts<Answer>::value && HasAccounts<Request>::value) {
        SetView(answer, &Answer::SetFundAccountId, request.GetFundAccountId());
        SetView(answer, &Answer::SetAccountId, request.GetAccountId());
    }
}

struct NoFill {
    template <class Request, class Answer>
    void operator()(const Request&, Answer&) const {}
};

// One answer of class Answer to every Request: the default answer with the request's head
// echoed, then `fill(request, answer)` for the rest.
template <class Request, class Answer, class Fill = NoFill>
Responder EchoResponder(Fill fill = {}) {
    return [fill](const std::string& frame) -> std::vector<std::string> {
        Request request(frame.data(), static_cast<uint32_t>(frame.size()));
        Answer answer;
        EchoHead(request, answer);
        fill(request, answer);
        return {FrameOf(answer)};
    };
}

// The pages of a query over `total` records: each request gets the records from its
// query_index on, at most `page_size` and at most its return_num when that is not 0, with
// last_index (the page's last record, query_index - 1 for an empty page) and total_num.
// `record(result, i, n)` fills record i of the page, which is record n of the whole answer;
// `head(request, result)` anything else of the result.
template <class Request, class Result>
Responder PagedResponder(
    int64_t total, uint32_t page_size,
    std::function<void(Result&, uint32_t, int64_t)> record,
    std::function<void(const Request&, Result&)> head = nullptr) {
    return [=](const std::string& frame) -> std::vector<std::string> {
        Request request(frame.data(), static_cast<uint32_t>(frame.size()));
        Result result;
        EchoHead(request, result);
        const int64_t from = std::max<int64_t>(request.GetQueryIndex(), 0);
        int64_t count = std::min<int64_t>(std::max<int64_t>(total - from, 0), page_size);
        if (request.GetReturnNum() > 0) count = std::min(count, request.GetReturnNum());
        for (int64_t k = 0; k < count; ++k) {
            result.template AppendRecord<Result::kCursorGroup>();
            if (record) record(result, static_cast<uint32_t>(k), from + k);
        }
        result.SetLastIndex(from + count - 1);
        result.SetTotalNum(total);
        if (head) head(request, result);
        return {FrameOf(result)};
    };
}

// What the gateway keeps of the orders it answers: each answered order gets the next index of
// `partition` and the next order number.
struct OrderBook {
    uint8_t partition = 1;
    uint32_t next_index = 1;
    int64_t next_order_no = 1;
};

// The facts of a received order or cancel, with the book's next index and order number; the
// texts point into the received frame.
template <class Request>
OrderFacts FactsOf(const Request& r, OrderBook& book) {
    OrderFacts o;
    o.partition = book.partition;
    o.index = book.next_index++;
    o.business_type = r.GetBusinessType();
    o.client_order_no = book.next_order_no++;
    o.client_seq_id = r.GetClientSeqId();
    o.security_id = r.GetSecurityId();
    o.market_id = r.GetMarketId();
    o.cust_id = r.GetCustId();
    o.fund_account_id = r.GetFundAccountId();
    o.account_id = r.GetAccountId();
    o.side = r.GetSide();
    o.price = r.GetPrice();
    o.order_qty = r.GetOrderQty();
    o.leaves_qty = r.GetOrderQty();
    return o;
}

// Answers each received order (or cancel) of class Request with `answers(facts)`; by default
// with one acknowledgement that accepts it.
template <class Request>
Responder OrderResponder(std::function<std::vector<std::string>(const OrderFacts&)> answers =
                             [](const OrderFacts& o) {
                                 return std::vector<std::string>{OrderStatusAck(o)};
                             },
                         OrderBook book = {}) {
    auto kept = std::make_shared<OrderBook>(book);
    return [kept, answers](const std::string& frame) -> std::vector<std::string> {
        Request request(frame.data(), static_cast<uint32_t>(frame.size()));
        return answers(FactsOf(request, *kept));
    };
}

}  // namespace zor_test::gateway_sim
