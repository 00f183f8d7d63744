// latency_report: turns the .lat latency files of the client library into percentile tables.
#include <unistd.h>

#include <boost/program_options.hpp>
#include <boost/regex.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/latency_report/housekeeping.h"
#include "tools/latency_report/indicators.h"
#include "tools/latency_report/report_data.h"
#include "tools/latency_report/table.h"

namespace po = boost::program_options;
namespace fs = std::filesystem;
using namespace latency_report;

namespace {

// The option help describes the two line forms LoadIndicatorConfig reads: a rule and a
// "Percentage" line.
constexpr const char* kIndicatorConfigHelp =
    "指标计算规则配置文件, 配置文件每行为一个计算规则，每一行的格式为 \n"
    "  \"指标名称1=采样点名1-采样点名2\" \n"
    "  \"指标名称2=采样点名3-采样点名4\" \n"
    "  \"可通过以下属性配置百分数输出\" \n"
    "  \"Percentage= 50 70 80 90 95 99\" \n";

constexpr const char* kRuleInputError =
    "Error: invalid indicator rule input, a valid format is \"indicator_name = timepoint_name_1 "
    "- timepoint_name_2 , ...\"\n";

// Writes the text as it is, so a percent sign in a path or point name is not taken as a format.
void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void PrintDescription(const po::options_description& desc) {
    // The description goes out through std::cout, the rest through stdout; flushing first keeps
    // earlier text ahead of it.
    std::fflush(stdout);
    std::cout << desc << std::endl;
}

std::string TimePointList() {
    std::string names;
    // g_time_points is an ordered set, so the names are listed sorted and without duplicates.
    for (const std::string& name : g_time_points) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

void PrintBanner() {
    std::string line(57, '=');
    Print(line + "\nvalid timepoints: \n    " + TimePointList() + "\n" + line + "\n");
}

// Points compared as the records were stored: upper case with ignore-case.
void NormalisePoints(std::vector<Rule>* rules) {
    if (!g_ignore_case) return;
    // The rule name is left alone, so the table shows it as the user wrote it.
    for (Rule& rule : *rules) {
        rule.point1 = ToUpperAscii(rule.point1);
        rule.point2 = ToUpperAscii(rule.point2);
    }
}

// The error for the first rule naming a point no file holds, or "" when every point is known.
std::string UnknownPointError(const std::vector<Rule>& rules) {
    // Rules must have gone through NormalisePoints first: with ignore-case the known names are
    // held in upper case, and "recv" would not be found.
    for (const Rule& rule : rules) {
        for (const std::string* point : {&rule.point1, &rule.point2}) {
            if (g_time_points.count(*point) == 0) {
                return "Error: unknown time point " + *point + " in indicator " + rule.name +
                       ", valid timepoints: " + TimePointList();
            }
        }
    }
    return "";
}

std::optional<std::string> NeedLogin() {
    std::optional<std::string> login = EffectiveLogin();
    if (!login) Print("cannot determine login name\n");
    return login;
}

// Carries out backup, clear or both on the data under /dev/shm and returns the exit code. The
// directory name is used only behind the login prefix here, unlike the report path in Run, which
// first tries it as given.
int Housekeeping(const po::variables_map& vm, const po::options_description& desc,
                 const std::string& dir_name) {
    std::string backup;
    bool do_backup = vm.count("backup-latency-data") > 0;
    if (do_backup) {
        // Checked before the login and data are looked up, so a blank backup path ends the run
        // with nothing copied or removed.
        backup = TrimLine(vm["backup-latency-data"].as<std::string>());
        if (backup.empty()) {
            Print("backup-latency-data 格式非法 \n");
            return 1;
        }
    }
    std::optional<std::string> login = NeedLogin();
    if (!login) return 1;
    std::optional<std::string> data_path = ShmDataPath(*login, dir_name);
    if (!data_path) {
        Print("latency-data-dir 格式非法 \n");
        PrintDescription(desc);
        return 1;
    }
    std::string error;
    if (do_backup && !CopyTree(*data_path, backup, &error)) {
        // The data stays: a clear asked for with the backup is not carried out.
        Print("backup failed, " + backup + "\n");
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // Reached only when no backup was asked for or the copy succeeded, so both options together
    // act as a move. Data that is already missing counts as cleared.
    if (vm.count("clear") && !RemoveTree(*data_path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Rule passes: one table for configured rules, or prompt after prompt until end of input.
int Indicators(std::vector<Rule> configured, const std::string& config_path) {
    // Has to precede the check below, which compares against the names as stored. With no
    // configured rules both steps do nothing.
    NormalisePoints(&configured);
    if (std::string error = UnknownPointError(configured); !error.empty()) {
        Print(error + ", file " + config_path + "\n");
        return 1;
    }
    std::vector<uint64_t> samples;
    // A request gives at most one sample per rule, so this capacity is enough for every rule and
    // pass.
    samples.reserve(g_records.size());
    for (;;) {
        PrintBanner();
        // A fresh copy on each pass: in prompt mode it starts empty, so rules typed earlier do not
        // pile up.
        std::vector<Rule> rules = configured;
        // A configuration file holding just a "Percentage" line also leads to the prompt, and its
        // percentages then apply to the typed rules.
        if (!configured.empty()) {
            Print("\n");
        } else {
            Print(
                "\nindicator calculate rule format: \n"
                "   \" indicator_name = timepoint_name_1 - timepoint_name_2 , ... \"\n\n"
                "please input the indicator calculate rules:  ");
            // The prompt ends without a newline and could otherwise stay in the buffer while the
            // program waits for input.
            std::fflush(stdout);
            std::string line;
            // End of input is the normal way out of the prompt, so it returns 0 even after
            // rejected lines.
            if (!std::getline(std::cin, line)) {
                Print("\n");
                return 0;
            }
            line = TrimLine(line);
            if (line.empty()) continue;
            if (!ParseTypedRules(line, &rules)) {
                Print(kRuleInputError);
                continue;
            }
            NormalisePoints(&rules);
            // A typing mistake costs only this line: the loop goes back to the banner and asks
            // again, whereas the same mistake in a configuration file ends the run with 1.
            if (std::string error = UnknownPointError(rules); !error.empty()) {
                Print(error + "\n");
                continue;
            }
        }

        Table table;
        table.AddRow(HeaderRow());
        std::string left_out_lines;
        for (const Rule& rule : rules) {
            LeftOut left_out;
            std::optional<std::vector<std::string>> row = IndicatorRow(rule, &samples, &left_out);
            // Collected before the row is checked, so a rule whose requests were all left out
            // still gets its explanation under the table.
            if (std::string line = LeftOutLine(rule, left_out); !line.empty()) {
                left_out_lines += line + "\n";
            }
            if (!row) {
                // Printed at once and therefore above the table, which goes on with the other
                // rules.
                Print("\nError: no valid data\n\n");
                continue;
            }
            table.AddRow(std::move(*row));
        }
        // Render is told whether stdout is a terminal, so it can tell a screen from a file or
        // pipe.
        Print(table.Render(::isatty(STDOUT_FILENO) == 1) + "\n" + left_out_lines + "\n");
        std::fflush(stdout);
        if (!configured.empty()) return 0;
    }
}

int Run(int argc, char** argv) {
    // The report state is global, so it is reset before the options and the files fill it.
    InitReportGlobals();
    po::options_description desc("Allowed options", 240);
    // clang-format off
    desc.add_options()
        ("help,h", "显示帮助信息")
        ("latency-data-dir", po::value<std::string>()->default_value("latency_data"),
         "时延采样数据文件的保存路径，工具会递归处理目录下所有以.lat结尾的文件, 默认路径 "
         "/dev/shm/${USER}_latency_data")
        ("backup-latency-data", po::value<std::string>(), "备份时延采样数据，参数为备份路径")
        ("exe-name", po::value<std::string>(),
         "指定可执行文件名称的正则表达式，对于匹配的采样数据计算时延")
        ("ignore-case,i", "忽略大小写")
        ("clear", "清理时延采样数据")
        ("outputus", "时延结果输出为微秒(保留两位小数)")
        ("print-detail", "输出每一条打点记录详细数据")
        ("indicator-config", po::value<std::string>(), kIndicatorConfigHelp);
    // clang-format on

    po::variables_map vm;
    bool parse_error = false;
    try {
        // An empty positional description makes any positional argument an error.
        po::positional_options_description no_positional;
        po::store(po::command_line_parser(argc, argv).options(desc).positional(no_positional).run(),
                  vm);
        po::notify(vm);
    } catch (const std::exception&) {
        parse_error = true;
    }
    if (parse_error || vm.count("help") || !vm.count("latency-data-dir")) {
        PrintDescription(desc);
        // Help that was asked for is a success and gives 0; the same text after bad options gives
        // 1.
        return vm.count("help") && !parse_error ? 0 : 1;
    }

    // Both flags must be set before ParseLatencyFiles, because AddRecord reads them while it
    // stores and prints records.
    g_ignore_case = vm.count("ignore-case") > 0;
    g_print_detail = vm.count("print-detail") > 0;

    std::string dir_name = TrimLine(vm["latency-data-dir"].as<std::string>());
    if (dir_name.empty()) {
        Print("latency-data-dir 格式非法 \n");
        PrintDescription(desc);
        return 1;
    }

    // These options replace the report: no latency file is parsed in such a run.
    if (vm.count("clear") || vm.count("backup-latency-data")) {
        return Housekeeping(vm, desc, dir_name);
    }

    g_output_us = vm.count("outputus") > 0;
    std::string data_dir = dir_name;
    std::error_code ec;
    // The name is first tried as an ordinary path, then behind the login prefix. For the login
    // "bob", "latency_data" in the working directory wins over /dev/shm/bob_latency_data, and the
    // login is looked up only when the first try fails.
    if (!fs::exists(data_dir, ec) || ec) {
        std::optional<std::string> login = NeedLogin();
        if (!login) return 1;
        data_dir = "/dev/shm/" + *login + "_" + dir_name;
        ec.clear();
        if (!fs::exists(data_dir, ec) || ec) {
            Print("latency data directory not found: " + dir_name + ", nor " + data_dir + "\n");
            return 1;
        }
    }
    // Existence alone is not enough: the name may belong to a plain file.
    if (!fs::is_directory(data_dir, ec)) {
        Print("cannot read " + data_dir + "\n");
        return 1;
    }

    std::string pattern = ".*\\.lat";
    // Walk matches the pattern against the whole path, hence the ".*" at both sides. "srv" becomes
    // ".*srv.*\.lat", and a directory name containing "srv" satisfies it as well.
    if (vm.count("exe-name")) pattern = ".*" + vm["exe-name"].as<std::string>() + ".*\\.lat";
    boost::regex file_pattern;
    try {
        // Compiled here, so that a malformed expression is reported by name before a file is
        // opened.
        file_pattern.assign(pattern, boost::regex::perl);
    } catch (const boost::regex_error&) {
        Print("invalid exe-name regular expression: " + vm["exe-name"].as<std::string>() + "\n");
        return 1;
    }

    // The reason has already been printed by the walk.
    if (!ParseLatencyFiles(data_dir, file_pattern)) return 1;
    // Finding no file is an error and returns 1, while files without a single record lead to "no
    // data found" and 0 further down.
    if (g_latency_files == 0) {
        std::string which = vm.count("exe-name")
                                ? "matching exe-name " + vm["exe-name"].as<std::string>()
                                : "(*.lat)";
        Print("no latency file " + which + " in " + data_dir + "\n");
        return 1;
    }
    // The details were printed during parsing, so nothing is left to do, and an indicator
    // configuration is not even opened.
    if (g_print_detail) return 0;
    if (g_records.empty()) {
        Print("no data found\n");
        return 0;
    }

    std::vector<Rule> rules;
    std::string config_path;
    if (vm.count("indicator-config")) {
        config_path = vm["indicator-config"].as<std::string>();
        std::string error;
        // Read after the data, because the points in the rules are checked against the names the
        // files brought in.
        if (!LoadIndicatorConfig(config_path, &rules, &error)) {
            Print(error + "\n");
            return 1;
        }
    }
    return Indicators(std::move(rules), config_path);
}

}  // namespace

// Returns what Run returns, or 1 when a standard exception escapes it.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        // Last resort, e.g. a pattern too complex to match: stop in order.
        std::fflush(stdout);
        std::fprintf(stderr, "latency_report: %s\n", e.what());
        return 1;
    }
}
