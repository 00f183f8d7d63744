// The FPGA connection's handler: which callbacks each reply record gives and in what order
// against the journal, the counters and the latency time points; the request id from the
// record; the error of a refused answer; unknown and short records; a throwing application.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/dispatch/fpga_message_handler.h"
#include "tests/client/dispatch/kit/capturing_recorder.h"
#include "tests/client/dispatch/kit/fake_dispatch_services.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/client/dispatch/kit/latency_hooks.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/timeline.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor_test {
namespace fpga_message_handler_test {

using zor::api::LogLevel;
using zor::zovuv_ori::FPGAMessageHandler;
using zor::zovuv_ori::ZORRspCashAuctionOrderMsg;
using zor::zovuv_ori::ZORRspCashCancelOrderMsg;
using zor::zovuv_ori::ZORRtnCashAuctionOrderMsg;
using Rsp = fpga::TestFRspOrder;
using Rtn = fpga::TestFRtnOrder;

// Both record builders write this id, so the table test can expect it in the response callbacks
// and as the value of each latency point.
constexpr uint64_t kRequestId = 42;

// A handler wired to a recording application, journal and services. The handler is declared last,
// so it is destroyed first, while the objects it was given pointers to still exist. The callbacks
// set in the constructor hold `this`, so a rig must stay where it was built.
struct FpgaRig {
    FpgaRig() {
        // The journal and the application write to one timeline. Two separate lists could not show
        // whether a record was journalled before or after its callback.
        recorder.timeline = &timeline;
        app.timeline = &timeline;
        handler.Init({&app, &services, &recorder});
        // Inside each callback: the counters and the time points saved so far.
        const auto counters = [this](HandlerCall& c) {
            // Read while the callback runs, so a success counter still one behind the plain one
            // shows that success is counted only after the application returns.
            c.fields["rsp"] = std::to_string(handler.fpga_rsp_order_nr.load()) + "/" +
                              std::to_string(handler.fpga_rsp_order_success_nr.load());
            c.fields["rtn"] = std::to_string(handler.fpga_rtn_order_nr.load()) + "/" +
                              std::to_string(handler.fpga_rtn_order_success_nr.load());
            c.fields["points"] = std::to_string(ScopedLatencyHooks::Points().size());
        };
        // Each inspector takes `counters` by copy, because the local lambda is gone once the
        // constructor returns and the callbacks run later.
        app.Inspect<ZORRspCashAuctionOrderMsg>([counters](HandlerCall& c, auto* m) {
            counters(c);
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
        app.Inspect<ZORRspCashCancelOrderMsg>([counters](HandlerCall& c, auto* m) {
            counters(c);
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
        app.Inspect<ZORRtnCashAuctionOrderMsg>([counters](HandlerCall& c, auto* m) {
            counters(c);
            // The first byte of the serialized form tells the variants of a return apart. The cast
            // to unsigned keeps a byte above 127 from printing as a negative number where char is
            // signed.
            c.fields["key"] = std::to_string(static_cast<uint8_t>(m->Serialize().data[0]));
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        });
    }
    // A record under the type in its header, from a heap block of exactly its size.
    void Feed(const std::string& bytes, uint32_t msg_type, uint16_t msg_ver = 8) {
        // With no spare bytes after the record, a memory checker can catch a read past its end. An
        // empty record is passed as a null pointer with length 0.
        std::unique_ptr<char[]> exact(new char[bytes.empty() ? 1 : bytes.size()]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        handler.OnMessage(msg_ver, msg_type, bytes.empty() ? nullptr : exact.get(),
                          static_cast<uint32_t>(bytes.size()));
    }
    size_t LinesWith(LogLevel level, const std::string& text) const {
        size_t n = 0;
        for (const auto& line : log.Lines()) {
            // Adds 1 for a matching line, however often the text occurs in it.
            n += line.level == level && line.text.find(text) != std::string::npos;
        }
        return n;
    }

    CaptureLogSink log;
    Timeline timeline;
    FakeDispatchServices services;
    CapturingRecorder recorder;
    RecordingQuantHandler app;
    FPGAMessageHandler handler;
};

// An answer for order 101. With `orig` 0 it is handled as the answer to an order, otherwise as the
// answer to a cancel of order `orig`. A `reject_code` of 0 means accepted.
fpga::Record<Rsp> Answer(int64_t orig, uint16_t reject_code, uint8_t business_type = 1) {
    fpga::Record<Rsp> r(fpga::kRspOrderType);
    r.Put<Rsp::cust_id>("C001")
        .Put<Rsp::business_type>(business_type)
        .Put<Rsp::cl_ord_no>(int64_t{101})
        .Put<Rsp::orig_cl_ord_no>(orig)
        .Put<Rsp::reject_code>(reject_code)
        .Put<Rsp::market_id>(uint16_t{101})
        .Put<Rsp::request_id>(kRequestId);
    return r;
}

// `type` chooses between acknowledgement and trade. `exec_type` is a character and `ord_status` a
// number, so a cancelled order is written '4' and 4.
fpga::Record<Rtn> Return(uint32_t type, int64_t cl_ord_no, int64_t orig, char exec_type,
                         uint8_t ord_status, uint8_t business_type = 1) {
    fpga::Record<Rtn> r(type);
    r.Put<Rtn::cust_id>("C001")
        .Put<Rtn::business_type>(business_type)
        .Put<Rtn::cl_ord_no>(cl_ord_no)
        .Put<Rtn::orig_cl_ord_no>(orig)
        .Put<Rtn::exec_type>(exec_type)
        .Put<Rtn::ord_status>(ord_status)
        .Put<Rtn::request_id>(kRequestId);
    return r;
}

// One record and everything it must cause. The lists are compared whole, so an extra callback,
// journal entry or time point fails the row just as a missing one does.
struct Case {
    const char* name;
    std::string record;
    uint32_t type;
    // After the raw record's "journal 0".
    std::vector<std::string> timeline;
    // Per return callback: variant key and cl_ord_no.
    std::vector<std::string> returns;
    // The first word of each latency point's tag, in the order the points were saved.
    std::vector<std::string> tags;
    const char* rsp_counters;  // "plain/success" at the end
    const char* rtn_counters;
};

// These names serve twice: as entries in the expected timeline and to tell the recorded calls
// apart.
const std::string kRsp = "OnRspCashAuctionOrder";
const std::string kCxl = "OnRspCashCancelOrder";
const std::string kRtn = "OnRtnCashAuctionOrder";
constexpr uint32_t kAck = fpga::kRtnOrderAckType;
constexpr uint32_t kTrade = fpga::kRtnOrderTradeType;

// The order of journal and callback depends on the record. With an original number of 0 the
// application is called first and the journal written after; with a cancel involved the journal
// comes first. For example, the accepted cancel of 55 writes journal 6 and gives the cancel
// response, then journal 10 with return 93 for order 55, then journal 9 with return 92 for order
// 101, so the return counters end at 2/2. The refused cancel leaves out the 93 return.
TEST(FpgaMessageHandler, EachRecordGivesItsCallbacksJournalAndTimePointsInOrder) {
    // clang-format off
    const std::vector<Case> cases = {
        {"order answer", Answer(0, 0).bytes(), fpga::kRspOrderType,
         {kRsp, "journal 5", kRtn, "journal 9"}, {"92 101"}, {"A3", "A4", "A5"}, "1/1", "1/1"},
        {"accepted cancel answer", Answer(55, 0).bytes(), fpga::kRspOrderType,
         {"journal 6", kCxl, "journal 10", kRtn, "journal 9", kRtn}, {"93 55", "92 101"},
         {"A3"}, "1/1", "2/2"},
        {"refused cancel answer", Answer(55, 100).bytes(), fpga::kRspOrderType,
         {"journal 6", kCxl, "journal 9", kRtn}, {"92 101"}, {"A3"}, "1/1", "1/1"},
        {"order return", Return(kAck, 101, 0, '0', 0).bytes(), kAck,
         {kRtn, "journal 9"}, {"92 101"}, {"A6", "A7", "A8"}, "0/0", "1/1"},
        {"cancelled, numbers differ", Return(kAck, 102, 101, '4', 4).bytes(), kAck,
         {"journal 10", kRtn, "journal 9", kRtn}, {"93 101", "92 102"}, {"A6"}, "0/0", "2/2"},
        {"refused at 10, numbers equal", Return(kAck, 101, 101, '8', 10).bytes(), kAck,
         {"journal 10", kRtn}, {"93 101"}, {"A6"}, "0/0", "1/1"},
        {"refused at 8, numbers differ", Return(kAck, 102, 101, '8', 8).bytes(), kAck,
         {"journal 9", kRtn}, {"92 102"}, {"A6"}, "0/0", "1/1"},
        {"neither, numbers equal", Return(kAck, 101, 101, '2', 2).bytes(), kAck,
         {}, {}, {"A6"}, "0/0", "0/0"},
        {"execution report", Return(kTrade, 101, 0, 'F', 2, 9).bytes(), kTrade,
         {kRtn, "journal 9"}, {"90 101"}, {}, "0/0", "1/1"},
        {"cancel's execution report", Return(kTrade, 102, 101, 'F', 2).bytes(), kTrade,
         {}, {}, {}, "0/0", "0/0"},
        {"answer of business type 2", Answer(0, 0, 2).bytes(), fpga::kRspOrderType,
         {}, {}, {}, "0/0", "0/0"},
        {"return of business type 2", Return(kAck, 101, 0, '0', 0, 2).bytes(), kAck,
         {}, {}, {"A6"}, "0/0", "0/0"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hooks and rig are made anew for each row, so counters and points hold this record's
        // effects alone. The hooks come first and so outlive the rig.
        ScopedLatencyHooks hooks(true);
        FpgaRig rig;
        rig.Feed(c.record, c.type);

        std::vector<std::string> expected = {"journal 0"};
        expected.insert(expected.end(), c.timeline.begin(), c.timeline.end());
        EXPECT_EQ(rig.timeline.Entries(), expected);
        // Whatever its kind, a journal entry holds the bytes of the received record unchanged.
        for (const auto& e : rig.recorder.Entries()) EXPECT_EQ(e.bytes, c.record) << int(e.kind);

        std::vector<std::string> returns;
        uint32_t rsp_seen = 0;
        uint32_t rtn_seen = 0;
        for (const HandlerCall& call : rig.app.Calls()) {
            if (call.name == kRtn) {
                returns.push_back(call.fields.at("key") + " " + call.fields.at("cl_ord_no"));
                // The plain counter is raised before the callback, its success after it.
                ++rtn_seen;
                // In a record with two returns the first callback sees "1/0" and the second "2/1":
                // the first one's success is counted before the second begins.
                EXPECT_EQ(call.fields.at("rtn"),
                          std::to_string(rtn_seen) + "/" + std::to_string(rtn_seen - 1));
            } else {
                ++rsp_seen;
                EXPECT_EQ(call.request_id, static_cast<int64_t>(kRequestId));
                // A record gives at most one response, so the counters inside it are the same in
                // each row.
                EXPECT_EQ(call.fields.at("rsp"), "1/0");
                // A4 stands before the order's response, A5 after it.
                if (call.name == kRsp) {
                    // The two points are A3 and A4. Cancel responses are left out because their
                    // records save only A3.
                    EXPECT_EQ(call.fields.at("points"), "2");
                }
            }
        }
        EXPECT_EQ(returns, c.returns);
        // After the record the success counter has caught up with the plain one, since no callback
        // threw.
        EXPECT_EQ(std::to_string(rig.handler.fpga_rsp_order_nr.load()) + "/" +
                      std::to_string(rig.handler.fpga_rsp_order_success_nr.load()),
                  c.rsp_counters);
        EXPECT_EQ(std::to_string(rig.handler.fpga_rtn_order_nr.load()) + "/" +
                      std::to_string(rig.handler.fpga_rtn_order_success_nr.load()),
                  c.rtn_counters);

        std::vector<std::string> tags;
        for (const auto& p : ScopedLatencyHooks::Points()) {
            // Keeps the tag up to its first blank; without a blank, `find` gives npos and the
            // whole tag is kept.
            tags.push_back(p.tag.substr(0, p.tag.find(' ')));
            EXPECT_EQ(p.value, kRequestId);
            // A3 and A6 carry the receive time, the others the current one.
            EXPECT_EQ(p.with_ts, tags.back() == "A3" || tags.back() == "A6") << tags.back();
        }
        EXPECT_EQ(tags, c.tags);
    }
}

TEST(FpgaMessageHandler, ARefusedAnswerCarriesTheErrorOfItsRejectCode) {
    FpgaRig rig;
    // Reject code 100 reaches the application as error id 300100 with an empty text. The refused
    // order still gets its return callback after the response.
    rig.Feed(Answer(0, 100).bytes(), fpga::kRspOrderType);
    const auto calls = rig.app.Calls();
    // An assertion that stops the test, since the lines below index both calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, kRsp);
    EXPECT_EQ(calls[0].error_id, 300100);
    EXPECT_EQ(calls[0].error_msg, "");
    EXPECT_EQ(calls[1].name, kRtn);
    // The debug lines: the instance id alone in brackets.
    EXPECT_EQ(rig.LinesWith(LogLevel::kDebug, "[7]Receive message: FRspOrder: <cust_id=C001|"), 1u);
    // The two blanks after "error_data:" belong to the expected text; the error message between
    // them is empty.
    EXPECT_EQ(rig.LinesWith(LogLevel::kDebug,
                            "[7]error_id: 300100 error_data:  Message to client: "
                            "ZORRspCashAuctionOrderMsg: <cust_id=C001|"),
              1u);
    EXPECT_EQ(rig.LinesWith(LogLevel::kDebug,
                            "[7]Message to client: ZORRtnCashAuctionOrderMsg: <cust_id=C001|"),
              1u);
}

TEST(FpgaMessageHandler, UnknownAndShortRecordsAreJournalledAndGoNoFurther) {
    FpgaRig rig;
    // The bytes are a whole, valid answer. Only the type handed to the handler is unknown, so that
    // type decides, not the content.
    rig.Feed(Answer(0, 0).bytes(), 2107003, 9);
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Unknown recv_message, msg_type:2107003, msg_ver:9"),
              1u);

    // Every cut of each layout: warned, never read past its end, nothing delivered.
    const std::string rsp = Answer(0, 0).bytes();
    const std::string rtn = Return(kAck, 101, 0, '0', 0).bytes();
    size_t fed = 0;
    // Lengths run from 0 to one byte below the full record, which would be delivered. `fed` counts
    // across all three loops, so the expected number of warnings is the answer's size plus twice
    // the return's.
    for (size_t n = 0; n < rsp.size(); ++n, ++fed) rig.Feed(Cut(rsp, n), fpga::kRspOrderType);
    for (size_t n = 0; n < rtn.size(); ++n, ++fed) rig.Feed(Cut(rtn, n), kAck);
    // Trades share the layout of acknowledgements, so the same bytes are cut again under the other
    // type.
    for (size_t n = 0; n < rtn.size(); ++n, ++fed) rig.Feed(Cut(rtn, n), kTrade);
    EXPECT_EQ(rig.LinesWith(LogLevel::kWarning, "Short recv_message, msg_type:"), fed);
    EXPECT_TRUE(rig.app.Calls().empty());
    // Kind 0 is the raw record, the only entry written for a record that goes no further.
    for (const auto& e : rig.recorder.Entries()) EXPECT_EQ(e.kind, 0);
}

TEST(FpgaMessageHandler, WithoutTheLatencyProfileNoTimeIsTaken) {
    ScopedLatencyHooks hooks(false);
    FpgaRig rig;
    rig.Feed(Answer(0, 0).bytes(), fpga::kRspOrderType);
    rig.Feed(Return(kAck, 101, 0, '0', 0).bytes(), kAck);
    // The answer gives a response and a return, the acknowledgement one return.
    EXPECT_EQ(rig.app.Calls().size(), 3u);
    EXPECT_TRUE(ScopedLatencyHooks::Points().empty());
    // Having no points is not enough: the clock must not be read at all when the profile is off.
    EXPECT_EQ(ScopedLatencyHooks::ClockReads(), 0u);
}

TEST(FpgaMessageHandler, AThrowingCallbackEndsItsRecordOnly) {
    FpgaRig rig;
    // The response is the first of the answer's two callbacks, so its exception must also keep
    // back the return.
    rig.app.ThrowOn(kRsp);
    rig.Feed(Answer(0, 0).bytes(), fpga::kRspOrderType);
    EXPECT_EQ(rig.LinesWith(LogLevel::kError, "Catch runtime_error. what: "), 1u);
    // The plain counter was raised before the callback threw, and the success counter was never
    // reached.
    EXPECT_EQ(rig.handler.fpga_rsp_order_nr.load(), 1u);
    EXPECT_EQ(rig.handler.fpga_rsp_order_success_nr.load(), 0u);
    // The throwing call is itself recorded, so one call means the return was not delivered.
    EXPECT_EQ(rig.app.Calls().size(), 1u);
    // The next record is delivered as usual.
    rig.Feed(Return(kAck, 101, 0, '0', 0).bytes(), kAck);
    // The throwing response and the new record's return.
    EXPECT_EQ(rig.app.Calls().size(), 2u);
}

}  // namespace fpga_message_handler_test
}  // namespace zor_test
