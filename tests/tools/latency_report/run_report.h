#pragma once

#include <string>
#include <vector>

namespace lr_test {

struct RunResult {
    int exit_code = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the built latency_report with `args`, `input` on its standard input, in `cwd` when
// given. Standard output and error go to files, so no pipe can fill up.
RunResult RunReport(const std::vector<std::string>& args, const std::string& input = "",
                    const std::string& cwd = "");

// As RunReport, with standard output on a pseudo-terminal; `out` holds what the terminal got.
RunResult RunReportOnTerminal(const std::vector<std::string>& args);

}  // namespace lr_test
