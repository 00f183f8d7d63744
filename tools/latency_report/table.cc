/*
 * Lays out rows of text as a bordered grid, held in one string. Rows are trimmed and stored as
 * they are added; rendering then takes two passes, since a column's width is known only after its
 * cells in every row have been measured. The first pass records the display width of each cell and
 * the widest per column, and the second writes borders and padded cells from those numbers. Widths
 * count terminal columns, not bytes, so non-ASCII text still lines up, and colour escapes are
 * added only while writing, so they never affect the padding.
 */
#include "tools/latency_report/table.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace latency_report {

namespace {

constexpr const char* kBorderColour = "\033[33m";
constexpr const char* kCellColour = "\033[36m";
constexpr const char* kBold = "\033[1m";
constexpr const char* kReset = "\033[00m";

std::string TrimCell(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

size_t CodePoints(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so only lead bytes count: the two bytes
        // C3 A9 give 1.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Width under the environment's locale, or -1 when it is not UTF-8 or the text is invalid.
int LocaleWidth(const std::string& text) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = current ? current : "C";
    int width = -1;
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) {
        // Each wide character uses up at least one byte, so this size leaves room for the
        // terminator too.
        std::wstring wide(text.size() + 1, L'\0');
        size_t n = std::mbstowcs(wide.data(), text.c_str(), wide.size());
        // wcswidth also gives -1 for an unprintable character, which sends DisplayWidth to the
        // code point count.
        if (n != static_cast<size_t>(-1)) width = ::wcswidth(wide.c_str(), n);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return width;
}

class Painter {
public:
    explicit Painter(bool colour) : colour_(colour) {}

    void Border(std::string* out, char c) const {
        if (colour_) out->append(kBorderColour);
        out->push_back(c);
        if (colour_) out->append(kReset);
    }

    void Cell(std::string* out, const std::string& text, size_t text_width, size_t width) const {
        // Needs width >= text_width + 2, or the unsigned subtraction wraps; Render's widths ensure
        // it. With width 8 and text_width 3, spare is 3, so left is 2 and right is 1: 3 blanks,
        // the text, 2 blanks.
        size_t spare = width - 2 - text_width;
        size_t left = spare / 2 + spare % 2;
        size_t right = spare / 2;
        if (colour_) out->append(kCellColour);
        out->append(1 + left, ' ');
        if (colour_) out->append(kCellColour).append(kBold);
        out->append(text);
        // The reset ends bold but also drops the colour, so the colour is set again for the right
        // padding.
        if (colour_) out->append(kReset).append(kCellColour);
        out->append(right + 1, ' ');
        if (colour_) out->append(kReset);
    }

    void Newline(std::string* out) const {
        if (colour_) out->append(kReset);
        out->push_back('\n');
    }

private:
    bool colour_;
};

}  // namespace

size_t DisplayWidth(const std::string& text) {
    bool ascii = std::all_of(text.begin(), text.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return text.size();
    int width = LocaleWidth(text);
    return width >= 0 ? static_cast<size_t>(width) : CodePoints(text);
}

void Table::AddRow(std::vector<std::string> cells) {
    for (std::string& cell : cells) cell = TrimCell(cell);
    rows_.push_back(std::move(cells));
}

std::string Table::Render(bool colour) const {
    size_t columns = 0;
    for (const auto& row : rows_) columns = std::max(columns, row.size());
    std::vector<std::vector<size_t>> text_widths(rows_.size(), std::vector<size_t>(columns, 0));
    // Starting at 2 keeps room for both side blanks even in a column of empty cells.
    std::vector<size_t> widths(columns, 2);
    for (size_t r = 0; r < rows_.size(); ++r) {
        for (size_t c = 0; c < rows_[r].size(); ++c) {
            text_widths[r][c] = DisplayWidth(rows_[r][c]);
            widths[c] = std::max(widths[c], text_widths[r][c] + 2);
        }
    }

    Painter paint(colour);
    std::string out;
    auto border_line = [&] {
        for (size_t w : widths) {
            paint.Border(&out, '+');
            for (size_t i = 0; i < w; ++i) paint.Border(&out, '-');
        }
        paint.Border(&out, '+');
    };
    static const std::string kEmpty;
    for (size_t r = 0; r < rows_.size(); ++r) {
        border_line();
        paint.Newline(&out);
        for (size_t c = 0; c < columns; ++c) {
            paint.Border(&out, '|');
            // A row shorter than the widest is filled up with empty cells, whose text width stayed
            // 0.
            const std::string& text = c < rows_[r].size() ? rows_[r][c] : kEmpty;
            paint.Cell(&out, text, text_widths[r][c], widths[c]);
        }
        paint.Border(&out, '|');
        paint.Newline(&out);
    }
    // Closes the last row; with no rows at all, the output is a single '+'.
    border_line();
    return out;
}

}  // namespace latency_report
