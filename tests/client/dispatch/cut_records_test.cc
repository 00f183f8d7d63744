// A record the gateway cut short (its length word larger than the bytes left) on each path that
// walks records: a paged result, a single answer, the OPU list. The whole records before it go
// out unflagged, then one closing callback over an empty result with -1016 flagged last and a
// warning naming the lengths. An application that releases the object in a record's callback
// gets nothing more from that answer, the closing callback included.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/codec.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace cut_records_test {

namespace zz = zor::zovuv_ori;
namespace vob = zor::vob;
using zor::api::LogLevel;

constexpr int64_t kSeq = (int64_t{3} << 32) | 11;  // the paged query's kept number
constexpr int64_t kRequestId = 77;                 // the request id every answer is under
constexpr uint32_t kKept = 10;                     // bytes of the cut record that arrive

template <class Wire>
std::string Bytes(const Wire& w) {
    return std::string(w.Data(), w.Size());
}

// An order page of `n` records, the query's last.
std::string OrderPage(uint32_t n) {
    vob::VobMsgExtQueryResultOrder_v8 r;
    r.SetCustId("C001", 4);
    r.SetClientSeqId(kSeq);
    r.SetLastIndex(n - 1);
    r.SetTotalNum(n);
    for (uint32_t k = 0; k < n; ++k) {
        r.AddOrderArray();
        vob::VobOrderArray_v8::SetClOrdNo(r, k, 1000 + k);
    }
    return Bytes(r);
}

// A fund answer of `n` currency records.
std::string FundAnswer(uint32_t n) {
    vob::VobMsgExtQueryResultFundEx_v8 fund;
    fund.SetCustId("C001", 4);
    fund.SetClientSeqId(kRequestId);
    for (uint32_t i = 0; i < n; ++i) {
        fund.AppendRecord<vob::VobMsgExtQueryResultFundEx_v8::kCursorGroup>();
        const std::string currency = "C" + std::to_string(i);
        vob::VobExtQueryFundArray_v8::SetCurrency(fund, i, currency.data(), 2);
    }
    return Bytes(fund);
}

// An OPU answer of `n` OPUs, opu_id 10 + i.
std::string OpuAnswer(uint32_t n) {
    vob::VobMsgOpuQueryResult_v8 m;
    m.SetCustId("C001", 4);
    m.SetClientSeqId(kRequestId);
    m.SetAccountId("A1", 2);
    for (uint32_t i = 0; i < n; ++i) {
        m.AddOpuIDArray();
        m.SetOpuId(i, static_cast<uint16_t>(10 + i));
    }
    return Bytes(m);
}

// The answer of `n` records whose last arrives with only kKept bytes and four trailing bytes,
// the body length covering what is there. `after_group`: the bytes the answer has after its
// record group, so the last record begins that far before the end of the answer of n - 1.
struct CutFrame {
    std::string frame;
    uint32_t length;  // the cut record's length word
};
CutFrame CutLast(std::string (*build)(uint32_t), uint32_t n, size_t after_group) {
    const std::string before = build(n - 1);
    std::string frame = build(n);
    const size_t at = before.size() - after_group;
    const uint32_t length = vob::LoadBE<uint32_t>(frame.data() + at);
    EXPECT_EQ(length, frame.size() - before.size()) << "not where the last record begins";
    frame.resize(at + kKept);
    frame.append(4, '\0');
    vob::StoreBE<uint32_t>(&frame[12], static_cast<uint32_t>(frame.size() - 20));
    return {frame, length};
}

// Sets the mute, as a release from the callback does, inside the callback of record `at`.
template <class Public>
void MuteAt(DispatchRig& rig, size_t at) {
    auto seen = std::make_shared<size_t>(0);
    rig.app.Inspect<Public>([&rig, at, seen](HandlerCall&, const Public*) {
        if ((*seen)++ == at) rig.handler.mute.Set();
    });
}

struct Path {
    const char* name;
    std::string (*build)(uint32_t);
    const char* callback;
    const char* wire;  // the warning's class and type
    void (*mute_at)(DispatchRig&, size_t);
    size_t after_group;
    bool paged;  // its query is kept
};

TEST(CutRecords, ARecordCutShortEndsTheAnswerOnEveryPath) {
    const Path paths[] = {
        {"paged order result", &OrderPage, "OnRspCashOrderQueryResult",
         "VobMsgExtQueryResultOrder_v8 msg_type: 3100002",
         &MuteAt<zz::ZORRspCashOrderQueryResultMsg>, 8, true},
        {"single fund answer", &FundAnswer, "OnRspCashFundQueryResult",
         "VobMsgExtQueryResultFundEx_v8 msg_type: 3100033",
         &MuteAt<zz::ZORRspCashFundQueryResultMsg>, 12, false},
        {"OPU list", &OpuAnswer, "OnRspOpuQueryResult", "VobMsgOpuQueryResult_v8 msg_type: 3100058",
         &MuteAt<zz::ZORRspOpuQueryResultMsg>, 4, false},
    };
    constexpr uint32_t kRecords = 3;  // two whole, the third cut
    for (const Path& p : paths) {
        for (const bool release : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (release ? ", released in record 1" : ""));
            DispatchRig rig;
            if (p.paged) {
                vob::VobMsgExtQueryOrder_v8 query;
                query.SetClientSeqId(kSeq);
                rig.services.SaveRequest(zz::RequestCache::kCashOrdQuery, kSeq, kRequestId, query);
            }
            if (release) p.mute_at(rig, 1);
            const CutFrame cut = CutLast(p.build, kRecords, p.after_group);
            rig.Feed(cut.frame);

            const auto calls = rig.app.Calls();
            EXPECT_EQ(calls.size(), release ? 2u : 3u);
            for (size_t k = 0; k < calls.size(); ++k) {
                const bool closing = k == 2;
                EXPECT_EQ(calls[k].name, p.callback) << k;
                EXPECT_EQ(calls[k].request_id, kRequestId) << k;
                EXPECT_EQ(calls[k].is_last, closing) << k;
                EXPECT_EQ(calls[k].error_id, closing ? zz::ZORErrorCode::kPagingQueryException : 0)
                    << k;
            }
            EXPECT_EQ(rig.handler.rsp_query_nr.load(), 2u);  // only whole records count
            EXPECT_TRUE(rig.services.Sent().empty());
            if (p.paged && !release) {
                EXPECT_EQ(rig.services.CacheCount(zz::RequestCache::kCashOrdQuery), 0);
            }
            EXPECT_EQ(
                rig.LinesWith(LogLevel::kWarning,
                              std::string("[7] [C001]") + p.wire +
                                  " record 2 cut short, length: " + std::to_string(cut.length) +
                                  " bytes left: " + std::to_string(kKept) + ". Stop query!"),
                release ? 0u : 1u)
                << rig.log.All();
        }
    }
}

}  // namespace cut_records_test
}  // namespace zor_test
