// What every received message goes through in MessageHandlerExt::OnMessage (the receive stamp,
// the raw journal record, the frame check, the row, the catch around the application), and the
// steps the delivery functions share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/dispatch/message_handler_ext.h"
#include "client/errors/rsp_error_info_impl.h"
#include "client/instrumentation/latency_tags.h"
#include "client/wire/config_info_messages.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/client/dispatch/kit/latency_hooks.h"
#include "tests/gateway_sim/session_answers.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace zor_test {
namespace message_handler_ext_test {

using zor::api::LogLevel;
using zor::zovuv_ori::MessageHandlerExt;
using zor::zovuv_ori::RequestCache;
using zor::zovuv_ori::ZORRspErrorInfoImpl;
using Family = MessageHandlerExt::Family;

constexpr uint32_t kReport = 2001015;  // a row the tests below lend their own functions

// An order answer and then its return, each between its counters, as a delivery makes them.
void AnswerThenReturn(MessageHandlerExt& h, const char*, uint32_t) {
    ZORRspErrorInfoImpl error(0);
    // Deliver counts the call before the callback and its success after it, so a throw from the
    // application leaves the success uncounted and skips the return below.
    h.Deliver(Family::kOrder, [&] { h.handler()->OnRspCashAuctionOrder(nullptr, &error, 5); });
    h.Deliver(Family::kReturn, [&] { h.handler()->OnRtnCashAuctionOrder(nullptr); });
}

// Stores the report position the frame carries.
void StorePosition(MessageHandlerExt& h, const char* data, uint32_t len) {
    zor::vob::VobMsgCashAuctionTradeER_v8 report(data, len);
    // Goes through the same handler step as a real report, but makes no callback, so the position
    // map is all that changes.
    h.StoreReportPosition(report.GetPartition(), report.GetIndex());
}

// Returns a whole report frame as raw bytes; fields other than these two keep the wire class's
// defaults.
std::string Report(uint8_t partition, uint32_t index) {
    zor::vob::VobMsgCashAuctionTradeER_v8 m;
    m.SetPartition(partition);
    m.SetIndex(index);
    return std::string(m.Data(), m.Size());
}

TEST(MessageHandlerExt, JournalsTheRawFrameBeforeItsDelivery) {
    DispatchRig rig;
    ScopedDispatchRow row(kReport, &AnswerThenReturn);
    const std::string frame = Report(1, 1);
    rig.Feed(frame);
    // The raw frame's entry is journal 0, and it must come before both callbacks: the record then
    // exists even if the application throws.
    EXPECT_EQ(rig.timeline.Entries(),
              (std::vector<std::string>{"journal 0", "OnRspCashAuctionOrder", "OnRtnCashAuctionOrder"}));
    EXPECT_EQ(rig.recorder.Entries()[0].bytes, frame);
    EXPECT_EQ(rig.handler.rsp_order_nr.load(), 1u);
    EXPECT_EQ(rig.handler.rsp_order_success_nr.load(), 1u);
    EXPECT_EQ(rig.handler.rtn_order_nr.load(), 1u);
    EXPECT_EQ(rig.handler.rtn_order_success_nr.load(), 1u);
    // The order and return counters moved by one each; the query counter staying at 0 shows that
    // Deliver picks its counters by family.
    EXPECT_EQ(rig.handler.rsp_query_nr.load(), 0u);
}

TEST(MessageHandlerExt, AFrameShorterThanItsHeaderOrBodyIsLoggedAndNotDelivered) {
    DispatchRig rig;
    ScopedDispatchRow row(kReport, &AnswerThenReturn);
    // A frame is a 16-byte header, the body and a 4-byte tail. The cut at 19 bytes below therefore
    // holds the full header but is one byte short of the smallest whole frame.
    const std::string whole = Report(1, 1);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The last row guards the length sum: 0xFFFFFFF0 plus 20 bytes of header and tail wraps to 4
    // in 32 bits, which would look shorter than this 25-byte frame and pass. The check has to hold
    // for a declared length of that size.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"half a header", whole.substr(0, 8)},
        {"a header without its tail", whole.substr(0, 19)},
        {"the body cut", whole.substr(0, whole.size() - 30)},
        {"the tail cut", whole.substr(0, whole.size() - 1)},
        {"a body length beyond the frame",
         FrameBuilder(kReport).U8(1).U32(1).DeclareBodyLength(0xFFFFFFF0u).Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.log.max_level = LogLevel::kVerbose;
        // The rig is shared by all the rows, so each row compares the journal and warning counts
        // with those taken just before its own frame.
        const size_t journalled = rig.recorder.Entries().size();
        const size_t warned = rig.LinesWith(LogLevel::kWarning, "Short recv_message, msg_type:2001015, msg_ver:");
        // The type and version are passed separately because a cut or empty frame may not contain
        // them; the warning still has to name type 2001015.
        rig.Feed(8, kReport, c.bytes);
        EXPECT_EQ(rig.recorder.Entries().size(), journalled + 1);  // journalled all the same
        EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Short recv_message, msg_type:2001015, msg_ver:"),
                  warned + 1);
    }
    // Checked once after the loop, so one delivery from any of the short frames would fail here.
    EXPECT_TRUE(rig.app.Calls().empty());
    // A whole frame with trailing bytes beyond its tail is delivered.
    rig.Feed(8, kReport, whole + "xx");
    // One delivered frame makes two callbacks, the answer and the return, so 2 means exactly one
    // delivery in the whole test.
    EXPECT_EQ(rig.app.Calls().size(), 2u);
}

