// Configuration: zor_zovuv_ori.xml read as written, laid over by the Init properties and then
// by each instance's own (but for the keys only Init reads), for the configuration keys only;
// the map printed for the logs with the gateway password masked.

#include "client/core/config/configuration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/property_tree/xml_parser.hpp>

#include "client/core/config/configuration_keys.h"
#include "client/core/config/xml_helper.h"
#include "client/core/log/client_log.h"
#include "client/core/util/paths.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "zor_zovuv_ori/zor_properties.h"

namespace configuration_test {

using testing::HasSubstr;
using testing::Not;
using zor::api::PropertiesImpl;
using zor::zovuv_ori::ApplyObjectProperties;
using zor::zovuv_ori::ConfigurationSource;
using zor::zovuv_ori::kConfigurationKeys;
using zor::zovuv_ori::LoadConfigurationFrom;
using zor::zovuv_ori::RenderMap;
using zor::zovuv_ori::RenderSettings;
using zor::zovuv_ori::ZORProperties;
using Values = std::map<std::string, std::string>;

// A zor_zovuv_ori.xml holding one element per entry, in `dir`.
std::string WriteXml(const zor_test::TempDir& dir,
                     const std::vector<std::pair<std::string, std::string>>& elements) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zovuv_ori>\n";
    for (const auto& [name, value] : elements) {
        text += "  <" + name + ">" + value + "</" + name + ">\n";
    }
    text += "</zovuv_ori>\n";
    return dir.Write("zor_zovuv_ori.xml", text);
}

// The common log is made once per process; a test that reads its own log lines or the
// warnings printed before it exists runs only while no other test in the process made it.
bool CommonLogMade() {
    return zor::api::LogAdmits(zor::api::kCommonLog, zor::api::LogLevel::kFatal);
}

// File, then Init properties, then the instance's properties: the last that has a key wins, and
// only the configuration keys are taken from any of them.
TEST(Configuration, LaterSourcesWinKeyByKeyForTheConfigurationKeysOnly) {
    struct Row {
        const char* key;
        const char* file;      // null: no element
        const char* init;      // null: not in the Init properties
        const char* ctor;      // null: not in the instance's properties
        const char* init_map;  // after Init; null: absent
        const char* instance_map;
    };
    const Row rows[] = {
        {"log_level", "5", nullptr, nullptr, "5", "5"},
        {"locations", "1.1.1.1:1", "127.0.0.1:9000", nullptr, "127.0.0.1:9000", "127.0.0.1:9000"},
        {"order_way", "f", "i", "c", "i", "c"},
        {"vob_user", nullptr, "init_user", nullptr, "init_user", "init_user"},
        {"group_id", nullptr, nullptr, "3", nullptr, "3"},
        {"1_max_try_times", "4", nullptr, "9", "4", "9"},
        // An empty property value still replaces the file's.
        {"send_thread_cpu", "2", "", nullptr, "", ""},
        {"not_a_key", "1", "2", "3", nullptr, nullptr},
        {"LOG_LEVEL", nullptr, "6", "6", nullptr, nullptr},
        // A key only Init reads stays the process's.
        {"io_log_path", "f/", "logs/", "logsB/", "logs/", "logs/"},
    };
    zor_test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> elements;
    ZORProperties init, ctor;
    for (const Row& row : rows) {
        if (row.file != nullptr) elements.emplace_back(row.key, row.file);
        if (row.init != nullptr) init.SetValue(row.key, row.init);
        if (row.ctor != nullptr) ctor.SetValue(row.key, row.ctor);
    }
    WriteXml(dir, elements);

    PropertiesImpl config;
    const ConfigurationSource source = LoadConfigurationFrom(dir.path(), init, config);
    EXPECT_TRUE(source.loaded);
    EXPECT_EQ(source.path, dir.path() + "/zor_zovuv_ori.xml");
    PropertiesImpl instance = config;
    ApplyObjectProperties(ctor, source, instance);

    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        for (const auto& [map, want] :
             {std::pair<const PropertiesImpl*, const char*>{&config, row.init_map},
              {&instance, row.instance_map}}) {
            auto it = map->values.find(row.key);
            if (want == nullptr) {
                EXPECT_EQ(it, map->values.end());
            } else {
                ASSERT_NE(it, map->values.end());
                EXPECT_EQ(it->second, want);
            }
        }
    }
    // The instance's properties change nothing for the next instance.
    EXPECT_EQ(config.values.at("order_way"), "i");
}

