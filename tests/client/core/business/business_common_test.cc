#include "client/core/business/business_common.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/common/save_message.h"
#include "client/common/save_message_map.h"
#include "client/core/business/entry_time.h"
#include "client/core/util/thd_time.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/time_point_saver.h"
#include "client/messages/framework/request.h"
#include "client/session/time_stamp.h"
#include "tests/client/core/business/sender_rig.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace business_common_test {

using namespace zor::zovuv_ori;
using zor::api::LogLevel;
using zor_test::CaptureLogSink;
using zor_test::FrameType;
using zor_test::SenderRig;

constexpr int64_t kPinnedStamp = 20240105093000007;

// What a test sees of one request object: the request path's view of it, and its sender.
class Probe {
public:
    template <class Public>
    Probe(Public* msg, ZORErrorCodeType (BusinessCommon::*method)(Public*, int64_t)) {
        auto* request = static_cast<msg::Request<Public>*>(msg);
        send_ = [=](BusinessCommon& common, int64_t id) { return (common.*method)(msg, id); };
        request_seq_ = [=] { return request->GetClientSeqId(); };
        time_ = [=] { return request->GetClientOrderTime(); };
        order_way_ = [=] { return std::string(request->GetOrderWay()); };
        owner_ = [=] { return request->m_instance_id; };
        free_ = [=] { Public::DeleteMessage(msg); };
    }
    ~Probe() { free_(); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    ZORErrorCodeType Send(BusinessCommon& common, int64_t id) { return send_(common, id); }
    int64_t ClientSeqId() { return request_seq_(); }
    int64_t ClientOrderTime() { return time_(); }
    std::string OrderWay() { return order_way_(); }
    int32_t Owner() { return owner_(); }

private:
    std::function<ZORErrorCodeType(BusinessCommon&, int64_t)> send_;
    std::function<int64_t()> request_seq_, time_;
    std::function<std::string()> order_way_;
    std::function<int32_t()> owner_;
    std::function<void()> free_;
};

// Pins the time stamp the time fields take, with the time-stamp thread stopped.
class PinnedStamp {
public:
    PinnedStamp() {
        zor::api::ThdTime::Instance().Stop();
        saved_ = zor::api::g_time_stamp.exchange(kPinnedStamp);
    }
    ~PinnedStamp() { zor::api::g_time_stamp.store(saved_); }

private:
    int64_t saved_;
};

constexpr int kStrategyMap = -1;

struct Row {
    const char* method;
    std::function<std::unique_ptr<Probe>()> make;
    uint32_t msg_type;
    int slot;               // save slot, 0 not kept, kStrategyMap the trade-order query's map
    bool time;              // the time field takes the time stamp
    const char* order_way;  // what the request reads back after stamping
    bool silent;            // no "instance_id: " line
    bool prefix;            // "[7] [cust] " in front of the lines
};

#define SENDER_ROW(Method, Class, type, slot, time, order_way, silent, prefix)                            \
    Row {                                                                                                 \
#Method,                                                                                          \
            [] { return std::make_unique<Probe>(Class::NewMessage(), &BusinessCommon::Method); },         \
                                                                                               type,      \
                                                                                               slot,      \
                                                                                               time,      \
                                                                                               order_way, \
                                                                                               silent,    \
                                                                                               prefix     \
    }

std::vector<Row> SenderRows() {
    return {
        SENDER_ROW(ReqCashOrderQuery, ZORReqCashOrderQueryMsg, 3000002, 1, false, "", false, true),
        SENDER_ROW(ReqCashShareQuery, ZORReqCashShareQueryMsg, 3000017, 2, false, "", false, true),
        SENDER_ROW(ReqCashExternalInsTETransFundReq, ZORReqCashExternalInsTETransFundReqMsg,
                   8100001, 0, true, "", false, true),
        SENDER_ROW(ReqCashExtFundTransferOther, ZORReqCashExtFundTransferOtherMsg, 8000009, 0, true,
                   "1", false, true),
        SENDER_ROW(ReqCashTradeOrderQuery, ZORReqCashTradeOrderQueryMsg, 3000035, kStrategyMap,
                   false, "", false, true),
        SENDER_ROW(ReqCashExtQuerySecurityInfo, ZORReqCashExtQuerySecurityInfoMsg, 3000045, 3,
                   false, "", false, true),
        SENDER_ROW(ReqCashFundQuery, ZORReqCashFundQueryMsg, 3000033, 0, false, "", false, true),
        SENDER_ROW(ReqCashAssetQuery, ZORReqCashAssetQueryMsg, 3000046, 0, false, "", false, true),
        SENDER_ROW(ReqCashTradeCollectQuery, ZORReqCashTradeCollectQueryMsg, 3000009, 0, false, "",
                   false, true),
        SENDER_ROW(ReqCashMaxOrderQtyQuery, ZORReqCashMaxOrderQtyQueryMsg, 3000013, 0, false, "1",
                   false, true),
        SENDER_ROW(ReqExtQueryETFInfo, ZORReqExtQueryETFInfoMsg, 3000053, 4, false, "", false,
                   false),
        SENDER_ROW(ReqExtQueryETFComponentInfo, ZORReqExtQueryETFComponentInfoMsg, 3000054, 5,
                   false, "", false, false),
        SENDER_ROW(ReqOpuQuery, ZORReqOpuQueryMsg, 3000058, 0, false, "", false, false),
        SENDER_ROW(ReqCashBankSecuritiesFundTransferOther,
                   ZORReqCashBankSecuritiesFundTransferOtherMsg, 8000044, 6, false, "1", false,
                   true),
        SENDER_ROW(ReqExtShareTransfer, ZORReqExtShareTransferMsg, 8000020, 0, false, "1", false,
                   false),
        SENDER_ROW(ReqNewShareHitQuery, ZORReqNewShareHitQueryMsg, 3000055, 7, false, "", true,
                   true),
        Row{"ReqMarginOrder",
            [] {
                return std::make_unique<Probe>(ZORReqMarginOrderMsg::NewMessage(1),
                                               &BusinessCommon::ReqMarginOrder);
            },
            1001001, 8, true, "1", true, true},
        SENDER_ROW(ReqMarginExtRepay, ZORReqMarginExtRepayMsg, 8000106, 10, true, "1", false, true),
        Row{"ReqMarginCancelOrder",
            [] {
                ZORReqMarginCancelOrderMsg* cancel = ZORReqMarginCancelOrderMsg::NewMessage();
                cancel->SetOrigCliOrdNo(77);  // a cancel names its order
                return std::make_unique<Probe>(cancel, &BusinessCommon::ReqMarginCancelOrder);
            },
            19000001, 9, true, "1", false, true},
        SENDER_ROW(ReqMarginExternalInsTETransFundReq, ZORReqMarginExternalInsTETransFundReqMsg,
                   8100001, 0, true, "", false, true),
        SENDER_ROW(ReqMarginExtFundTransferOther, ZORReqMarginExtFundTransferOtherMsg, 8000009, 0,
                   true, "1", false, true),
        // Order way passed to setters these classes ignore.
        SENDER_ROW(ReqExternalInsTETransCreditAmountReq, ZORReqExternalInsTETransCreditAmountReqMsg,
                   8000032, 0, true, "", false, true),
        SENDER_ROW(ReqExternalInsTETransCrdbuyAmountReq, ZORReqExternalInsTETransCrdbuyAmountReqMsg,
                   8000034, 0, true, "", false, true),
        SENDER_ROW(ReqMarginShareQuery, ZORReqMarginShareQueryMsg, 3000017, 11, false, "", false,
                   true),
        SENDER_ROW(ReqMarginTradingAvailableAmtQuery, ZORReqMarginTradingAvailableAmtQueryMsg,
                   3000128, 0, false, "", false, true),
        SENDER_ROW(ReqMarginOrderQuery, ZORReqMarginOrderQueryMsg, 3000002, 12, false, "", false,
                   true),
        SENDER_ROW(ReqMarginTradeOrderQuery, ZORReqMarginTradeOrderQueryMsg, 3000052, 13, false, "",
                   false, true),
        SENDER_ROW(ReqMarginFundQuery, ZORReqMarginFundQueryMsg, 3000014, 0, false, "", false,
                   true),
        SENDER_ROW(ReqExtQueryMarginUseable, ZORReqMarginExtQueryMarginUseableMsg, 3000103, 0,
                   false, "", false, true),
        SENDER_ROW(ReqMarginExtQueryFundLiability, ZORReqMarginExtQueryFundLiabilityMsg, 3000107, 0,
                   false, "", false, true),
        // Feature code only, unlike its cash twin.
        SENDER_ROW(ReqMarginMaxOrderQtyQuery, ZORReqMarginMaxOrderQtyQueryMsg, 3000001, 0, false,
                   "", false, true),
        SENDER_ROW(ReqMarginTradingAvailableQtyQuery, ZORReqMarginTradingAvailableQtyQueryMsg,
                   3000129, 14, false, "", false, true),
        SENDER_ROW(ReqMarginExtQueryContractSpecifications,
                   ZORReqMarginExtQueryContractSpecificationsMsg, 3000101, 15, false, "", false,
                   true),
        SENDER_ROW(ReqMarginExtQueryCreditAmount, ZORReqMarginExtQueryCreditAmountMsg, 3000102, 0,
                   false, "", false, true),
        SENDER_ROW(ReqMarginExtQueryShareLiability, ZORReqMarginExtQueryShareLiabilityMsg, 3000108,
                   16, false, "", false, true),
        SENDER_ROW(ReqMarginExtQueryMarginUnderlying, ZORReqMarginExtQueryMarginUnderlyingMsg,
                   3000119, 17, false, "", false, true),
        SENDER_ROW(ReqCashOrderFlowQuery, ZORReqCashOrderFlowQueryMsg, 3001006, 18, false, "",
                   false, true),
        SENDER_ROW(ReqCashExtRealtimeFundQuery, ZORReqCashExtRealtimeFundQueryMsg, 3000039, 0,
                   false, "", false, true),
    };
}

#undef SENDER_ROW

// The entry counts of the 19 slots, then the strategy's map.
std::vector<int32_t> MapCounts(BusinessCommon& common) {
    std::vector<int32_t> counts;
    for (uint32_t slot = 0; slot < BusinessCommon::kSaveSlots; ++slot) {
        auto* map = common.GetSaveMap(slot);
        counts.push_back(map != nullptr ? map->Count() : 0);
    }
    counts.push_back(common.GetTradeOrderQuery()->GetMessageCache()->Count());
    return counts;
}

zor::api::SaveMessageMap* MapOf(BusinessCommon& common, int slot) {
    return slot == kStrategyMap ? common.GetTradeOrderQuery()->GetMessageCache()
                                : common.GetSaveMap(static_cast<uint32_t>(slot));
}

bool HasLine(const CaptureLogSink& log, const std::string& part) {
    return log.All().find(part) != std::string::npos;
}

std::string LineWith(const CaptureLogSink& log, const std::string& part) {
    for (const auto& line : log.Lines()) {
        if (line.text.find(part) != std::string::npos) return line.text;
    }
    return "";
}

// Every sender, sent twice on one API object and once on another: the frame, the number it
// carries, the time field, the stamps, the map it is kept in and the debug lines.
TEST(BusinessCommon, EverySenderNumbersStampsKeepsAndSendsAsItsRowSays) {
    PinnedStamp stamp;
    const auto rows = SenderRows();
    ASSERT_EQ(rows.size(), 38u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method);
        const bool kept = row.slot != 0;
        const int64_t id = 9000 + static_cast<int64_t>(&row - rows.data());
        SenderRig rig;
        CaptureLogSink log;
        auto probe = row.make();

        ASSERT_EQ(probe->Send(*rig.common, id), ZORErrorCode::kSuccess);
        const auto frames = rig.state.frames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(FrameType(frames[0]), row.msg_type);

        const uint64_t expected_seq = kept ? SenderRig::Generated(41) : static_cast<uint64_t>(id);
        EXPECT_EQ(static_cast<uint64_t>(probe->ClientSeqId()), expected_seq);
        EXPECT_EQ(rig.param.request_no.load(), kept ? 42u : 41u);
        EXPECT_EQ(probe->ClientOrderTime(), row.time ? kPinnedStamp : 0);
        EXPECT_EQ(probe->OrderWay(), row.order_way);
        EXPECT_EQ(probe->Owner(), 7);

        std::vector<int32_t> counts(BusinessCommon::kSaveSlots + 1, 0);
        if (row.slot == kStrategyMap) counts.back() = 1;
        if (row.slot > 0) counts[static_cast<size_t>(row.slot)] = 1;
        EXPECT_EQ(MapCounts(*rig.common), counts);
        if (kept) {
            zor::api::SaveMessage* saved = nullptr;
            ASSERT_EQ(MapOf(*rig.common, row.slot)->Find(expected_seq, &saved), 0);
            EXPECT_EQ(saved->request_id, id);
            EXPECT_EQ(std::string(saved->message->Data(), saved->message->Size()), frames[0]);
        }

        const std::string from_client = LineWith(log, "Message from client: ");
        EXPECT_EQ(from_client.rfind(row.prefix ? "[7] [" : "Message from client: ", 0), 0u)
            << from_client;
        EXPECT_EQ(HasLine(log, "zovuv_ori_key_: " + std::to_string(expected_seq) +
                                   " request_id: " + std::to_string(id)),
                  kept);
        EXPECT_EQ(HasLine(log, "instance_id: 7 m_instance_id: -1"), !row.silent);
        EXPECT_TRUE(HasLine(log, "Send message: ")) << log.All();
        EXPECT_FALSE(HasLine(log, "basic fields error"));

        // Again on the same API object: not stamped again, the next number.
        CaptureLogSink again;
        ASSERT_EQ(probe->Send(*rig.common, id + 1), ZORErrorCode::kSuccess);
        EXPECT_FALSE(HasLine(again, "instance_id: "));
        EXPECT_EQ(static_cast<uint64_t>(probe->ClientSeqId()),
                  kept ? SenderRig::Generated(42) : static_cast<uint64_t>(id + 1));
        if (kept) EXPECT_EQ(MapOf(*rig.common, row.slot)->Count(), 2);

        // On another API object: stamped for that one.
        SenderRig other(8);
        CaptureLogSink moved;
        ASSERT_EQ(probe->Send(*other.common, id), ZORErrorCode::kSuccess);
        EXPECT_EQ(HasLine(moved, "instance_id: 8 m_instance_id: 7"), !row.silent);
        EXPECT_EQ(probe->Owner(), 8);
    }
}

