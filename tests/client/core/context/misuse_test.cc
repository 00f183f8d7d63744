// Settings and values an application should not give, but may: each is refused by name and
// nothing else fails. (The lifecycle operations called from inside callbacks are in
// callback_lifecycle_concurrency_test.cc, which ThreadSanitizer runs too.)

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/child.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"


namespace zor_test {
namespace misuse_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;
using Clock = std::chrono::steady_clock;

// ---- Settings that cannot serve -------------------------------------------------------------

std::string ReadAll(const TempDir& dir) { return ReadLogFile(dir, "common"); }

// zor_zovuv_ori.xml as written, the Init properties (the log paths always), what Init answers,
// and a text its output (before the log exists) or the common log must hold.
struct FileRow {
    const char* name;
    const char* xml;  // null: a directory stands where the file would be
    Settings init;
    int32_t code;
    std::string out;  // on standard output, with <file> standing for the file's path
    std::string log;  // in the common log, likewise
};

std::string WithPath(std::string text, const std::string& path) {
    const std::string tag = "<file>";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag)) {
        text.replace(at, tag.size(), path);
    }
    return text;
}

TEST(Misuse, SettingsFilesThatDoNotParseFailInitByName) {
    const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string truncated = kHead + "<zovuv_ori>\n  <order_way>5</order_way>\n"
                                          "  <log_level>4</log_le\n</zovuv_ori>\n";
    const std::string mismatched =
        kHead + "<zovuv_ori>\n  <log_level>4</zovuv_ori>\n  <order_way>5</order_way>\n";
    const std::string declared_only = kHead + "<!-- zovuv_ori -->\n";
    const std::string parse_failure = "Load file <file> Failure. what: ";
    const FileRow rows[] = {
        {"truncated element", truncated.c_str(), {}, ZORErrorCode::kOpenFileFail,
         parse_failure, ""},
        {"mismatched tags", mismatched.c_str(), {}, ZORErrorCode::kOpenFileFail,
         parse_failure, ""},
        {"not XML", "\x01\x02\xff\xfe binary", {}, ZORErrorCode::kOpenFileFail, parse_failure,
         ""},
        // No element at all is no XML document either.
        {"empty", "", {}, ZORErrorCode::kOpenFileFail, parse_failure + "no element", ""},
        {"only blanks", " \n\t\n  ", {}, ZORErrorCode::kOpenFileFail, parse_failure + "no element",
         ""},
        {"a declaration and a comment", declared_only.c_str(), {},
         ZORErrorCode::kOpenFileFail, parse_failure + "no element", ""},
        {"unreadable", nullptr, {}, 0, "",
         "Load file <file> Failure. File not exist or open file failure. "},
        {"wrongly rooted", "<settings>\n  <encrypt_schema>7</encrypt_schema>\n</settings>\n",
         {}, 0, "",
         "File <file> has no root element zovuv_ori (found <settings>): none of its settings "
         "apply."},
        {"encrypt_schema not a number in the file",
         "<zovuv_ori><encrypt_schema>abc</encrypt_schema></zovuv_ori>", {},
         ZORErrorCode::kEncryptSchemaError, "",
         "Load zor_zovuv_ori.xml error! encrypt_schema expect 0 or 1, but get abc"},
        {"encrypt_schema not a number in the properties", "<zovuv_ori/>",
         {{"encrypt_schema", "x1"}}, ZORErrorCode::kEncryptSchemaError, "",
         "Load zor_zovuv_ori.xml error! encrypt_schema expect 0 or 1, but get x1"},
        // A number followed by other text is not its leading digits: passwords stay encrypted.
        {"encrypt_schema in hexadecimal", "<zovuv_ori><encrypt_schema>0x1</encrypt_schema></zovuv_ori>",
         {}, ZORErrorCode::kEncryptSchemaError, "",
         "Init properties or Xml has illegal parameter! what: encrypt_schema=0x1 is not a decimal "
         "number in its range 0 to 1: refused."},
        {"a ranged key with a unit", "<zovuv_ori><2_latency_max_file_size>4096s</2_latency_max_file_size></zovuv_ori>",
         {}, 0, "",
         "2_latency_max_file_size=4096s is not a decimal number in its range 128 to 1073741824: "
         "its default 10000000 applies."},
        {"surrounding blanks", "<zovuv_ori><encrypt_schema> 0\n</encrypt_schema></zovuv_ori>",
         {{"log_level", " 5 "}}, 0, "", "log_level: 5, "},
        // Refused before the common log exists: the warning on standard output.
        {"log_level past its range", "<zovuv_ori/>", {{"log_level", "9"}},
         ZORErrorCode::kLogLevelError,
         "Init properties or Xml has illegal parameter! what: log_level=9 is outside its range 0 "
         "to 6: refused.",
         ""},
        {"log_level a word", "<zovuv_ori><log_level>debug</log_level></zovuv_ori>", {},
         ZORErrorCode::kLogLevelError,
         "Init properties or Xml has illegal parameter! what: log_level=debug is not a decimal "
         "number in its range 0 to 6: refused.",
         ""},
    };
    for (const FileRow& row : rows) {
        SCOPED_TRACE(row.name);
        const int parts = PartsSoFar();
        const ChildResult r = RunInChild([&] {
            LibraryDir library;
            const std::string path = library.dir().File("zor_zovuv_ori.xml");
            if (row.xml != nullptr) {
                library.dir().Write("zor_zovuv_ori.xml", row.xml);
            } else {
                std::filesystem::create_directory(path);
            }
            zz::ZORProperties p;
            Fill(p, library.LogSettings());
            Fill(p, row.init);
            EXPECT_EQ(zz::ZORZovuvORI::Init(&p), row.code);
            std::fflush(stdout);
            if (!row.log.empty()) {
                const std::string log = ReadAll(library.dir());
                EXPECT_NE(log.find(WithPath(row.log, path)), std::string::npos) << log;
            }
            if (row.code != 0) {
                // Nothing was started: Init may be called again, with a file that serves.
                library.WriteXml({});
                zz::ZORProperties again;
                EXPECT_EQ(zz::ZORZovuvORI::Init(&again), 0);
            }
            EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
            return FailedSince(parts) ? 1 : 0;
        });
        EXPECT_EQ(r.exit_code, 0) << "child output:\n" << r.out << r.err;
        if (!row.out.empty() && row.code == ZORErrorCode::kOpenFileFail) {
            const std::string path = r.out.substr(r.out.find("Load file ") + 10);
            EXPECT_NE(r.out.find(WithPath(row.out, path.substr(0, path.find(' ')))),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find(" at line "), std::string::npos) << r.out;
        } else if (!row.out.empty()) {
            EXPECT_NE(r.out.find(row.out), std::string::npos) << r.out;
        }
    }
}