// A constructor's property of a key only Init reads keeps the process's value, and a value
// other than the process's is named once, with where the process's came from: Init's
// properties, the file, or the default (an empty value standing for the default on either
// side).
TEST(Configuration, AConstructorsKeyOnlyInitReadsIsNamedWithWhereTheProcessValueCameFrom) {
    struct Row {
        const char* key;
        const char* file;  // null: no element
        const char* init;  // null: not in the Init properties
        const char* ctor;
        const char* kept;  // the process's value, named in the warning; null: no warning
        const char* origin;
    };
    zor_test::TempDir dir;
    const std::string file = "from " + dir.path() + "/zor_zovuv_ori.xml";
    const Row rows[] = {
        {"io_log_path", "f/", "logs/", "logsB/", "logs/", "from Init's properties"},
        {"common_log_path", "c/", nullptr, "d/", "c/", file.c_str()},
        {"log_level", nullptr, nullptr, "5", "4", "its default"},
        {"encrypt_schema", nullptr, "", "1", "0", "from Init's properties"},
        {"1_latency_backup_dir", "b", nullptr, "", "b", file.c_str()},
        {"2_latency_max_file_size", nullptr, "4096", "8192", "4096", "from Init's properties"},
        // The process's value again, or the default both ways: nothing to say.
        {"indicator_log_path", "i/", nullptr, "i/", nullptr, nullptr},
        {"is_enable_latency", nullptr, nullptr, "", nullptr, nullptr},
    };
    std::vector<std::pair<std::string, std::string>> elements;
    ZORProperties init, ctor;
    for (const Row& row : rows) {
        if (row.file != nullptr) elements.emplace_back(row.key, row.file);
        if (row.init != nullptr) init.SetValue(row.key, row.init);
        ctor.SetValue(row.key, row.ctor);
    }
    ctor.SetValue("order_way", "9");
    WriteXml(dir, elements);
    PropertiesImpl config;
    const ConfigurationSource source = LoadConfigurationFrom(dir.path(), init, config);
    PropertiesImpl instance = config;
    const std::vector<std::string> warnings = ApplyObjectProperties(ctor, source, instance);

    size_t named = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const auto process = config.values.find(row.key);
        const auto object = instance.values.find(row.key);
        EXPECT_EQ(object == instance.values.end(), process == config.values.end());
        if (object != instance.values.end()) EXPECT_EQ(object->second, process->second);
        const std::string head = std::string("Construct properties has ") + row.key + "=";
        size_t seen = 0;
        for (const std::string& w : warnings) {
            if (w.compare(0, head.size(), head) != 0) continue;
            ++seen;
            EXPECT_EQ(w, head + "\"" + row.ctor +
                             "\", which only Init reads: the object keeps the process's \"" +
                             (row.kept ? row.kept : "") + "\", " + (row.origin ? row.origin : "") +
                             ".");
        }
        EXPECT_EQ(seen, row.kept != nullptr ? 1u : 0u);
        named += seen;
    }
    EXPECT_EQ(named, warnings.size()) << ::testing::PrintToString(warnings);
    EXPECT_EQ(instance.values.at("order_way"), "9") << "the object's own keys apply";
}