// A failed send returns its code and leaves every map as it was, the request kept before it
// findable under its number; nothing is logged after it.
TEST(BusinessCommon, FailedSendReturnsItsCodeAndKeepsNothing) {
    PinnedStamp stamp;
    for (const Row& row : SenderRows()) {
        SCOPED_TRACE(row.method);
        SenderRig rig;
        auto probe = row.make();
        ASSERT_EQ(probe->Send(*rig.common, 4), ZORErrorCode::kSuccess);
        const auto earlier = static_cast<uint64_t>(probe->ClientSeqId());
        CaptureLogSink log;
        rig.state.result = -6;
        const auto before = MapCounts(*rig.common);
        EXPECT_EQ(probe->Send(*rig.common, 5), -6);
        EXPECT_EQ(MapCounts(*rig.common), before);
        EXPECT_EQ(rig.state.frames().size(), 2u);
        EXPECT_FALSE(HasLine(log, "Send message: "));
        if (row.slot == 0) continue;
        int64_t id = 0;
        EXPECT_EQ(MapOf(*rig.common, row.slot)->FindRequestId(earlier, &id), 0);
        EXPECT_EQ(id, 4);
    }
}

// Without a session state the send fails as not constructed.
TEST(BusinessCommon, NoSessionStateFailsAsNotConstructed) {
    SenderRig rig;
    rig.context.ClearState();
    auto* query = ZORReqCashOrderQueryMsg::NewMessage();
    EXPECT_EQ(rig.common->ReqCashOrderQuery(query, 1), ZORErrorCode::kNotSuccessfullyConstructed);
    EXPECT_EQ(rig.common->GetSaveMap(1)->Count(), 0);
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
}

