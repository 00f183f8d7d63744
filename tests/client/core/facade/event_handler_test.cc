// Session changes reach the application's callbacks with the cached customers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/facade/event_handler_ext.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/recording_quant_handler.h"

namespace zor_test {
namespace event_handler_test {

using zor::api::LogLevel;
using zor::zovuv_ori::EventHandlerExt;

// The handler holds the addresses of app and rig.proxy, so events is declared last and destroyed
// first, while both still exist.
struct EventRig {
    EventRig() { events.Init(&app, &rig.proxy); }
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const HandlerCall& c : app.Calls()) out.push_back(c.name + " " + c.text);
        return out;
    }
    // Counts the lines of exactly this level that contain text; an empty text is found in every
    // line, so it counts the whole level.
    size_t Lines(LogLevel level, const std::string& text) const {
        size_t n = 0;
        for (const auto& l : log.Lines()) n += l.level == level && l.text.find(text) != std::string::npos;
        return n;
    }
    CaptureLogSink log;
    ProxyRig rig;
    RecordingQuantHandler app;
    EventHandlerExt events;
};

TEST(EventHandlerExt, EachEventTypeGivesItsCallbacks) {
    struct Case {
        std::vector<std::string> customers;
        uint8_t type;
        std::vector<std::string> calls;
        size_t login_lines;
    };
    // With C1 then C2 kept, type 1 reports just the later one, C2, while type 4 reports both in
    // the order they came. Types 0 and 5 call nothing back, nor do types 1 and 4 without a
    // customer.
    const std::vector<Case> cases = {
        {{"C1", "C2"}, 1, {"OnLogin C2"}, 1},
        {{"C1", "C2"}, 2, {"OnRecovering why"}, 0},
        {{"C1", "C2"}, 3, {"OnLogout why"}, 0},
        {{"C1", "C2"}, 4, {"OnLogin C1", "OnLogin C2"}, 2},
        {{"C1"}, 0, {}, 0},
        {{"C1"}, 5, {}, 0},
        {{}, 1, {}, 0},
        {{}, 4, {}, 0},
    };
    for (const Case& c : cases) {
        EventRig e;
        for (const std::string& id : c.customers) Keep(e.rig.proxy, CustomerAnswer(id));
        e.events.OnEvent(c.type, "why");
        const std::string what = "type " + std::to_string(c.type);
        EXPECT_EQ(e.Calls(), c.calls) << what;
        // The text stops after the C so that it matches C1 and C2 alike: type 4 with both gives 2.
        EXPECT_EQ(e.Lines(LogLevel::kInfo, "Call OnLogin, desc: ZORCustomerInfo: <cust_id=C"),
                  c.login_lines)
            << what;
        EXPECT_EQ(e.Lines(LogLevel::kDebug, "event_type: " + std::to_string(c.type) + " what: why"),
                  1u)
            << what;
        // The condition is the whole && test: type 1 without a customer warns once, type 4 without
        // one does not.
        EXPECT_EQ(e.Lines(LogLevel::kWarning, ""), c.customers.empty() && c.type == 1 ? 1u : 0u)
            << what;
    }
}

TEST(EventHandlerExt, RecoveryWithTwoCustomers) {
    EventRig e;
    Keep(e.rig.proxy, CustomerAnswer("C1"));
    Keep(e.rig.proxy, CustomerAnswer("C2"));
    // Type 2 must leave the kept customers in place, since type 4 reports them again.
    e.events.OnEvent(2, "lost");
    e.events.OnEvent(4, "back");
    EXPECT_EQ(e.Calls(), (std::vector<std::string>{"OnRecovering lost", "OnLogin C1", "OnLogin C2"}));
    EXPECT_EQ(e.Lines(LogLevel::kInfo, "Call OnRecovering, desc: lost"), 1u);
}

}  // namespace event_handler_test
}  // namespace zor_test