TEST(Configuration, EveryKeyIsReadFromItsElementAndTextIsKeptAsWritten) {
    zor_test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> elements;
    for (const auto& key : kConfigurationKeys) {
        elements.emplace_back(key.name, std::string("v_") + key.name);
    }
    elements.emplace_back("unknown_element", "x");
    WriteXml(dir, elements);
    PropertiesImpl config;
    ZORProperties none;
    ASSERT_TRUE(LoadConfigurationFrom(dir.path(), none, config).loaded);
    ASSERT_EQ(config.values.size(), kConfigurationKeys.size());
    for (const auto& key : kConfigurationKeys) {
        EXPECT_EQ(config.values[key.name], std::string("v_") + key.name);
    }

    // Blanks and line ends stay; entities are decoded; an empty element stores an empty value,
    // which the readers take as absent.
    WriteXml(dir, {{"log_level", " 5 "},
                   {"locations", "\n  127.0.0.1:1 \n"},
                   {"order_way", "a&amp;b"},
                   {"vob_user", ""},
                   {"55_collect_interval_milli", "100"}});
    config.SetValue("stale", "from the last load");
    ASSERT_TRUE(LoadConfigurationFrom(dir.path(), none, config).loaded);
    EXPECT_EQ(config.values, (Values{{"log_level", " 5 "},
                                     {"locations", "\n  127.0.0.1:1 \n"},
                                     {"order_way", "a&b"},
                                     {"vob_user", ""},
                                     {"55_collect_interval_milli", "100"}}));
    EXPECT_EQ(config.GetByte("log_level", 4), 5);
    EXPECT_EQ(config.GetString("vob_user", "anonymous"), "anonymous");
    EXPECT_EQ(config.GetInt("55_collect_interval_milli", 3000), 100);

    dir.Write("zor_zovuv_ori.xml",
              "<zovuv_ori><log_level/><is_enable_io_log>0</is_enable_io_log>"
              "</zovuv_ori>");
    ASSERT_TRUE(LoadConfigurationFrom(dir.path(), none, config).loaded);
    EXPECT_EQ(config.values, (Values{{"log_level", ""}, {"is_enable_io_log", "0"}}));
    EXPECT_EQ(config.GetByte("log_level", 4), 4);
}

TEST(Configuration, AMissingFileLeavesThePropertiesAndAMalformedOneSaysWhy) {
    zor_test::TempDir dir;
    ZORProperties init;
    init.SetValue("log_level", "3");
    PropertiesImpl config;
    config.SetValue("stale", "x");
    ConfigurationSource source = LoadConfigurationFrom(dir.path(), init, config);
    EXPECT_FALSE(source.loaded);
    EXPECT_EQ(config.values, (Values{{"log_level", "3"}}));

    // An unknown directory looks nowhere, and a directory of that name is no file either.
    EXPECT_FALSE(LoadConfigurationFrom("", init, config).loaded);
    ASSERT_EQ(::mkdir(dir.File("zor_zovuv_ori.xml").c_str(), 0700), 0);
    EXPECT_FALSE(LoadConfigurationFrom(dir.path(), init, config).loaded);
    ASSERT_EQ(::rmdir(dir.File("zor_zovuv_ori.xml").c_str()), 0);

    // Without any element a file is no XML document: empty, blanks, or a comment alone.
    for (const char* bad : {"<zovuv_ori><log_level>5</zovuv_ori>", "<zovuv_ori><log_level>5",
                            "<zovuv_ori><1a>5</1a></zovuv_ori><", "\x01not xml at all <", "",
                            " \t ", "<!-- <zovuv_ori/> -->"}) {
        SCOPED_TRACE(bad);
        dir.Write("zor_zovuv_ori.xml", bad);
        source = LoadConfigurationFrom(dir.path(), init, config);
        EXPECT_FALSE(source.loaded);
        EXPECT_NE(source.parse_error.find(" at line 1"), std::string::npos) << source.parse_error;
    }
    // The line is the one the file ends on.
    dir.Write("zor_zovuv_ori.xml", "\n  \n\t");
    source = LoadConfigurationFrom(dir.path(), init, config);
    EXPECT_FALSE(source.loaded);
    EXPECT_EQ(source.parse_error, "no element: the document ends at line 3");
}

// The file is only read: a configuration deployed read-only is still loaded.
TEST(Configuration, AReadOnlyFileLoads) {
    zor_test::TempDir dir;
    const std::string path = WriteXml(dir, {{"log_level", "2"}});
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    PropertiesImpl config;
    ZORProperties none;
    EXPECT_TRUE(LoadConfigurationFrom(dir.path(), none, config).loaded);
    EXPECT_EQ(config.values, (Values{{"log_level", "2"}}));
}