// A flagged request is refused by the checked senders: nothing sent or kept, the error line,
// and a kept one has used up its number.
// On a gateway of each account family, the senders whose answer the dispatch hands to that
// family's handling refuse the other family's requests: nothing sent or kept, a
// warning naming the gateway's family (a kept one has used its number, as a flagged one does).
// Every other sender goes out as before.
TEST(BusinessCommon, RequestsTheGatewaysFamilyCannotAnswerAreRefusedUnsent) {
    const std::set<std::string> cash = {"ReqCashOrderQuery", "ReqCashShareQuery"};
    const std::set<std::string> margin = {"ReqMarginOrder", "ReqMarginCancelOrder",
                                          "ReqMarginShareQuery", "ReqMarginOrderQuery",
                                          "ReqMarginTradeOrderQuery"};
    for (const uint8_t mode : {0, 1}) {
        for (const uint8_t type : {0, 1, 2, 3}) {
            for (const Row& row : SenderRows()) {
                SCOPED_TRACE(std::string(row.method) + " mode " + std::to_string(mode) +
                             " business_abstract_type " + std::to_string(type));
                SenderRig rig(7, mode);
                std::atomic<uint8_t> family{type};
                rig.param.business_abstract_type = &family;
                CaptureLogSink log;
                auto probe = row.make();
                const std::string method = row.method;
                // The enhanced trade-order query's answer serves both families.
                const bool cash_only =
                    cash.count(method) != 0 || (mode == 1 && method == "ReqCashTradeOrderQuery");
                const bool refused = type >= 2 ? cash_only : margin.count(method) != 0;
                EXPECT_EQ(probe->Send(*rig.common, 5),
                          refused ? ZORErrorCode::kRRejBusinessType : ZORErrorCode::kSuccess);
                EXPECT_EQ(rig.state.frames().size(), refused ? 0u : 1u);
                if (!refused) continue;
                EXPECT_EQ(MapCounts(*rig.common),
                          std::vector<int32_t>(BusinessCommon::kSaveSlots + 1, 0));
                EXPECT_TRUE(HasLine(log, std::string(" refused, not sent: the gateway serves ") +
                                             (type >= 2 ? "margin" : "cash") +
                                             " accounts (business_abstract_type " +
                                             std::to_string(type) + ")"))
                    << log.All();
            }
        }
    }
}

