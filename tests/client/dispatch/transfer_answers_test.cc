// The transfer answers: per answer and account family the callback, the request id (the kept
// request's, or the answer's client_seq_id), the error rule, the counters, the typed journal
// record and the line prefix; the identity copied from the kept request and the kept request
// consumed; the report position of the external fund transfer.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace transfer_answers_test {

namespace zz = zor::zovuv_ori;
namespace vob = zor::vob;
using zor::api::LogLevel;
using zz::RequestCache;

constexpr int64_t kSeq = 4242;                        // the request id the transfer carried
// Needs more than 32 bits: 7 * 2^32 + 9 = 30064771081. Code that cut the number to 32 bits would
// look for 9 and miss the kept request.
constexpr int64_t kKeptSeq = (int64_t{7} << 32) | 9;  // a kept transfer's generated number
// Differs from both sequence numbers, so a check on the reported request id tells whether it came
// from the kept request or from the answer.
constexpr int64_t kKeptRequestId = 77;

template <class Wire>
std::string Bytes(const Wire& w) {
    // The size is passed explicitly, so zero bytes inside the message survive the copy and the
    // recorded bytes can later be compared with the whole frame.
    return std::string(w.Data(), w.Size());
}

// The kept request of a bank-securities transfer or a repayment, with its identity.
template <class Request>
Request KeptRequest(int64_t seq) {
    // The four identity values all differ, so a callback that mixed up two of the fields would
    // fail the comparison. Each length must match its literal.
    Request r;
    r.SetCustId("C001", 4);
    r.SetFundAccountId("F001", 4);
    r.SetBranchId("B01", 3);
    r.SetAccountId("A0001", 5);
    r.SetClientSeqId(seq);
    return r;
}

std::string TeFund(int64_t seq, uint16_t code) {
    vob::VobExternalInsTETransFundResp_v8 w;
    w.SetCustId("C001", 4);
    w.SetClientSeqId(seq);
    w.SetExternalInsErrorCode(code);
    return Bytes(w);
}
// Sets no customer id, unlike TeFund. The identity that the test later expects in the callback can
// therefore only come from the kept request. Repay is built the same way.
std::string BankTransfer(int64_t seq, uint16_t code) {
    vob::VobMsgCashBankSecuritiesFundTransferResult_v8 w;
    w.SetClientSeqId(seq);
    w.SetRejectReasonCode(code);
    return Bytes(w);
}
// The defaults serve the table of answers, where the position does not matter; the report position
// test passes its own partition and index.
std::string ExtFund(int64_t seq, uint16_t code, uint8_t partition = 1, int32_t index = 1) {
    vob::VobMsgExtFundTransferResult_v8 w;
    w.SetCustId("C001", 4);
    w.SetClientSeqId(seq);
    w.SetRejectReasonCode(code);
    w.SetPartition(partition);
    w.SetIndex(index);
    return Bytes(w);
}
std::string Repay(int64_t seq, uint16_t code) {
    vob::VobMsgExtRepayResult_v8 w;
    w.SetClientSeqId(seq);
    w.SetRejectReasonCode(code);
    return Bytes(w);
}
// One builder for both amount answers, which share these setters; the message type is the template
// argument chosen in the table.
template <class Wire>
std::string Amount(int64_t seq, uint16_t code) {
    Wire w;
    w.SetCustId("C001", 4);
    w.SetClientSeqId(seq);
    w.SetUnifyErrorCode(code);
    return Bytes(w);
}
std::string ShareTransfer(int64_t seq, uint16_t code) {
    vob::VobMsgExternalShareTransferResult_v8 w;
    w.SetCustId("C001", 4);
    w.SetClientSeqId(seq);
    w.SetRejectReasonCode(code);
    return Bytes(w);
}

// Which pair of counters an answer is expected to move: kOrder stands for {1, 1, 0, 0} and kQuery
// for {0, 0, 1, 1} in the order that CounterValues returns.
enum class Counters { kNone, kQuery, kOrder };