TEST(MessageHandlerExt, AThrowingCallbackEndsItsMessageButNotTheReceivingThread) {
    struct Case {
        RecordingQuantHandler::Throw kind;
        const char* line;
    };
    // The two kinds take different catch branches: a runtime_error has a what() text that goes
    // into the line, while a thrown integer has none and gets the fixed text.
    for (const Case& c :
         {Case{RecordingQuantHandler::Throw::kRuntimeError,
               "Catch runtime_error. what: thrown by OnRspCashAuctionOrder"},
          Case{RecordingQuantHandler::Throw::kInteger, "Catch known exception."}}) {
        // A new rig for each kind starts the counters and the timeline from nothing, so the exact
        // values below belong to this one message.
        DispatchRig rig;
        ScopedDispatchRow row(kReport, &AnswerThenReturn);
        rig.app.ThrowOn("OnRspCashAuctionOrder", c.kind);
        rig.Feed(Report(1, 1));
        // The answer was made, its success not counted, and the return not made.
        EXPECT_EQ(rig.timeline.Entries(),
                  (std::vector<std::string>{"journal 0", "OnRspCashAuctionOrder"}));
        EXPECT_EQ(rig.handler.rsp_order_nr.load(), 1u);
        EXPECT_EQ(rig.handler.rsp_order_success_nr.load(), 0u);
        EXPECT_EQ(rig.handler.rtn_order_nr.load(), 0u);
        EXPECT_EQ(rig.LinesWith(LogLevel::kError, c.line), 1u);
        // The next message is handled as usual.
        rig.Feed(zor::vob::VobMsgVOBVersionQueryResult_v8());
        // The message was built without setting a version, and the client core is told "Unknown"
        // in its place. That this arrives at all shows the handler survived the throw.
        EXPECT_EQ(rig.services.Versions(), std::vector<std::string>{"Unknown"});
    }
}