// A margin cancel of order 0 names no order: refused before anything is sent or kept.
TEST(BusinessCommon, ACancelOfOrderZeroIsRefused) {
    SenderRig rig;
    CaptureLogSink log;
    auto* cancel = ZORReqMarginCancelOrderMsg::NewMessage();
    EXPECT_EQ(rig.common->ReqMarginCancelOrder(cancel, 1), ZORErrorCode::kBasicFieldsError);
    EXPECT_TRUE(rig.state.frames().empty());
    EXPECT_EQ(MapCounts(*rig.common), std::vector<int32_t>(BusinessCommon::kSaveSlots + 1, 0));
    EXPECT_TRUE(HasLine(log, "Message basic fields error: orig_cl_ord_no 0 names no order"));
    cancel->SetOrigCliOrdNo(-1);
    EXPECT_EQ(rig.common->ReqMarginCancelOrder(cancel, 2), ZORErrorCode::kSuccess);
    ZORReqMarginCancelOrderMsg::DeleteMessage(cancel);
}

TEST(BusinessCommon, CheckedSendersRefuseFlaggedRequests) {
    SenderRig rig;
    CaptureLogSink log;

    auto* order = ZORReqMarginOrderMsg::NewMessage(1);
    order->SetPrice(1e10);
    EXPECT_EQ(rig.common->ReqMarginOrder(order, 1), ZORErrorCode::kBasicFieldsError);
    auto* cash_max = ZORReqCashMaxOrderQtyQueryMsg::NewMessage();
    cash_max->SetPrice(1e10);
    EXPECT_EQ(rig.common->ReqCashMaxOrderQtyQuery(cash_max, 2), ZORErrorCode::kBasicFieldsError);
    auto* margin_max = ZORReqMarginMaxOrderQtyQueryMsg::NewMessage();
    margin_max->SetPrice(1e10);
    EXPECT_EQ(rig.common->ReqMarginMaxOrderQtyQuery(margin_max, 3),
              ZORErrorCode::kBasicFieldsError);

    EXPECT_TRUE(rig.state.frames().empty());
    EXPECT_EQ(MapCounts(*rig.common), std::vector<int32_t>(BusinessCommon::kSaveSlots + 1, 0));
    EXPECT_EQ(LineWith(log, "Message basic fields error: "),
              "[7] [] Message basic fields error: (price). The flag stays for the life of this "
              "request object: every later send of it is refused too; make a new one.");
    EXPECT_FALSE(HasLine(log, "instance_id: "));

    // The refused margin order drew 41; the next kept request gets 42.
    auto* query = ZORReqCashOrderQueryMsg::NewMessage();
    ASSERT_EQ(rig.common->ReqCashOrderQuery(query, 4), ZORErrorCode::kSuccess);
    EXPECT_EQ(rig.common->zovuv_ori_key(), SenderRig::Generated(42));

    ZORReqMarginOrderMsg::DeleteMessage(order);
    ZORReqCashMaxOrderQtyQueryMsg::DeleteMessage(cash_max);
    ZORReqMarginMaxOrderQtyQueryMsg::DeleteMessage(margin_max);
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
}

