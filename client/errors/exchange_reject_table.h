#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace zor {
namespace zovuv_ori {

// Codes first, first + step, ..., last of one run.
struct RejectCodeRange {
    int32_t first;
    int32_t last;
};

struct RejectCodeRuns {
    const RejectCodeRange* ranges;
    size_t count;
    int32_t step;
};

// An exchange's own wording for one code.
struct RejectReason {
    int32_t code;
    const char* reason;
};

// Exchange reject code -> complete text shown to the application,
// "交易所拒绝，错误代码：<code>-<reason>". Built once, read-only afterwards, so concurrent
// lookups need no lock; lookups allocate nothing.
class ExchangeRejectTextTable {
public:
    struct Row {
        int32_t code;
        const char* text;
    };

    // Rows for every code of `runs`, with the reason from `reasons` where one is given and
    // kUnknownReason otherwise. A code listed twice keeps its first row.
    ExchangeRejectTextTable(std::initializer_list<RejectCodeRuns> runs, const RejectReason* reasons,
                            size_t reason_count);
    ExchangeRejectTextTable(const ExchangeRejectTextTable&) = delete;
    ExchangeRejectTextTable& operator=(const ExchangeRejectTextTable&) = delete;

    // The row's text, or "" when the code has no row. Lives as long as the table.
    const char* Find(int32_t code) const;
    size_t Size() const { return rows_.size(); }
    const std::vector<Row>& Rows() const { return rows_; }

    static constexpr const char* kPrefix = "交易所拒绝，错误代码：";
    // Reason of codes whose exchange wording we do not carry.
    static constexpr const char* kUnknownReason = "具体原因见交易所接口文档";

private:
    uint32_t Slot(int32_t code) const;

    std::string texts_;            // every row text, NUL-terminated, back to back
    std::vector<Row> rows_;        // ascending by code as listed
    std::vector<uint32_t> slots_;  // open addressing: row index + 1, 0 = empty
    uint32_t shift_ = 0;
};

// The process-wide tables, built while the library loads and never destroyed, so text
// pointers stay valid through static destruction.
const ExchangeRejectTextTable& ShanghaiRejectTextTable();
const ExchangeRejectTextTable& ShenzhenRejectTextTable();

// Row text for a Shanghai (market 101) / Shenzhen (market 102) code, or "".
const char* LookupMarket101RejectText(int32_t code);
const char* LookupMarket102RejectText(int32_t code);

}  // namespace zovuv_ori
}  // namespace zor
