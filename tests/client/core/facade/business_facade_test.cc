// Building one API object's parts from its settings: what is read, in which order, and what
// makes the construction fail.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/session/properties_impl.h"
#include "tests/client/dispatch/kit/capturing_recorder.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/recording_quant_handler.h"

namespace zor_test {
namespace business_facade_test {

using zor::api::LogLevel;
using zor::zovuv_ori::BusinessFacade;

// The baseline from which a facade can be built. Each case changes a copy of it, so a refusal or a
// warning comes from that case's own changes.
const std::map<std::string, std::string> kGood = {{"locations", "127.0.0.1:9"},
                                                  {"order_way", "AB"},
                                                  {"client_feature_code", "CFC"},
                                                  {"callback_resource_mode", "0"},
                                                  {"8_get_version_waiting_time", "9"}};

// Runs every row through a real construction and compares three results: the exception, the bytes
// of the order way and the log. The check order shows in rows that break two settings at once.
// With both locations and order_way removed, the locations message is expected, so locations must
// be checked first.
TEST(BusinessFacade, SettingsAreCheckedInOrder) {
    struct Case {
        std::map<std::string, std::string> changes;  // an empty value removes the key
        const char* error;                           // null: built
        // The four bytes expected after a successful build: "AB" is padded to "AB  " and "ABCDEF"
        // is cut to "ABCD". Rows that expect an error leave it empty, and it is not compared
        // there.
        std::string order_way;
        // The full text of a warning that must be logged exactly once; null looks for none.
        const char* warning;
        // No row overrides this, so every successful build must still read the baseline's 9, even
        // after an earlier number such as 1_max_try_times=abc was rejected.
        int32_t waiting = 9;  // the version waiting time read
    };
    const std::vector<Case> cases = {
        {{}, nullptr, "AB  ", nullptr},
        {{{"order_way", "ABCDEF"}}, nullptr, "ABCD", nullptr},
        {{{"locations", ""}, {"order_way", ""}}, "locations is not set! ", "", nullptr},
        {{{"order_way", ""}, {"client_feature_code", ""}}, "order_way is not set! ", "", nullptr},
        {{{"client_feature_code", ""}, {"multi_channel_flag", "2"}},
         "client_feature_code is not set! ",
         "",
         nullptr},
        {{{"multi_channel_flag", "2"}}, "multi_channel_flag is invalid! ", "", nullptr},
        {{{"multi_channel_flag", "300"}}, "multi_channel_flag is invalid! ", "", nullptr},
        {{{"multi_channel_flag", "255"}}, nullptr, "AB  ", nullptr},
        // Refused whatever its low 8 bits.
        {{{"multi_channel_flag", "256"}},
         "multi_channel_flag is invalid! ",
         "",
         "Construct properties has illegal parameter! what: multi_channel_flag=256 is outside "
         "its range 0 to 1 or 255: refused."},
        {{{"multi_channel_flag", "-1"}}, "multi_channel_flag is invalid! ", "", nullptr},
        // Never its leading digits, 0.
        {{{"multi_channel_flag", "0x1"}},
         "multi_channel_flag is invalid! ",
         "",
         "Construct properties has illegal parameter! what: multi_channel_flag=0x1 is not a "
         "decimal number in its range 0 to 1 or 255: refused."},
        {{{"multi_channel_flag", "1"}}, nullptr, "AB  ", nullptr},
        // The later numbers are read all the same.
        {{{"1_max_try_times", "abc"}},
         nullptr,
         "AB  ",
         "Construct properties has illegal parameter! what: 1_max_try_times=abc is not a "
         "decimal number in its range 1 to 1000: its default 5 applies."},
        {{{"send_thread_cpu", "99999999999"}},
         nullptr,
         "AB  ",
         "Construct properties has illegal parameter! what: send_thread_cpu=99999999999 is "
         "outside the 32-bit range: the thread runs unpinned."},

        // Reading goes on to order_way.
        {{{"retransmit_mode", "x"}},
         nullptr,
         "AB  ",
         "Construct properties has illegal parameter! what: retransmit_mode=x is not a decimal "
         "number in its range 0 to 1: its default 0 applies."},
        // The session's own settings refuse it.
        {{{"callback_thread_mode", "77"}}, "BusinessFacade construct fail. ", "", nullptr},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> values = kGood;
        for (const auto& [key, value] : c.changes) {
            if (value.empty()) {
                values.erase(key);
            } else {
                values[key] = value;
            }
        }
        zor::api::PropertiesImpl properties;
        properties.values = values;
        CapturingRecorder recorder;
        RecordingQuantHandler app;
        // A new sink for each case, in place before the facade is built, keeps the counts below to
        // this case's lines.
        CaptureLogSink log;
        std::string built;
        std::string failure;
        try {
            BusinessFacade facade(properties, &recorder, &app, 3);
            // The explicit length takes exactly four bytes, padding included, without relying on a
            // terminator. The copy is needed because the facade is gone once the try block ends.
            built.assign(facade.order_way(), 4);
            EXPECT_NE(facade.session_facade(), nullptr);
            EXPECT_EQ(facade.proxy_client()->GetInstanceId(), 3);
            EXPECT_EQ(facade.proxy_client()->GetVersionWaitingTime(), c.waiting);
        } catch (const std::runtime_error& e) {
            // The exception carries the same general text for every refusal; the particular reason
            // is found only in the log. An empty string here means that construction succeeded.
            failure = e.what();
        }
        // Labels a failed check with the row's changes, for example "order_way=
        // client_feature_code= " when both were removed.
        std::string what;
        for (const auto& [k, v] : c.changes) what += k + "=" + v + " ";
        size_t errors = 0;
        size_t warnings = 0;
        // Level and whole text must both match, so a changed range or default in a message fails
        // the row.
        for (const auto& l : log.Lines()) {
            if (c.error != nullptr && l.level == LogLevel::kError && l.text == c.error) ++errors;
            if (c.warning != nullptr && l.level == LogLevel::kWarning && l.text == c.warning) {
                ++warnings;
            }
        }
        if (c.error == nullptr) {
            EXPECT_EQ(failure, "") << what;
            EXPECT_EQ(built, c.order_way) << what;
            EXPECT_NE(log.All().find("BusinessFacade construct success. "), std::string::npos);
        } else {
            EXPECT_EQ(failure, "BusinessFacade construct fail. ") << what;
            EXPECT_EQ(errors, 1u) << what << log.All();
        }
        // Checked for built and refused rows alike: multi_channel_flag=256 gives both a warning
        // and an error, while send_thread_cpu=99999999999 gives only the warning.
        EXPECT_EQ(warnings, c.warning != nullptr ? 1u : 0u) << what << log.All();
    }
}

// The send thread's CPU is kept in 8 bits: on a machine of 512 CPUs, 300 leaves the thread
// unpinned, with a warning, instead of pinning CPU 44; 254 is taken.
TEST(BusinessFacade, ASendThreadCpuBeyondEightBitsIsRefused) {
    // The hook is shared by the whole process, so it is saved here and put back at the end for
    // later tests.
    long (*const machine)() = zor::api::PropertiesImpl::cpu_count;
    // With 512 CPUs, number 300 exists on the machine, so only the 8-bit limit can refuse it.
    zor::api::PropertiesImpl::cpu_count = [] { return 512L; };
    // 255 is what send_thread_cpu() gives for an unpinned thread, which leaves 254 as the highest
    // CPU that can be pinned.
    for (const auto& [cpu, taken] : {std::pair<const char*, int>{"300", 255}, {"254", 254}}) {
        zor::api::PropertiesImpl properties;
        properties.values = kGood;
        properties.SetValue("send_thread_cpu", cpu);
        CapturingRecorder recorder;
        RecordingQuantHandler app;
        CaptureLogSink log;
        BusinessFacade facade(properties, &recorder, &app, 3);
        EXPECT_EQ(facade.proxy_client()->send_thread_cpu(), taken) << cpu;
        // The text for 300 is searched in both rounds. With 300 it must be found and taken is 255,
        // so both sides are true; with 254 both must be false.
        EXPECT_EQ(log.All().find("send_thread_cpu=300 is not a CPU of this machine (0 to 254): "
                                 "the thread runs unpinned.") != std::string::npos,
                  taken == 255)
            << log.All();
    }
    zor::api::PropertiesImpl::cpu_count = machine;
}

}  // namespace business_facade_test
}  // namespace zor_test