// An object reused after a flagged value: the value set in range reads back, yet every send of
// the object is refused and its line says the flag stays with the object; a new object with the
// same value leaves.
TEST(BusinessCommon, AFlagStaysWithTheObjectAndItsLineSaysSo) {
    SenderRig rig;
    CaptureLogSink log;
    auto* transfer = ZORReqCashExtFundTransferOtherMsg::NewMessage();
    transfer->SetCustId("C1");
    transfer->SetTransferValue(std::nan(""));
    EXPECT_EQ(rig.common->ReqCashExtFundTransferOther(transfer, 1),
              ZORErrorCode::kBasicFieldsError);
    transfer->SetTransferValue(-5.0);
    EXPECT_EQ(transfer->GetTransferValue(), -5.0);
    EXPECT_EQ(rig.common->ReqCashExtFundTransferOther(transfer, 2),
              ZORErrorCode::kBasicFieldsError);
    EXPECT_TRUE(rig.state.frames().empty());
    const std::string line =
        "[7] [C1] Message basic fields error: (transfer_value). The flag stays for the life of "
        "this request object: every later send of it is refused too; make a new one.";
    int refusals = 0;
    for (const auto& logged : log.Lines()) refusals += logged.text == line;
    EXPECT_EQ(refusals, 2) << log.All();

    auto* fresh = ZORReqCashExtFundTransferOtherMsg::NewMessage();
    fresh->SetCustId("C1");
    fresh->SetTransferValue(-5.0);
    EXPECT_EQ(rig.common->ReqCashExtFundTransferOther(fresh, 3), ZORErrorCode::kSuccess);
    EXPECT_EQ(rig.state.frames().size(), 1u);
    ZORReqCashExtFundTransferOtherMsg::DeleteMessage(transfer);
    ZORReqCashExtFundTransferOtherMsg::DeleteMessage(fresh);
}

