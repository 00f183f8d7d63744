// Settings a user gets wrong, each process on its own: a bad value costs only its own key, never
// its neighbours, a log's name or a whole service, and a login with out-of-range tries ends.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/core/context/context_rig.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace bad_settings_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The names of the files in `dir`.
std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The one file in `dir`, named <stem>_YYYY-MM-DD.log, read; "" (with a failure) otherwise.
std::string DatedLog(const std::string& dir, const std::string& stem) {
    const std::vector<std::string> names = FileNames(dir);
    const std::regex dated(stem + "_[0-9]{4}-[0-9]{2}-[0-9]{2}\\.log");
    if (names.size() != 1 || !std::regex_match(names[0], dated)) {
        ADD_FAILURE() << dir << " holds " << ::testing::PrintToString(names) << ", not one " << stem
                      << " file";
        return "";
    }
    return ReadFile(dir + "/" + names[0]);
}

// A latency file size that is no number costs that size only: the log directories named
// (still to be made, so ending in '/') are made and their files get their usual names, and the
// service starts. (A log_level that is no number is refused: misuse_test.cc.)
TEST(BadSettings, ABadValueCostsOnlyItsKey) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(Overlay(ConstructibleSettings(), {{"is_enable_latency", "1"},
                                                           {"2_latency_max_file_size", "abc"}}));
        const std::string c = library.dir().File("c/");
        const std::string i = library.dir().File("i/");
        const std::string o = library.dir().File("o/");
        zz::ZORProperties p;
        p.SetValue("common_log_path", c.c_str());
        p.SetValue("indicator_log_path", i.c_str());
        p.SetValue("io_log_path", o.c_str());
        ASSERT_EQ(zz::ZORZovuvORI::Init(&p), 0);
        {
            RecordingQuantHandler app;
            zz::ZORProperties own;
            zz::ZORZovuvORI api(&app, &own);
            EXPECT_NE(api.GetInstanceId(), 0);
        }
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
        const std::string log = DatedLog(c, "zovuv_ori_common_log");
        EXPECT_TRUE(Has(log,
                        "Init properties or Xml has illegal parameter! what: "
                        "2_latency_max_file_size=abc is not a decimal number in its range 128 to "
                        "1073741824: its default 10000000 applies."))
            << log;
        EXPECT_TRUE(Has(log, "is_enable_latency: 1"));
        EXPECT_TRUE(Has(log, "Start Latency Service Success.")) << log;
        EXPECT_FALSE(Has(log, "Failed To Enable Latency Service.")) << log;
        DatedLog(i, "zovuv_ori_indicator_log");
        DatedLog(o, "zovuv_ori_io_log");
    });
}

// A key the file gives twice keeps its first value, and the repeat is named. A gateway user
// without a password is warned of at construction.
TEST(BadSettings, ARepeatedKeyAndAMissingPasswordAreNamed) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(Overlay(ConstructibleSettings(), {{"order_way", "7"}}));
        // Overlay replaces: write the repeat by hand.
        std::string text = ReadFile(library.dir().File("zor_zovuv_ori.xml"));
        text.insert(text.find("</zovuv_ori>"), "  <order_way>8</order_way>\n");
        library.dir().Write("zor_zovuv_ori.xml", text);
        zz::ZORProperties p;
        ASSERT_EQ(zz::ZORZovuvORI::Init(&p), 0);
        {
            RecordingQuantHandler app;
            zz::ZORProperties own;
            zz::ZORZovuvORI api(&app, &own);
            EXPECT_NE(api.GetInstanceId(), 0);
        }
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
        const std::string log = ReadLogFile(library.dir(), "common");
        EXPECT_TRUE(Has(log, "File " + library.dir().File("zor_zovuv_ori.xml") +
                                 " gives order_way more than once: the first value applies."))
            << log;
        EXPECT_TRUE(Has(log, "\"order_way\" : \"7\"")) << log;
        EXPECT_TRUE(Has(log,
                        "vob_user gw-user is set without vob_password: an empty password is "
                        "sent and the gateway will refuse the login."))
            << log;
    });
}