// Holds everything one answer needs before it is fed: the inspectors that copy the identity out of
// a callback, and one kept request for each of the two kept kinds. Counters, journal and log
// accumulate over the rig's life, so a test that expects exact counts has to account for every
// frame fed to it.
struct TransferRig : DispatchRig {
    TransferRig() {
        // Generic over the message type, so both kept answers share it. The values are copied into
        // the recorded call, where the test reads them after Feed has returned.
        const auto identity = [](HandlerCall& c, const auto* m) {
            c.fields["cust_id"] = m->GetCustId();
            c.fields["fund_account_id"] = m->GetFundAccountId();
            c.fields["branch_id"] = m->GetBranchId();
            c.fields["account_id"] = m->GetAccountId();
        };
        app.Inspect<zz::ZORRspCashBankSecuritiesFundTransferResultMsg>(identity);
        app.Inspect<zz::ZORRspExtRepayResultOtherMsg>(identity);
        // Both requests are kept under the same number but in different caches, so one rig can
        // take either answer without further setup.
        services.SaveRequest(RequestCache::kCashBanksSecuritiesFundTransfer, kKeptSeq,
                             kKeptRequestId,
                             KeptRequest<vob::VobMsgCashBankSecuritiesFundTransfer_v8>(kKeptSeq));
        services.SaveRequest(RequestCache::kMarginRepay, kKeptSeq, kKeptRequestId,
                             KeptRequest<vob::VobMsgExtRepay_v8>(kKeptSeq));
    }
    // (plain, success) of the order and of the query counters.
    std::vector<uint32_t> CounterValues() const {
        // The order is relied on by index: the table test compares all four values, and the test
        // of repeated answers adds elements 0 and 2, the two plain counters.
        return {handler.rsp_order_nr.load(), handler.rsp_order_success_nr.load(),
                handler.rsp_query_nr.load(), handler.rsp_query_success_nr.load()};
    }
    // Entries of kind 0 are left out, which is why a table row can use journal_kind 0 to mean that
    // no typed record is expected.
    std::vector<CapturingRecorder::Entry> Typed() const {
        std::vector<CapturingRecorder::Entry> typed;
        for (const auto& e : recorder.Entries()) {
            if (e.kind != 0) typed.push_back(e);
        }
        return typed;
    }
    size_t DebugLinesStarting(const std::string& start) const {
        size_t n = 0;
        for (const auto& line : log.Lines()) {
            // Searching backwards from position 0 can only match at the start of the line. A line
            // beginning "[7] [C001]Receive message: " is thus not counted for the bare "Receive
            // message: ", and rows without a prefix really check its absence.
            n += line.level == LogLevel::kDebug && line.text.rfind(start, 0) == 0;
        }
        return n;
    }
};

// Every answer and family: its callback once, with the request id and the error id of its
// rule for codes 0 and 5, its counters, its typed record, its lines.
TEST(TransferAnswers, EachAnswerReachesItsCallbackWithItsRule) {
    struct Row {
        const char* callback;
        uint8_t business_abstract_type;
        std::function<std::string(int64_t, uint16_t)> frame;
        // Added to a nonzero code only: with base 200000, code 5 is reported as 200005, while code
        // 0 stays 0.
        int32_t error_base;  // 200000 unified, 100000 query, 300000 reject
        bool kept;           // answered through the kept request
        Counters counters;
        uint8_t journal_kind;  // 0: none
        bool prefix;
    };
    using CreditResp = vob::VobExternalInsTETransCreditAmountResp_v8;
    using CrdbuyResp = vob::VobExternalInsTETransCrdbuyAmountResp_v8;
    // The same frame appears under several families because the family set on the handler, not the
    // frame, selects the callback and journal kind: TeFund gives the cash callback and kind 8 for
    // 0 and 1, the margin callback and kind 58 for 2. ExtFund is wrapped in lambdas because its
    // default arguments are lost when it is stored as a function.
    const std::vector<Row> rows = {
        {"OnRspCashExternalInsTETransFundResp", 0, TeFund, 200000, false, Counters::kNone, 8, true},
        {"OnRspCashExternalInsTETransFundResp", 1, TeFund, 200000, false, Counters::kNone, 8, true},
        {"OnRspMarginExternalInsTETransFundResp", 2, TeFund, 200000, false, Counters::kNone, 58,
         true},
        {"OnRspCashBankSecuritiesFundTransferResult", 0, BankTransfer, 100000, true,
         Counters::kQuery, 0, false},
        {"OnRspCashExtFundTransferResultOther", 0,
         [](int64_t s, uint16_t c) { return ExtFund(s, c); }, 300000, false, Counters::kNone, 8,
         true},
        {"OnRspMarginExtFundTransferResultOther", 2,
         [](int64_t s, uint16_t c) { return ExtFund(s, c); }, 300000, false, Counters::kNone, 58,
         true},
        {"OnRspExtRepayResultOther", 2, Repay, 300000, true, Counters::kOrder, 0, false},
        {"OnRspExternalInsTETransCrdbuyAmountResp", 2, Amount<CrdbuyResp>, 200000, false,
         Counters::kNone, 58, false},
        {"OnRspExternalInsTETransCreditAmountResp", 0, Amount<CreditResp>, 200000, false,
         Counters::kNone, 58, false},
        {"OnRspExtShareTransferResult", 0, ShareTransfer, 100000, false, Counters::kQuery, 7,
         false},
    };
    for (const Row& row : rows) {
        for (const uint16_t code : {0, 5}) {
            SCOPED_TRACE(std::string(row.callback) + " family " +
                         std::to_string(row.business_abstract_type) + " code " +
                         std::to_string(code));
            // A new rig for each code is needed, not just for each row: the answer with code 0
            // consumes the kept request, so code 5 would find nothing, and the counters would
            // carry over.
            TransferRig rig;
            // Must come before Feed, as the family decides where the answer goes.
            rig.handler.set_business_abstract_type(row.business_abstract_type);
            const std::string frame = row.frame(row.kept ? kKeptSeq : kSeq, code);
            rig.Feed(frame);

            const auto calls = rig.app.Calls();
            // Stops here on any other count, since the checks below index the first call.
            ASSERT_EQ(calls.size(), 1u) << rig.log.All();
            const int32_t error_id = code == 0 ? 0 : row.error_base + 5;
            EXPECT_EQ(calls[0].name, row.callback);
            EXPECT_EQ(calls[0].request_id, row.kept ? kKeptRequestId : kSeq);
            EXPECT_EQ(calls[0].error_id, error_id);
            EXPECT_FALSE(calls[0].is_last);

            // The expectation does not look at the code: the success counter moves for code 5 just
            // as it does for code 0.
            std::vector<uint32_t> counters = {0, 0, 0, 0};
            if (row.counters == Counters::kOrder) counters = {1, 1, 0, 0};
            if (row.counters == Counters::kQuery) counters = {0, 0, 1, 1};
            EXPECT_EQ(rig.CounterValues(), counters);

            const auto typed = rig.Typed();
            ASSERT_EQ(typed.size(), row.journal_kind == 0 ? 0u : 1u);
            if (!typed.empty()) {
                EXPECT_EQ(typed[0].kind, row.journal_kind);
                // The record must hold the complete frame as received, byte for byte.
                EXPECT_EQ(typed[0].bytes, frame);
            }

            const std::string prefix = row.prefix ? "[7] [C001]" : "";
            EXPECT_EQ(rig.DebugLinesStarting(prefix + "Receive message: "), 1u);
            EXPECT_EQ(rig.DebugLinesStarting(prefix + "error_id: " + std::to_string(error_id) +
                                             " error_data: "),
                      1u);
            if (row.kept) {
                // The answer carries no identity: the kept request's is reported.
                EXPECT_EQ(calls[0].fields.at("cust_id"), "C001");
                EXPECT_EQ(calls[0].fields.at("fund_account_id"), "F001");
                EXPECT_EQ(calls[0].fields.at("branch_id"), "B01");
                EXPECT_EQ(calls[0].fields.at("account_id"), "A0001");
            }
            // Handling an answer must not send anything.
            EXPECT_TRUE(rig.services.Sent().empty());
        }
    }
}