// A number already in the map: the first entry stays, the new copy is dropped and nothing sent.
TEST(BusinessCommon, TakenNumberIsRefusedWithoutLosingEitherEntry) {
    SenderRig rig;
    CaptureLogSink log;
    auto* first = new zor::api::SaveMessage(1, nullptr);
    ASSERT_EQ(rig.common->GetSaveMap(1)->Insert(SenderRig::Generated(41), first), 0);

    auto* query = ZORReqCashOrderQueryMsg::NewMessage();
    EXPECT_EQ(rig.common->ReqCashOrderQuery(query, 2), ZORErrorCode::kFailure);
    EXPECT_TRUE(rig.state.frames().empty());
    zor::api::SaveMessage* found = nullptr;
    ASSERT_EQ(rig.common->GetSaveMap(1)->Find(SenderRig::Generated(41), &found), 0);
    EXPECT_EQ(found, first);
    EXPECT_EQ(rig.common->GetSaveMap(1)->Count(), 1);
    EXPECT_TRUE(HasLine(log, "CashOrdQueryMessageCache already holds zovuv_ori_key_: " +
                                 std::to_string(SenderRig::Generated(41))));
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
    // The map's owner deletes what is still waiting in it.
}

TEST(BusinessCommon, PlatformStateSubscriptionCarriesTheRequestId) {
    SenderRig rig;
    CaptureLogSink log;
    ASSERT_EQ(rig.common->ReqSubsPlatFormState(0x0102030405060708), ZORErrorCode::kSuccess);
    const auto frames = rig.state.frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 32u);
    EXPECT_EQ(FrameType(frames[0]), 8000037u);
    EXPECT_EQ(frames[0].substr(16, 8), std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::kInfo);
    EXPECT_EQ(lines[0].text.rfind("Send message: VobMsgPlatformStatusSubscribe_v8", 0), 0u)
        << lines[0].text;
    EXPECT_EQ(MapCounts(*rig.common), std::vector<int32_t>(BusinessCommon::kSaveSlots + 1, 0));

    SenderRig down;
    CaptureLogSink quiet;
    down.state.result = -1002;
    EXPECT_EQ(down.common->ReqSubsPlatFormState(1), -1002);
    EXPECT_TRUE(quiet.Lines().empty());
}

// With debug off no print form is built: an unsaved request, once stamped, is sent without a
// single allocation.
TEST(BusinessCommon, DebugOffBuildsNoPrintForm) {
    if (!zor_test::HeapCount::Available()) GTEST_SKIP() << "needs a sanitizer runtime";
    SenderRig rig;
    CaptureLogSink log;
    log.max_level = LogLevel::kInfo;
    auto* query = ZORReqCashFundQueryMsg::NewMessage();
    auto* transfer = ZORReqCashExtFundTransferOtherMsg::NewMessage();
    ASSERT_EQ(rig.common->ReqCashFundQuery(query, 1), ZORErrorCode::kSuccess);
    ASSERT_EQ(rig.common->ReqCashExtFundTransferOther(transfer, 2), ZORErrorCode::kSuccess);
    rig.state.frames();  // the recording state's own vector may grow below
    {
        zor_test::HeapCount count;
        (void)rig.common->ReqCashFundQuery(query, 3);
        (void)rig.common->ReqCashExtFundTransferOther(transfer, 4);
        // The fake state's frame copies: two strings, perhaps a vector growth.
        EXPECT_LE(count.Allocations(), 3u);
    }
    EXPECT_TRUE(log.Lines().empty());
    ZORReqCashFundQueryMsg::DeleteMessage(query);
    ZORReqCashExtFundTransferOtherMsg::DeleteMessage(transfer);
}

