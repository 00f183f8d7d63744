/*
 * Fills a Script with responders that play an order desk: orders are numbered, acknowledged and
 * partly or wholly filled, cancels act on the orders kept, and transfer requests are answered by
 * echoing their fields. The order and cancel responders share one Book, which holds the order
 * numbers, the answer index and the orders taken; the transfer answers use none of it. The Book
 * has no lock of its own and relies on responders running under the simulator's lock. When the
 * rules carry a numbering file, each number taken also moves that file on, through a shared memory
 * mapping rather than a write call per order.
 */
#include "tests/gateway_sim/order_desk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/orders/bond_distribution_order.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/etf_redemption_order.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/margin_no_trade.h"
#include "client/wire/orders/repo_auction_order.h"
#include "client/wire/orders/swap_putback_order.h"
#include "client/wire/orders/tib_after_hour_order.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/gateway_sim/responders.h"

namespace zor_test::gateway_sim {
namespace order_desk {

namespace vob = zor::vob;

// The numbering file's text: the number, then a newline. Its last eight digits are one aligned
// word of the page.
constexpr size_t kNumberingText = NumberingFile::kNumberingWidth + 1;
constexpr size_t kLowDigits = NumberingFile::kNumberingWidth - 8;
static_assert(kLowDigits % 8 == 0, "the last eight digits fill one aligned word");

// The number stands right-aligned behind spaces, so its last digit is always just before the
// newline and Hold can compare and store fixed positions. A negative `next` is written as 0, and
// the do-while gives 0 its one digit. 1205 becomes spaces, then "1205" and the newline.
void FormatNumbering(int64_t next, char (&text)[kNumberingText]) {
    std::memset(text, ' ', NumberingFile::kNumberingWidth);
    text[NumberingFile::kNumberingWidth] = '\n';
    uint64_t rest = static_cast<uint64_t>(std::max<int64_t>(next, 0));
    size_t i = NumberingFile::kNumberingWidth;
    do {
        text[--i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0 && i > 0);
}

// Writes `text` beside `path`, maps it, then renames it over `path`, so that a run killed
// meanwhile leaves the whole of the file before. The mapped text, or null.
char* MapNumberingAnew(const std::string& path, const char (&text)[kNumberingText]) {
    // The temporary file sits in the same directory because rename replaces a file in one step
    // only within one filesystem. What a killed run left under this name is truncated by the open.
    const std::string part = path + ".part";
    const int fd = open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    void* page = MAP_FAILED;
    // The file is empty after O_TRUNC and must get its full length before the mapping is used:
    // touching a mapped page that lies wholly past the end of a file raises SIGBUS. A short write
    // counts as failure.
    if (write(fd, text, kNumberingText) == static_cast<ssize_t>(kNumberingText)) {
        page = mmap(nullptr, kNumberingText, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // A mapping stays valid after its descriptor is closed, so no descriptor is kept.
    close(fd);
    // The mapping belongs to the file, not to its name: after the rename, stores through `page`
    // reach the file now found at `path`. The caller owns the mapping and must unmap
    // kNumberingText bytes.
    if (page != MAP_FAILED && std::rename(part.c_str(), path.c_str()) == 0) {
        return static_cast<char*>(page);
    }
    if (page != MAP_FAILED) munmap(page, kNumberingText);
    unlink(part.c_str());
    return nullptr;
}

// The gateway's order status codes the desk uses.
constexpr uint8_t kNew = 0;
constexpr uint8_t kPartlyFilled = 1;
constexpr uint8_t kFilled = 2;
constexpr uint8_t kCancelled = 4;
constexpr uint8_t kPartlyCancelled = 5;
// The two waiting states appear only in the acknowledgement of a cancel; the kept order goes
// straight to kCancelled or kPartlyCancelled, which the report after it carries.
constexpr uint8_t kWaitingCancel = 11;
constexpr uint8_t kPartlyFilledWaitingCancel = 12;

// What the desk keeps of an order it took; texts are owned, unlike OrderFacts'.
struct KeptOrder {
    uint8_t business_type = 1;
    std::string security_id;
    uint16_t market_id = 0;
    std::string cust_id;
    std::string fund_account_id;
    std::string account_id;
    char side = ' ';
    int64_t price = 0;
    int64_t order_qty = 0;
    int64_t cum_qty = 0;
    int64_t leaves_qty = 0;
    uint8_t status = kNew;
    uint32_t report_type = 0;  // the order family's execution report; 0: none
};

// State common to all order and cancel responders, held by shared_ptr: copies of a Script that has
// the desk installed go on using the same Book. `rules` is a copy, so later changes to the
// caller's DeskRules do not reach it.
struct Book {
    explicit Book(const DeskRules& r) : rules(r), next_order_no(r.first_order_no) {}

    // The next order number; the numbering file, when there is one, then holds the one after.
    int64_t TakeOrderNo() {
        // The file is moved on before the number appears in any answer. A run killed in between
        // leaves a gap in the numbers, not a number that was given out and is still held as the
        // next one. If the file cannot be written, the desk goes on numbering from memory and says
        // so once.
        const int64_t no = next_order_no++;
        if (rules.numbering && !rules.numbering->Hold(next_order_no) && !numbering_failed) {
            numbering_failed = true;
            std::fprintf(stderr, "gateway simulator: cannot write the order numbering to %s\n",
                         rules.numbering->path().c_str());
        }
        return no;
    }
    bool numbering_failed = false;

    DeskRules rules;
    uint32_t next_index = 1;
    int64_t next_order_no;
    std::map<int64_t, KeptOrder> orders;
};

// Works for any request class with these getters, cancels included. The texts are copied because
// the kept order outlives the frame it was read from. A new order has its whole quantity left and
// nothing filled.
template <class Request>
KeptOrder Keep(const Request& r) {
    KeptOrder k;
    k.business_type = r.GetBusinessType();
    k.security_id = std::string(r.GetSecurityId());
    k.market_id = r.GetMarketId();
    k.cust_id = std::string(r.GetCustId());
    k.fund_account_id = std::string(r.GetFundAccountId());
    k.account_id = std::string(r.GetAccountId());
    k.side = r.GetSide();
    k.price = r.GetPrice();
    k.order_qty = r.GetOrderQty();
    k.leaves_qty = k.order_qty;
    return k;
}

// The head of one answer frame: the next index of partition 1, under `order_no`.
OrderFacts Head(const KeptOrder& k, int64_t order_no, int64_t client_seq_id, Book& book) {
    // The text fields are views into `k`, so `k` must stay alive and unchanged until the frame is
    // built. Quantities are taken as they stand at this call, and each call uses up an index: call
    // it once per frame, in sending order, and before changing `k` for the next frame.
    OrderFacts o;
    o.partition = 1;
    o.index = book.next_index++;
    o.business_type = k.business_type;
    o.client_order_no = order_no;
    o.client_seq_id = client_seq_id;
    o.security_id = k.security_id;
    o.market_id = k.market_id;
    o.cust_id = k.cust_id;
    o.fund_account_id = k.fund_account_id;
    o.account_id = k.account_id;
    o.side = k.side;
    o.price = k.price;
    o.order_qty = k.order_qty;
    o.leaves_qty = k.leaves_qty;
    o.cum_qty = k.cum_qty;
    return o;
}

// The execution report of family `type`.
std::string Report(uint32_t type, const OrderFacts& o, const FillFacts& f) {
    // A family added to InstallOrderDesk with a report class needs its case here too, or its
    // report comes out as an empty string. Orders with report type 0 do not get here: they are not
    // filled, and CancelAnswer puts another type in its place.
    switch (type) {
        case vob::VobMsgCashAuctionTradeER_v8::kMsgType:
            return ExecutionReport<vob::VobMsgCashAuctionTradeER_v8>(o, f);
        case vob::VobMsgRepoAuctionTradeER_v8::kMsgType:
            return ExecutionReport<vob::VobMsgRepoAuctionTradeER_v8>(o, f);
        case vob::VobMsgBondDistributionTradeER_v8::kMsgType:
            return ExecutionReport<vob::VobMsgBondDistributionTradeER_v8>(o, f);
        case vob::VobMsgETFRedemptionTradeER_v8::kMsgType:
            // The desk knows no constituent stocks, so this report has no records and a component
            // count of 0.
            return EtfRedemptionReport(o, f, {});
        case vob::VobMsgTibAfterHourAuctionTradeER_v8::kMsgType:
            return ExecutionReport<vob::VobMsgTibAfterHourAuctionTradeER_v8>(o, f);
        case vob::VobMsgCreditTradeER_v8::kMsgType:
            return ExecutionReport<vob::VobMsgCreditTradeER_v8>(o, f);
        case vob::VobMsgMarginRepayTradeER_v8::kMsgType:
            return ExecutionReport<vob::VobMsgMarginRepayTradeER_v8>(o, f);
        default:
            return {};
    }
}

// The acknowledgement, then the fill of the rules' share of the quantity.
template <class Request, class ReportMsg = void>
Responder OrderAnswer(std::shared_ptr<Book> book) {
    return [book](const std::string& frame) -> std::vector<std::string> {
        const Request request(frame.data(), static_cast<uint32_t>(frame.size()));
        KeptOrder k = Keep(request);
        // Without a report class the type stays 0, which later means no fill.
        if constexpr (!std::is_void_v<ReportMsg>) k.report_type = ReportMsg::kMsgType;
        const int64_t no = book->TakeOrderNo();
        const int64_t seq = request.GetClientSeqId();
        AckFacts ack;
        ack.order_status = kNew;
        ack.ord_type = request.GetOrderType();
        std::vector<std::string> out{OrderStatusAck(Head(k, no, seq, *book), ack)};
        // The optional second acknowledgement has the same order number and client_seq_id but the
        // next index. It differs from the first in exec_type '0' and sub_message_flag 0.
        if (book->rules.confirm_orders) {
            AckFacts confirmed = ack;
            confirmed.exec_type = '0';
            confirmed.sub_message_flag = 0;
            out.push_back(OrderStatusAck(Head(k, no, seq, *book), confirmed));
        }
        // Clamping keeps the fill between nothing and the whole order. The division rounds down,
        // so a small share of a small quantity can come to 0, and then no fill is sent and the
        // order stays open in full.
        const int percent = std::clamp(book->rules.fill_percent, 0, 100);
        const int64_t qty = k.report_type == 0 ? 0 : k.order_qty * percent / 100;
        if (qty > 0) {
            k.cum_qty = qty;
            k.leaves_qty = k.order_qty - qty;
            k.status = k.leaves_qty == 0 ? kFilled : kPartlyFilled;
            // FillFacts holds only a view of this text, so it needs a named string that lives
            // until the report is built.
            const std::string exec_id = "E" + std::to_string(no);
            FillFacts fill;
            fill.exec_type = 'F';
            fill.order_status = k.status;
            fill.exec_id = exec_id;
            fill.last_px = k.price;
            fill.last_qty = qty;
            // Price is scaled by 10000 and quantity by 100, so dividing by 100 leaves an amount
            // scaled by 10000. Half of an order for 1000 at 10.50: qty = 100000 * 50 / 100 =
            // 50000, and 105000 * 50000 / 100 = 52500000, which is 5250.00.
            fill.total_value_traded = k.price * qty / 100;
            out.push_back(Report(k.report_type, Head(k, no, seq, *book), fill));
        }
        // Kept under the number the client was given, since a cancel names its order by it. This
        // comes last because the move empties `k`. Filled and cancelled orders stay in the map, so
        // a cancel of one is told there is nothing left rather than that there is no such order.
        book->orders[no] = std::move(k);
        return out;
    };
}

// Accepted while the order has quantity left; refused otherwise.
Responder CancelAnswer(std::shared_ptr<Book> book) {
    return [book](const std::string& frame) -> std::vector<std::string> {
        const vob::VobMsgCancelOrder_v8 cancel(frame.data(), static_cast<uint32_t>(frame.size()));
        const int64_t orig = cancel.GetOrigCliOrdNo();
        // A cancel takes an order number of its own, even when it is refused. It is not entered in
        // `orders`, so a cancel that names another cancel finds no order.
        const int64_t no = book->TakeOrderNo();
        const int64_t seq = cancel.GetClientSeqId();
        AckFacts ack;
        ack.orig_cli_ord_no = orig;
        ack.batch_cl_ord_no = cancel.GetBatchClOrdNo();
        auto it = book->orders.find(orig);
        if (it == book->orders.end()) {
            // With no kept order to describe, the head is filled from the cancel itself.
            KeptOrder unknown = Keep(cancel);
            if (unknown.business_type == 0) unknown.business_type = 1;
            ack.reject_reason_code = kNoSuchOrder;
            return {OrderStatusAck(Head(unknown, no, seq, *book), ack)};
        }
        KeptOrder& k = it->second;
        // Reached for an order filled in full and for one cancelled before; the refusal reports
        // the state the order is already in.
        if (k.leaves_qty == 0) {
            ack.order_status = k.status;
            ack.reject_reason_code = kNothingToCancel;
            return {OrderStatusAck(Head(k, no, seq, *book), ack)};
        }
        const bool partly = k.cum_qty > 0;
        ack.order_status = partly ? kPartlyFilledWaitingCancel : kWaitingCancel;
        // Built before the quantity is cleared, so the acknowledgement still shows what was open
        // and the report shows 0. For an order of 1000 with 400 filled, the acknowledgement has
        // status 12 and 600 left; the report has status 5, 0 left and 400 filled.
        std::vector<std::string> out{OrderStatusAck(Head(k, no, seq, *book), ack)};
        k.leaves_qty = 0;
        k.status = partly ? kPartlyCancelled : kCancelled;
        const std::string exec_id = "C" + std::to_string(no);
        FillFacts report;
        report.exec_type = '4';
        report.order_status = k.status;
        report.exec_id = exec_id;
        report.orig_cl_ord_no = orig;
        // Orders without a report family of their own are reported as auctions are.
        const uint32_t type =
            k.report_type != 0 ? k.report_type : vob::VobMsgCashAuctionTradeER_v8::kMsgType;
        out.push_back(Report(type, Head(k, no, seq, *book), report));
        return out;
    };
}

// The transfer answers give back what they have fields for of the request (EchoResponder adds
// client_seq_id, cust_id and the accounts where an answer has both fund_account_id and
// account_id). The partition transfers: the fund account and its branch.
struct PartitionTransferEcho {
    template <class Request, class Answer>
    void operator()(const Request& q, Answer& a) const {
        a.SetFundAccountId(q.GetFundAccountId().data(), Length(q.GetFundAccountId()));
        a.SetBranchId(q.GetBranchId().data(), Length(q.GetBranchId()));
    }
};

// Registers the echo under the request's message type, replacing a responder the script already
// had for it. `fill` copies the fields particular to this pair of messages.
template <class Request, class Answer, class Fill = NoFill>
void Answers(Script& s, Fill fill = {}) {
    s.responders[Request::kMsgType] = EchoResponder<Request, Answer>(fill);
}

}  // namespace order_desk

// Writes the file anew with `next`, whatever it held before. Null when it cannot be written,
// mapped or renamed; otherwise the object owns the mapping.
std::unique_ptr<NumberingFile> NumberingFile::Make(const std::string& path, int64_t next) {
    char text[order_desk::kNumberingText];
    order_desk::FormatNumbering(next, text);
    char* page = order_desk::MapNumberingAnew(path, text);
    if (page == nullptr) return nullptr;
    return std::unique_ptr<NumberingFile>(new NumberingFile(path, page));
}

// Only the mapping goes; the file stays with the last number held.
NumberingFile::~NumberingFile() { munmap(page_, order_desk::kNumberingText); }

bool NumberingFile::Hold(int64_t next) {
    char text[order_desk::kNumberingText];
    order_desk::FormatNumbering(next, text);
    // Equal leading text means only the last eight digits can differ, as from 41 to 42. From
    // 99999999 to 100000000 the ninth digit changes as well, which one eight-byte store cannot
    // cover.
    if (std::memcmp(text, page_, order_desk::kLowDigits) == 0) {
        // One store of one word: a run killed at any instant leaves the number before or this
        // one, never a mix of their digits.
        uint64_t low = 0;
        std::memcpy(&low, text + order_desk::kLowDigits, sizeof low);
        // The address is aligned because mmap returns the start of a page and kLowDigits is a
        // multiple of 8. Relaxed order is enough: the digits must change together, but no other
        // data depends on when. The store goes to the shared page, which the system keeps when the
        // process is killed.
        __atomic_store_n(reinterpret_cast<uint64_t*>(page_ + order_desk::kLowDigits), low,
                         __ATOMIC_RELAXED);
        return true;
    }
    // Digits left of the last eight change once in 10^8 numbers: the file is made anew.
    char* page = order_desk::MapNumberingAnew(path_, text);
    if (page == nullptr) {
        // The old mapping stays in use and gets the whole text by a plain copy, without the
        // one-store guarantee. False tells the caller that the file could not be replaced.
        std::memcpy(page_, text, order_desk::kNumberingText);
        return false;
    }
    // The old page is released only once the new one exists, so page_ is valid on either path.
    munmap(page_, order_desk::kNumberingText);
    page_ = page;
    return true;
}

// Sets responders only for the message types below and leaves the rest of the script as it is.
void InstallOrderDesk(Script& s, const DeskRules& rules) {
    using namespace order_desk;
    // One Book for every family: order numbers and indexes run in a single sequence, and the one
    // cancel responder finds orders of any type.
    auto book = std::make_shared<Book>(rules);
    auto& r = s.responders;
    r[vob::VobMsgCashAuctionOrder_v8::kMsgType] =
        OrderAnswer<vob::VobMsgCashAuctionOrder_v8, vob::VobMsgCashAuctionTradeER_v8>(book);
    r[vob::VobMsgRepoAuctionOrder_v8::kMsgType] =
        OrderAnswer<vob::VobMsgRepoAuctionOrder_v8, vob::VobMsgRepoAuctionTradeER_v8>(book);
    r[vob::VobMsgBondDistributionOrder_v8::kMsgType] =
        OrderAnswer<vob::VobMsgBondDistributionOrder_v8, vob::VobMsgBondDistributionTradeER_v8>(
            book);
    r[vob::VobMsgETFRedemptionOrder_v8::kMsgType] =
        OrderAnswer<vob::VobMsgETFRedemptionOrder_v8, vob::VobMsgETFRedemptionTradeER_v8>(book);
    r[vob::VobMsgTibAfterHourAuctionOrder_v8::kMsgType] =
        OrderAnswer<vob::VobMsgTibAfterHourAuctionOrder_v8,
                    vob::VobMsgTibAfterHourAuctionTradeER_v8>(book);
    r[vob::VobMsgCreditOrder_v8::kMsgType] =
        OrderAnswer<vob::VobMsgCreditOrder_v8, vob::VobMsgCreditTradeER_v8>(book);
    r[vob::VobMsgMarginRepayOrder_v8::kMsgType] =
        OrderAnswer<vob::VobMsgMarginRepayOrder_v8, vob::VobMsgMarginRepayTradeER_v8>(book);
    // These four have no report class: they are acknowledged but never filled, so their whole
    // quantity stays open to a cancel.
    r[vob::VobMsgIssueOrder_v8::kMsgType] = OrderAnswer<vob::VobMsgIssueOrder_v8>(book);
    r[vob::VobMsgRightsIssueOrder_v8::kMsgType] = OrderAnswer<vob::VobMsgRightsIssueOrder_v8>(book);
    r[vob::VobMsgSwapPutbackOrder_v8::kMsgType] = OrderAnswer<vob::VobMsgSwapPutbackOrder_v8>(book);
    r[vob::VobMsgMarginNoTrade_v8::kMsgType] = OrderAnswer<vob::VobMsgMarginNoTrade_v8>(book);
    r[vob::VobMsgCancelOrder_v8::kMsgType] = CancelAnswer(book);

    Answers<vob::VobExternalInsTETransFundReq_v8, vob::VobExternalInsTETransFundResp_v8>(
        s, PartitionTransferEcho{});
    Answers<vob::VobExternalInsTETransCreditAmountReq_v8,
            vob::VobExternalInsTETransCreditAmountResp_v8>(s, PartitionTransferEcho{});
    Answers<vob::VobExternalInsTETransCrdbuyAmountReq_v8,
            vob::VobExternalInsTETransCrdbuyAmountResp_v8>(s, PartitionTransferEcho{});
    Answers<vob::VobMsgExtFundTransfer_v8, vob::VobMsgExtFundTransferResult_v8>(
        s, [](const vob::VobMsgExtFundTransfer_v8& q, vob::VobMsgExtFundTransferResult_v8& a) {
            a.SetBranchId(q.GetBranchId().data(), Length(q.GetBranchId()));
            a.SetCurrency(q.GetCurrency().data(), Length(q.GetCurrency()));
            a.SetTransferValue(q.GetTransferValue());
        });
    Answers<vob::VobMsgCashBankSecuritiesFundTransfer_v8,
            vob::VobMsgCashBankSecuritiesFundTransferResult_v8>(
        s, [](const vob::VobMsgCashBankSecuritiesFundTransfer_v8& q,
              vob::VobMsgCashBankSecuritiesFundTransferResult_v8& a) {
            a.SetTransferWay(q.GetTransferWay());
        });
    Answers<vob::VobMsgExtRepay_v8, vob::VobMsgExtRepayResult_v8>(
        s, [](const vob::VobMsgExtRepay_v8& q, vob::VobMsgExtRepayResult_v8& a) {
            // The request's repay value comes back as the answer's repay amount; the two messages
            // name the field differently.
            a.SetRepayAmt(q.GetRepayValue());
        });
    Answers<vob::VobMsgExternalShareTransfer_v8, vob::VobMsgExternalShareTransferResult_v8>(
        s, [](const vob::VobMsgExternalShareTransfer_v8& q,
              vob::VobMsgExternalShareTransferResult_v8& a) {
            a.SetBranchId(q.GetBranchId().data(), Length(q.GetBranchId()));
            a.SetTransferType(q.GetTransferType());
            a.SetValue(q.GetValue());
            a.SetSecurityId(q.GetSecurityId().data(), Length(q.GetSecurityId()));
            a.SetMarketId(q.GetMarketId());
        });
}

}  // namespace zor_test::gateway_sim