// A kept transfer is answered once: its entry goes with the answer, and a repeated answer, or
// one for a number never kept, gives the warning alone.
TEST(TransferAnswers, AKeptTransferIsAnsweredOnce) {
    struct Row {
        RequestCache cache;
        std::function<std::string(int64_t, uint16_t)> frame;
        const char* warning;
    };
    for (const Row& row :
         {Row{RequestCache::kCashBanksSecuritiesFundTransfer, BankTransfer,
              "Cannot Find GetCashBanksSecuritiesFundTransferMessageCache, ClientSeqId: "},
          Row{RequestCache::kMarginRepay, Repay,
              "Cannot Find GetMarginRepayMessageCache, "
              "ClientSeqId: "}}) {
        SCOPED_TRACE(row.warning);
        TransferRig rig;
        rig.Feed(row.frame(kKeptSeq, 0));
        EXPECT_EQ(rig.services.CacheCount(row.cache), 0);
        // The first answer has emptied the cache entry, so this repeat and the next frame, whose
        // number was never kept, both fail the lookup.
        rig.Feed(row.frame(kKeptSeq, 0));
        rig.Feed(row.frame(kSeq, 0));
        EXPECT_EQ(rig.app.Calls().size(), 1u);
        const std::vector<uint32_t> counters = rig.CounterValues();
        // The bank transfer moves the query counter and the repayment the order counter; their sum
        // covers both rows and shows that the two failed lookups counted nothing.
        EXPECT_EQ(counters[0] + counters[2], 1u);
        std::vector<std::string> warnings;
        for (const auto& line : rig.log.Lines()) {
            if (line.level == LogLevel::kWarning) warnings.push_back(line.text);
        }
        // Comparing the whole list fixes the order and also proves that the first, matched answer
        // gave no warning.
        EXPECT_EQ(warnings, (std::vector<std::string>{row.warning + std::to_string(kKeptSeq),
                                                      row.warning + std::to_string(kSeq)}));
    }
}

// The latest index of a partition is kept, whatever its value; the answer is delivered with it.
TEST(TransferAnswers, TheExternalFundTransferMovesTheReportPosition) {
    TransferRig rig;
    rig.Feed(ExtFund(kSeq, 0, 3, 10));
    EXPECT_EQ(rig.handler.partition_last_index.at(3), 10u);
    // Index 7 after 10 in the same partition: keeping the maximum would leave 10, but the position
    // has to follow the latest answer.
    rig.Feed(ExtFund(kSeq, 0, 3, 7));
    EXPECT_EQ(rig.handler.partition_last_index.at(3), 7u);
    EXPECT_EQ(rig.app.Calls().size(), 2u);
}

}  // namespace transfer_answers_test
}  // namespace zor_test