// Bad values given to one object: construction warns with the key and the value and goes on;
// a CPU the machine does not have leaves the thread unpinned; an unusable location fails the
// login at once with kInvalidLocation.
TEST(Misuse, BadValuesOfOneObjectAreNamed) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(ConstructibleSettings());
        zz::ZORProperties init;
        ASSERT_EQ(zz::ZORZovuvORI::Init(&init), 0);
        RecordingQuantHandler app;
        struct Row {
            Settings settings;
            std::string line;  // the common log's line about it
            int32_t login;     // what a login answers (1: not tried)
        };
        const Row rows[] = {
            {{{"55_collect_interval_milli", "abc"}},
             "Construct properties has illegal parameter! what: 55_collect_interval_milli=abc is "
             "not a decimal number",
             1},
            {{{"1_history_msg_pool_num", "99999999999"}},
             "Construct properties has illegal parameter! what: 1_history_msg_pool_num="
             "99999999999 is outside its range 1 to 64",
             1},
            {{{"recevie_thread_cpu", "999"}},
             "recevie_thread_cpu=999 is not a CPU of this machine", 1},
            {{{"send_thread_cpu", "256"}}, "send_thread_cpu=256 is not a CPU of this machine", 1},
            {{{"1_rudp_copy_thread_cpu", "4096"}},
             "1_rudp_copy_thread_cpu=4096 is not a CPU of this machine", 1},
            {{{"2_rudp_ack_thread_cpu", "first"}},
             "Construct properties has illegal parameter! what: 2_rudp_ack_thread_cpu=first is "
             "not a decimal number",
             1},
            {{{"locations", "127.0.0.1:70000"}}, "Invalid location [127.0.0.1:70000]",
             ZORErrorCode::kInvalidLocation},
            {{{"locations", "127.0.0.1:0"}}, "Invalid location [127.0.0.1:0]",
             ZORErrorCode::kInvalidLocation},
            {{{"locations", "not-an-address:abc"}}, "Invalid location [not-an-address:abc]",
             ZORErrorCode::kInvalidLocation},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.settings[0].first + "=" + row.settings[0].second);
            zz::ZORProperties own;
            Fill(own, row.settings);
            zz::ZORZovuvORI api(&app, &own);
            ASSERT_NE(api.GetInstanceId(), 0);
            if (row.login != 1) {
                const auto start = Clock::now();
                EXPECT_EQ(LogIn(api), row.login);
                EXPECT_LT(Clock::now() - start, Scaled(1s)) << "tried instead of refused";
            }
            const std::string log = ReadAll(library.dir());
            EXPECT_NE(log.find(row.line), std::string::npos) << log;
        }
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    });
}

}  // namespace misuse_test
}  // namespace zor_test
