#pragma once

// Byte builders and cursor walks shared by the ETF and information query tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/wire/codec.h"

namespace zor_test {

inline std::string Spaces(size_t n) { return std::string(n, ' '); }
inline std::string Zeros(size_t n) { return std::string(n, '\0'); }
inline std::string Padded(const std::string& text, size_t width) {
    return text.substr(0, width) + Spaces(width - std::min(width, text.size()));
}
template <class T>
std::string BE(T value) {
    std::string out(sizeof(T), '\0');
    zor::vob::StoreBE<T>(out.data(), value);
    return out;
}
inline std::string Str(const std::string& text) {
    return BE<uint32_t>(static_cast<uint32_t>(text.size())) + text;
}

// A whole frame: header of msg_type and version 8, body_length, the body, a zero trailer.
inline std::string Frame(uint32_t msg_type, const std::string& body) {
    return BE<uint32_t>(msg_type) + BE<uint16_t>(8) + Zeros(6) +
           BE<uint32_t>(static_cast<uint32_t>(body.size())) + body + Zeros(4);
}

// Bodies of the default query heads, and their print texts.
inline std::string DefaultRequestHead() {
    return Spaces(44) + Zeros(8) + Zeros(4) + Spaces(16) + Zeros(4) + Zeros(4);
}
inline std::string DefaultResultHead() { return Spaces(44) + Zeros(8 + 2) + Spaces(16) + Zeros(4); }
inline constexpr char kDefaultRequestHeadText[] =
    "cust_id=|fund_account_id=|account_id=|client_seq_id=0|client_feature_code=|user_info=|"
    "password=|yeb_info=|";
inline constexpr char kDefaultResultHeadText[] =
    "cust_id=|fund_account_id=|account_id=|client_seq_id=0|query_result_code=0|user_info=|"
    "yeb_info=|";

// What a walk of the record cursor gives: the first count, then each step's extract and the
// answer of NextRecord, for at most `max_steps` steps.
struct CursorSteps {
    uint32_t begin = 0;
    std::vector<std::string> extracts;
    std::vector<bool> nexts;
};
template <class M>
CursorSteps WalkRecords(M& m, size_t max_steps = 16) {
    CursorSteps out;
    out.begin = m.ResetRecordCursor();
    for (size_t k = 0; k < max_steps; ++k) {
        std::string_view one = m.CurrentRecordMessage();
        out.extracts.emplace_back(one.data(), one.size());
        bool next = m.NextRecord();
        out.nexts.push_back(next);
        if (!next) break;
    }
    return out;
}

// Each non-empty extract of a walk, wrapped again, holds exactly one record that prints as
// record k of the message it came from.
template <class M, class PrintRecord>
void ExpectExtractsAreRecords(M& m, const CursorSteps& steps, PrintRecord print) {
    uint32_t k = 0;
    for (const std::string& one : steps.extracts) {
        if (one.empty()) continue;
        SCOPED_TRACE("record " + std::to_string(k));
        M reduced(one.data(), static_cast<uint32_t>(one.size()));
        EXPECT_EQ(zor::vob::LoadBE<uint32_t>(one.data() + 12) + 20, one.size());
        EXPECT_EQ(std::string(print(reduced, 0)), std::string(print(m, k)));
        EXPECT_STREQ(print(reduced, 1), "");
        ++k;
    }
}

}  // namespace zor_test