// Against a closed loopback port: tries out of range, or not a number beside a good interval,
// take the default of 5 tries and the interval given, so the login ends at once instead of
// trying for ever or for 5 x 5 s. Other out-of-range values are named.
TEST(BadSettings, OutOfRangeValuesFallBackAndTheLoginEnds) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(ConstructibleSettings());  // locations 127.0.0.1:9, closed
        zz::ZORProperties init;
        ASSERT_EQ(zz::ZORZovuvORI::Init(&init), 0);
        RecordingQuantHandler app;
        struct Row {
            Settings settings;
            std::string line;
            bool log_in;
        };
        const Row rows[] = {
            {{{"1_max_try_times", "-5"}, {"2_max_try_interval_milli", "1"}},
             "1_max_try_times=-5 is outside its range 1 to 1000: its default 5 applies.",
             true},
            {{{"1_max_try_times", "abc"}, {"2_max_try_interval_milli", "1"}},
             "1_max_try_times=abc is not a decimal number in its range 1 to 1000: its default 5 "
             "applies.",
             true},
            {{{"2_max_try_interval_milli", "-1"}},
             "2_max_try_interval_milli=-1 is outside its range 1 to 600000: its default 5000 "
             "applies.",
             false},
            {{{"5_heartbeat_interval_milli", "0"}},
             "5_heartbeat_interval_milli=0 is outside its range 100 to 3600000: its default 5000 "
             "applies.",
             false},
            {{{"3_connect_timeout_milli", "-1"}},
             "3_connect_timeout_milli=-1 is outside its range 1 to 600000",
             false},
            {{{"233_rx_ring_buffer_num", "-1"}},
             "233_rx_ring_buffer_num=-1 is outside its range 1 to 1048576",
             false},
            {{{"1_socket_recv_buffer_size", "-1"}},
             "1_socket_recv_buffer_size=-1 is outside its range 1 to 268435456",
             false},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.settings[0].first + "=" + row.settings[0].second);
            zz::ZORProperties own;
            Fill(own, row.settings);
            zz::ZORZovuvORI api(&app, &own);
            ASSERT_NE(api.GetInstanceId(), 0);
            if (row.log_in) {
                auto login = std::make_shared<std::promise<zz::ZORErrorCodeType>>();
                std::future<zz::ZORErrorCodeType> done = login->get_future();
                std::thread([&api, login] { login->set_value(LogIn(api)); }).detach();
                if (done.wait_for(Scaled(5s)) != std::future_status::ready) {
                    ADD_FAILURE() << "Login did not return";
                    std::fflush(stdout);
                    ::_exit(1);  // the login thread would keep this process for ever
                }
                EXPECT_NE(done.get(), 0);
            }
            const std::string log = ReadLogFile(library.dir(), "common");
            EXPECT_TRUE(Has(log, "Construct properties has illegal parameter! what: " + row.line))
                << log;
        }
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    });
}

// A second object with its own io_log_path and order_way: its order_way applies, its journal
// stays the process's (logsB/ is never made), and the common log says so once, naming the key,
// the value given and where the process's value came from; its "Construct parameter" line
// shows the process's path. An object given nothing of the kind, or the process's value, is
// not warned of.
TEST(BadSettings, AnObjectsLogPathIsTheProcesssAndSaidSo) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(ConstructibleSettings());
        const std::string logs = library.dir().File("logs/"), logs_b = library.dir().File("logsB/");
        zz::ZORProperties init;
        init.SetValue("io_log_path", logs.c_str());
        ASSERT_EQ(zz::ZORZovuvORI::Init(&init), 0);
        {
            RecordingQuantHandler app;
            zz::ZORProperties first;
            first.SetValue("io_log_path", logs.c_str());
            zz::ZORZovuvORI a(&app, &first);
            ASSERT_NE(a.GetInstanceId(), 0);
            zz::ZORProperties second;
            second.SetValue("io_log_path", logs_b.c_str());
            second.SetValue("order_way", "9");
            zz::ZORZovuvORI b(&app, &second);
            ASSERT_NE(b.GetInstanceId(), 0);
        }
        const std::string log = ReadLogFile(library.dir(), "common");
        const std::string warning = "Construct properties has io_log_path=\"" + logs_b +
                                    "\", which only Init reads: the object keeps the process's \"" +
                                    logs + "\", from Init's properties.";
        size_t warned = 0;
        for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
            ++warned;
        EXPECT_EQ(warned, 1u) << log;
        EXPECT_EQ(log.find("Construct properties has io_log_path=\"" + logs + "\""),
                  std::string::npos)
            << log;
        const size_t construct = log.rfind("Construct parameter. ");
        ASSERT_NE(construct, std::string::npos) << log;
        const std::string parameters = log.substr(construct, log.find('\n', construct) - construct);
        EXPECT_TRUE(Has(parameters, "\"order_way\" : \"9\"")) << parameters;
        EXPECT_TRUE(Has(parameters, "\"io_log_path\" : \"" + logs + "\"")) << parameters;
        EXPECT_FALSE(fs::exists(logs_b));
        EXPECT_EQ(FileNames(logs).size(), 1u) << "one journal file for both objects";
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    });
}

}  // namespace bad_settings_test
}  // namespace zor_test