// Null requests are refused before anything is drawn or sent.
TEST(BusinessCommon, NullRequestsAreRefused) {
    SenderRig rig;
    EXPECT_EQ(rig.common->ReqCashOrderQuery(nullptr, 1), ZORErrorCode::kNullPointerError);
    EXPECT_EQ(rig.common->ReqCashFundQuery(nullptr, 1), ZORErrorCode::kNullPointerError);
    EXPECT_EQ(rig.common->ReqMarginOrder(nullptr, 1), ZORErrorCode::kNullPointerError);
    EXPECT_EQ(rig.common->ReqCashTradeOrderQuery(nullptr, 1), ZORErrorCode::kNullPointerError);
    EXPECT_TRUE(rig.state.frames().empty());
    EXPECT_EQ(rig.param.request_no.load(), 41u);
}

// The destructor deletes what is still waiting in the maps (ASan reports a leak otherwise).
TEST(BusinessCommon, DestroyedWithKeptRequestsDropsThem) {
    SenderRig rig;
    auto* query = ZORReqCashOrderQueryMsg::NewMessage();
    auto* trade = ZORReqCashTradeOrderQueryMsg::NewMessage();
    ASSERT_EQ(rig.common->ReqCashOrderQuery(query, 1), ZORErrorCode::kSuccess);
    ASSERT_EQ(rig.common->ReqCashTradeOrderQuery(trade, 2), ZORErrorCode::kSuccess);
    EXPECT_EQ(rig.common->GetMessageCache(RequestCache::kCashOrdQuery)->Count(), 1);
    EXPECT_EQ(rig.common->GetMessageCache(RequestCache::kCashTradeQuery)->Count(), 1);
    EXPECT_EQ(rig.common->GetMessageCache(RequestCache::kCashOrderFlowQuery),
              rig.common->GetSaveMap(18));
    EXPECT_EQ(rig.common->GetMessageCache(RequestCache::kCashCancelOrder), nullptr);
    rig.common.reset();
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
    ZORReqCashTradeOrderQueryMsg::DeleteMessage(trade);
}

// Order-flow queries stay kept after their answer, so the cache holds the newest 4096 by
// sending order: a query that no answer ever follows still pushes out the oldest sent, also
// after the number's low half came round to 0 (a smaller number, sent later).
TEST(BusinessCommon, OrderFlowQueriesKeepTheNewestSentWithoutAnyAnswer) {
    constexpr int kKept = 4096;
    constexpr int kMore = 20;
    constexpr uint32_t kFirstNo = UINT32_MAX - 9;  // the tenth query wraps to 0
    SenderRig rig(7, 0, kFirstNo);
    rig.state.keep_frames = false;
    auto* query = ZORReqCashOrderFlowQueryMsg::NewMessage();
    for (int i = 0; i < kKept + kMore; ++i) {
        ASSERT_EQ(rig.common->ReqCashOrderFlowQuery(query, 1000 + i), ZORErrorCode::kSuccess);
    }
    zor::api::SaveMessageMap* kept = rig.common->GetMessageCache(RequestCache::kCashOrderFlowQuery);
    EXPECT_EQ(kept->Count(), kKept);
    // The i-th query went under number kFirstNo + i (mod 2^32).
    auto request_of = [&](int i) {
        int64_t id = -1;
        const uint32_t n = kFirstNo + static_cast<uint32_t>(i);
        return kept->FindRequestId(SenderRig::Generated(n), &id) == 0 ? id : -1;
    };
    for (int i : {0, 9, 10, kMore - 1}) EXPECT_EQ(request_of(i), -1) << "sent " << i;
    for (int i : {kMore, kMore + 1, kKept + kMore - 1}) EXPECT_EQ(request_of(i), 1000 + i) << i;
    ZORReqCashOrderFlowQueryMsg::DeleteMessage(query);
}