TEST(MessageHandlerExt, TakesTheReceiveStampOnlyWhileLatencyIsOn) {
    DispatchRig rig;
    {
        ScopedLatencyHooks hooks(true);
        rig.Feed(Report(1, 1));
        rig.Feed(FrameBuilder(9999999).Build());  // unknown ones too
        // One read for each message fed, taken whether or not the type has a row.
        EXPECT_EQ(ScopedLatencyHooks::ClockReads(), 2u);
        // The stub clock gives 1000 s on the first read and 1001 s on the second, so the stamp
        // kept is that of the latest message, here the unknown one.
        EXPECT_EQ(MessageHandlerExt::ReceiveTimestamp().tv_sec, 1001);
        // Dispatch saves no time point of its own here.
        EXPECT_TRUE(ScopedLatencyHooks::Points().empty());
    }
    {
        // A new scope clears the count to 0, so the check below sees only the reads made by this
        // one feed.
        ScopedLatencyHooks hooks(false);
        rig.Feed(Report(1, 1));
        EXPECT_EQ(ScopedLatencyHooks::ClockReads(), 0u);
    }
}

TEST(MessageHandlerExt, TheLatestIndexOfAPartitionIsKeptWhateverItsValue) {
    DispatchRig rig;
    ScopedDispatchRow row(kReport, &StorePosition);
    rig.Feed(Report(2, 10));
    // The index goes back from 10 to 7, and 7 is what must be kept: the position is overwritten,
    // not raised to a maximum.
    rig.Feed(Report(2, 7));
    rig.Feed(Report(0, 3));
    // The largest partition and index the fields can hold; a signed or narrower step on the way to
    // the map would change one of them.
    rig.Feed(Report(255, 0xFFFFFFFFu));
    const std::map<uint32_t, uint32_t> expected = {{0, 3}, {2, 7}, {255, 0xFFFFFFFFu}};
    EXPECT_EQ(rig.handler.partition_last_index, expected);
}

TEST(MessageHandlerExt, WithoutJournalOrClientCoreItStillDispatches) {
    CaptureLogSink log;
    RecordingQuantHandler app;
    MessageHandlerExt handler;
    // Only the application is given; the other two pointers are null, so each use of the journal
    // or the client core on the paths below has to allow for null.
    handler.Init({&app, nullptr, nullptr});
    // With no client core to ask, the wait falls back to 3. The next test uses 9 so that the two
    // sources can be told apart.
    EXPECT_EQ(handler.GetVersionWaitingTime(), 3);
    const std::string version = gateway_sim::VersionQueryAnswer("A_B_V3.2.3.3");
    // A version answer is normally passed on to the client core, so this is the message whose row
    // has to cope without one.
    handler.OnMessage(8, 8100024, version.data(), static_cast<uint32_t>(version.size()));
    ScopedDispatchRow row(kReport, &AnswerThenReturn);
    const std::string report = Report(1, 1);
    handler.OnMessage(8, kReport, report.data(), static_cast<uint32_t>(report.size()));
    EXPECT_EQ(app.Calls().size(), 2u);
    // The first bracket is 0 without a client core, where the rig's handler prints 7 in the log
    // tests below.
    EXPECT_EQ(handler.LogPrefix("C1"), "[0] [C1]");
}

TEST(MessageHandlerExt, AnswersTheVersionWaitFromTheClientCore) {
    DispatchRig rig;
    rig.services.version_waiting_time = 9;
    EXPECT_EQ(rig.handler.GetVersionWaitingTime(), 9);
}

TEST(MessageHandlerExt, PublishesItsSixCountersUnderTheMonitorsKeys) {
    DispatchRig rig;
    // Six different values, so a key tied to the wrong counter shows up as a wrong number instead
    // of passing by chance.
    rig.handler.rsp_order_nr = 1;
    rig.handler.rsp_order_success_nr = 2;
    rig.handler.rtn_order_nr = 3;
    rig.handler.rtn_order_success_nr = 4;
    rig.handler.rsp_query_nr = 5;
    rig.handler.rsp_query_success_nr = 6;
    std::vector<std::pair<std::string, uint32_t>> published;
    for (const auto& c : MessageHandlerExt::kCounterKeys) {
        // The table holds pointers to members, so the same static table can read the counters of
        // any handler instance.
        published.emplace_back(c.key, (rig.handler.*c.counter).load());
    }
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"inf_nr.rsp_order_nr", 1},         {"inf_nr.rsp_order_success_nr", 2},
        {"inf_nr.rtn_order_nr", 3},         {"inf_nr.rtn_order_success_nr", 4},
        {"inf_nr.rsp_query_nr", 5},         {"inf_nr.rsp_query_success_nr", 6}};
    EXPECT_EQ(published, expected);
}