TEST(Configuration, TheFileIsLookedForBesideTheModule) {
    PropertiesImpl config;
    ZORProperties none;
    const ConfigurationSource source = zor::zovuv_ori::LoadConfiguration(none, config);
    EXPECT_EQ(source.path, zor::api::GetModuleDir() + "/zor_zovuv_ori.xml");
    EXPECT_FALSE(zor::api::GetModuleDir().empty());
}

// The loader's log lines, in a child: the common log is process-wide.
TEST(Configuration, XmlHelperLogsWhereItLooksAndWhy) {
    if (CommonLogMade()) GTEST_SKIP() << "the common log was made by another test";
    zor_test::TempDir logs, dir;
    const std::string xml = WriteXml(dir, {{"log_level", "1"}});
    const std::string unreadable = dir.Write("unreadable.xml", "<zovuv_ori/>");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const bool root = ::geteuid() == 0;
    const zor_test::ChildResult child = zor_test::RunInChild([&] {
        if (!zor::api::InitTxtFileLog(logs.File("common.log"), 6, "test", false)) return 1;
        zor::api::XMLHelper helper;
        if (helper.Init(dir.path() + "/missing.xml")) return 2;
        if (!helper.Init(dir.path() + "/./sub/../zor_zovuv_ori.xml")) return 3;
        if (helper.Get("zovuv_ori.log_level").value_or("") != "1") return 4;
        if (helper.Get("zovuv_ori.absent").has_value()) return 5;
        if (!root && helper.Init(unreadable)) return 6;
        return 0;
    });
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    const std::string log = zor_test::ReadFile(logs.File("common.log"));
    EXPECT_THAT(log, HasSubstr("File " + dir.path() + "/missing.xml not exist."));
    EXPECT_THAT(log, HasSubstr("Load file from " + xml + "\n"));
    if (!root) {
        EXPECT_THAT(log,
                    HasSubstr("Load file " + unreadable + " Failure. what: Open file Failure"));
    }
}

// A gateway password in a file others may read is warned of, without the password.
TEST(Configuration, APasswordInAFileOthersMayReadIsWarnedOf) {
    if (CommonLogMade()) GTEST_SKIP() << "the common log was made by another test";
    struct Row {
        const char* password;
        mode_t mode;
        bool exposed;
    };
    const Row rows[] = {
        {"S3cret!", 0644, true},  {"S3cret!", 0640, true}, {"S3cret!", 0600, false},
        {"S3cret!", 0400, false}, {"", 0644, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + " \"" + row.password + "\"");
        zor_test::TempDir dir;
        const std::string path = WriteXml(dir, {{"vob_password", row.password}});
        ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
        PropertiesImpl config;
        ZORProperties none;
        zor_test::StdoutCapture out;
        const ConfigurationSource source = LoadConfigurationFrom(dir.path(), none, config);
        const std::string printed = out.Finish();
        EXPECT_EQ(source.password_exposed, row.exposed);
        EXPECT_EQ(config.values.at("vob_password"), row.password);
        if (row.exposed) {
            EXPECT_THAT(printed, HasSubstr("File " + path + " holds vob_password"));
            EXPECT_THAT(printed, Not(HasSubstr(row.password)));
        } else {
            EXPECT_EQ(printed, "");
        }
    }
}

TEST(Configuration, MapsRenderForTheLogWithThePasswordMasked) {
    EXPECT_EQ(RenderMap({}), "{}");
    EXPECT_EQ(RenderMap({{"a", "1"}}), "{ \"a\" : \"1\"}");
    EXPECT_EQ(RenderMap({{"b", "2"}, {"a", "1"}}), "{ \"a\" : \"1\", \"b\" : \"2\"}");

    PropertiesImpl config;
    config.SetValue("vob_user", "u");
    EXPECT_EQ(RenderSettings(config), "{ \"vob_user\" : \"u\"}");
    config.SetValue("vob_password", "S3cret!");
    EXPECT_EQ(RenderSettings(config), "{ \"vob_password\" : \"******\", \"vob_user\" : \"u\"}");
    EXPECT_EQ(config.values.at("vob_password"), "S3cret!");
    config.SetValue("vob_password", "");
    EXPECT_THAT(RenderSettings(config), HasSubstr("\"vob_password\" : \"******\""));
}

}  // namespace configuration_test
