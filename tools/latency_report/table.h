#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace latency_report {

// Columns as wide as their widest cell plus one blank each side, text centred (an odd
// spare blank goes to the left), a ruled line above, between and below the rows.
class Table {
public:
    void AddRow(std::vector<std::string> cells);

    // The lines joined by "\n", with no newline after the last border. With `colour`,
    // borders are yellow and cells bold cyan (terminal escapes).
    std::string Render(bool colour) const;

private:
    std::vector<std::vector<std::string>> rows_;
};

// Terminal columns of `text`: bytes for ASCII; otherwise wcswidth under the environment's
// UTF-8 LC_CTYPE, or the number of UTF-8 code points.
size_t DisplayWidth(const std::string& text);

}  // namespace latency_report