// A message whose print form counts how often it was built.
class CountingMessage : public zor::vob::ExternalMessageBase {
public:
    // Building the text is the cost that the log level should avoid, so the count rises here and
    // nowhere else.
    const char* ToString() override {
        ++built;
        return "VobMsgCounting: <x=1|> ";
    }
    const char* Data() const override { return nullptr; }
    uint32_t Size() const override { return 0; }
    // Returns a new object that the caller must delete; the copy starts with the count reached so
    // far.
    ExternalMessageBase* Clone() const override { return new CountingMessage(*this); }
    uint32_t MsgType() const override { return 0; }
    uint16_t MsgVersion() const override { return 0; }
    int built = 0;
};

TEST(MessageHandlerExt, DebugLinesAreBuiltOnlyAtDebugLevel) {
    DispatchRig rig;
    CountingMessage wire;
    ZORRspErrorInfoImpl error(0);
    int printed = 0;
    // Passed as a callable, not as a finished string, so the handler can decide on the level
    // before any text is made.
    auto print = [&] {
        ++printed;
        return std::string("ZORRspCashCancelOrderMsg: <cust_id=C001|>");
    };

    rig.log.max_level = LogLevel::kInfo;
    rig.handler.LogReceive("C001", wire);
    rig.handler.LogAnswer("C001", error, print);
    rig.handler.LogReturn("C001", print);
    // Checks the builders as well as the empty log: a line built and then thrown away would leave
    // the log empty but raise one of these counts.
    EXPECT_EQ(wire.built, 0);
    EXPECT_EQ(printed, 0);
    EXPECT_TRUE(rig.log.Lines().empty());

    rig.log.max_level = LogLevel::kDebug;
    rig.handler.LogReceive("C001", wire);
    rig.handler.LogAnswer("C001", ZORRspErrorInfoImpl(100005), print);
    // A print form may also return a plain C string, and a null one must come out as "(null)"
    // instead of being read.
    rig.handler.LogReturn("C001", [] { return static_cast<const char*>(nullptr); });
    EXPECT_EQ(wire.built, 1);
    // Only LogAnswer used the counting callable at this level; LogReturn was given another one, so
    // 1 is the full count.
    EXPECT_EQ(printed, 1);
    const auto lines = rig.log.Lines();
    // Asserted, not just expected, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[7] [C001]Receive message: VobMsgCounting: <x=1|> ");
    const std::string answer = "[7] [C001]error_id: 100005 error_data: " +
                               std::string(ZORRspErrorInfoImpl(100005).GetErrorMsg()) +
                               " Message to client: ZORRspCashCancelOrderMsg: <cust_id=C001|>";
    EXPECT_EQ(lines[1].text, answer);
    EXPECT_EQ(lines[2].text, "[7] [C001]Message to client: (null)");
}