// Refused order-flow queries, however many, push out none of the kept ones: the cache trims
// to its 4096 only for a query that went.
TEST(BusinessCommon, RefusedOrderFlowQueriesPushOutNoKeptOne) {
    constexpr int kKept = 4096;
    SenderRig rig(7, 0, 0);
    rig.state.keep_frames = false;
    auto* query = ZORReqCashOrderFlowQueryMsg::NewMessage();
    for (int i = 0; i < kKept; ++i) {
        ASSERT_EQ(rig.common->ReqCashOrderFlowQuery(query, 1000 + i), ZORErrorCode::kSuccess);
    }
    rig.state.result = ZORErrorCode::kConnectionError;
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(rig.common->ReqCashOrderFlowQuery(query, 9000 + i),
                  ZORErrorCode::kConnectionError);
    }
    zor::api::SaveMessageMap* kept = rig.common->GetMessageCache(RequestCache::kCashOrderFlowQuery);
    auto request_of = [&](uint32_t n) {
        int64_t id = -1;
        return kept->FindRequestId(SenderRig::Generated(n), &id) == 0 ? id : -1;
    };
    EXPECT_EQ(kept->Count(), kKept);
    for (uint32_t n : {0u, 1u, 99u, 4095u}) EXPECT_EQ(request_of(n), 1000 + n) << "sent " << n;
    // The next that goes pushes out the oldest, once.
    rig.state.result = 0;
    ASSERT_EQ(rig.common->ReqCashOrderFlowQuery(query, 7777), ZORErrorCode::kSuccess);
    EXPECT_EQ(kept->Count(), kKept);
    EXPECT_EQ(request_of(0), -1);
    EXPECT_EQ(request_of(1), 1001);
    EXPECT_EQ(request_of(kKept + 100), 7777);
    ZORReqCashOrderFlowQueryMsg::DeleteMessage(query);
}

// Latency time points saved while a test runs, with recording switched on.
class RecordedPoints {
public:
    struct Point {
        std::string tag;
        timespec ts;  // zero for a point stamped by the saver
        unsigned long value;
    };
    RecordedPoints()
        : save_(latency_profile::g_save_func), save_ts_(latency_profile::g_save_func_ts) {
        points().clear();
        latency_profile::g_save_func = [](const char* tag, unsigned long value) {
            points().push_back({std::string(tag, 16), timespec{}, value});
        };
        latency_profile::g_save_func_ts = [](const char* tag, const timespec& ts,
                                             unsigned long value) {
            points().push_back({std::string(tag, 16), ts, value});
        };
        zor::api::Latency::InitParam on;
        on.enable = true;
        zor::api::Latency::Instance().Init(on);
    }
    ~RecordedPoints() {
        zor::api::Latency::InitParam off;
        zor::api::Latency::Instance().Init(off);
        latency_profile::g_save_func = save_;
        latency_profile::g_save_func_ts = save_ts_;
    }
    static std::vector<Point>& points() {
        static std::vector<Point> kept;
        return kept;
    }

private:
    latency_profile::SaveFunc save_;
    latency_profile::SaveTsFunc save_ts_;
};

// The margin order saves "A1" with the call's entry time and "A2" before the send, both under
// its number; the other senders save none.
TEST(BusinessCommon, MarginOrderSavesItsEntryAndSendTimePoints) {
    SenderRig rig;
    RecordedPoints recorded;
    ThreadEntryTime() = timespec{1234, 5678};
    auto* order = ZORReqMarginOrderMsg::NewMessage(1);
    auto* repay = ZORReqMarginExtRepayMsg::NewMessage();
    ASSERT_EQ(rig.common->ReqMarginOrder(order, 1), ZORErrorCode::kSuccess);
    ASSERT_EQ(rig.common->ReqMarginExtRepay(repay, 2), ZORErrorCode::kSuccess);

    const auto& points = RecordedPoints::points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].tag, "A1              ");
    EXPECT_EQ(points[0].ts.tv_sec, 1234);
    EXPECT_EQ(points[0].ts.tv_nsec, 5678);
    EXPECT_EQ(points[0].value, SenderRig::Generated(41));
    EXPECT_EQ(points[1].tag, "A2              ");
    EXPECT_EQ(points[1].value, SenderRig::Generated(41));
    ZORReqMarginOrderMsg::DeleteMessage(order);
    ZORReqMarginExtRepayMsg::DeleteMessage(repay);
}

}  // namespace business_common_test
