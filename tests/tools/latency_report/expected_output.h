#pragma once

#include <string>
#include <vector>

namespace lr_test {

using Row = std::vector<std::string>;

// The time-point banner of the program.
std::string Banner(const std::vector<std::string>& points);

// The interactive block after the banner, ending with the prompt.
std::string Prompt();

// Header row: unit, avg, min, `percent_labels` (default 50/90/95/99), max, count.
Row Header(bool us = false, const std::vector<std::string>& percent_labels = {});

// A plain (uncoloured) table, the lines of what the rules left out, and the empty line; the
// printer itself is pinned byte for byte by the golden tests.
std::string TableText(const std::vector<Row>& rows, const std::vector<std::string>& left_out = {});

// Whole stdout of a configuration-mode run.
std::string ConfigReport(const std::vector<std::string>& points, const std::vector<Row>& rows,
                         const std::vector<std::string>& left_out = {});

}  // namespace lr_test