TEST(MessageHandlerExt, FindsSavedRequestsAndCashOrdersByTheirClientSequenceNumber) {
    DispatchRig rig;
    zor::vob::VobMsgExtQueryOrder_v8 request;
    // This is 2^32 + 5, so its low 32 bits are 5. A search that cut the key to 32 bits would also
    // match 5, which is tried below and must find nothing.
    request.SetClientSeqId(0x100000005);
    rig.services.SaveRequest(RequestCache::kCashOrdQuery, 0x100000005, 42, request);

    zor::api::SaveMessage* saved = rig.handler.FindSaved(RequestCache::kCashOrdQuery, 0x100000005);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->request_id, 42);
    EXPECT_EQ(std::string(saved->message->Data(), saved->message->Size()),
              std::string(request.Data(), request.Size()));
    // The same number in another cache is a miss: the cache is part of the key.
    EXPECT_EQ(rig.handler.FindSaved(RequestCache::kMarginOrdQuery, 0x100000005), nullptr);
    EXPECT_EQ(rig.handler.FindSaved(RequestCache::kCashOrdQuery, 5), nullptr);
    // After this the count is 0 and the same search finds nothing, so saved is not used again.
    rig.handler.DropSaved(RequestCache::kCashOrdQuery, 0x100000005, saved);
    EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashOrdQuery), 0);
    EXPECT_EQ(rig.handler.FindSaved(RequestCache::kCashOrdQuery, 0x100000005), nullptr);
    // A cache the client core has not built finds nothing.
    rig.services.missing_caches.insert(RequestCache::kCashShareQuery);
    EXPECT_EQ(rig.handler.FindSaved(RequestCache::kCashShareQuery, 1), nullptr);

    // Slot (low 32 bits) mod 1,024,000; the record counts only with its own number.
    const uint64_t seq = (uint64_t{3} << 32) | 1024005;
    // The low half of seq is 1,024,005, and 1,024,005 mod 1,024,000 is 5, so the record lands in
    // slot 5; the 3 in the high half does not affect the slot, only the comparison of the whole
    // number.
    rig.services.SaveOrder(seq, {77, "C001", "A001", "F001"});
    using E = zor::zovuv_ori::fast::OrderCacheEntry;
    char record[E::kSize];
    ASSERT_TRUE(rig.handler.FindOrderRecord(static_cast<int64_t>(seq), record));
    EXPECT_EQ(zor::zovuv_ori::fast::Get<E::request_id>(record), 77);
    EXPECT_EQ(zor::zovuv_ori::OrderMessageCacheSlot(seq), 5u);
    EXPECT_FALSE(rig.handler.FindOrderRecord(5, record));  // same slot, another order
    // The refused search above must leave the record where it is, as it still belongs to the other
    // order.
    EXPECT_NE(rig.services.OrderSlot(5), "");

    // The number is signed in the warning, so a negative one is printed as -3 and not as a huge
    // unsigned value.
    rig.handler.LogCannotFind("C001", zor::zovuv_ori::RequestCacheName(RequestCache::kCashOrdQuery), -3);
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning,
                            "[7] [C001]Cannot Find CashOrdQueryMessageCache, ClientSeqId: -3"),
              1u);
}

TEST(MessageHandlerExt, NamesEachRequestCacheAsItsWarningsDo) {
    using zor::zovuv_ori::RequestCacheName;
    // These names are part of the warning text and do not follow one pattern: the two cancel
    // caches share a name and one name starts with Get. Deriving them from the enumerators would
    // change the log.
    EXPECT_STREQ(RequestCacheName(RequestCache::kCashOrdQuery), "CashOrdQueryMessageCache");
    EXPECT_STREQ(RequestCacheName(RequestCache::kMarginCancelOrder), "CancelOrderMessageCache");
    EXPECT_STREQ(RequestCacheName(RequestCache::kCashCancelOrder), "CancelOrderMessageCache");
    EXPECT_STREQ(RequestCacheName(RequestCache::kCashBanksSecuritiesFundTransfer),
                 "GetCashBanksSecuritiesFundTransferMessageCache");
    EXPECT_STREQ(RequestCacheName(RequestCache::kCashOrderFlowQuery),
                 "CashOrderFlowQueryMsgMessageCache");
    EXPECT_STREQ(RequestCacheName(RequestCache::kCashTradeQuery), "CashTradeQueryMessageCache");
    // Walks each value below kRequestCacheCount, so a cache added without a name of this form
    // fails here and prints its number.
    for (uint32_t c = 0; c < zor::zovuv_ori::kRequestCacheCount; ++c) {
        const std::string name = RequestCacheName(static_cast<RequestCache>(c));
        EXPECT_NE(name.find("MessageCache"), std::string::npos) << c;
    }
}

}  // namespace message_handler_ext_test
}  // namespace zor_test
