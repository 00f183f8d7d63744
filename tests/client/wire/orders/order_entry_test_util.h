#pragma once

// Helpers for the order-entry message tests: a hand byte builder that writes frames straight
// from the field tables (independent of the engine), the sample order head every golden frame
// starts with, and body-length cases stated as "fields from here on read as defaults".

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "client/wire/codec.h"
#include "tests/client/wire/session_test_util.h"
#include "tests/client/wire/wire_reflect.h"

namespace zor_test {

// Big-endian body bytes appended field by field; Frame() adds header, body length and the
// four bytes after the body.
class WireBytes {
public:
    template <class T>
    WireBytes& Num(T value) {
        char b[sizeof(T)];
        zor::vob::StoreBE<T>(b, value);
        body_.append(b, sizeof(T));
        return *this;
    }
    WireBytes& U8(uint8_t v) { return Num(v); }
    WireBytes& U16(uint16_t v) { return Num(v); }
    WireBytes& U32(uint32_t v) { return Num(v); }
    WireBytes& U64(uint64_t v) { return Num(v); }
    WireBytes& I32(int32_t v) { return Num(v); }
    WireBytes& I64(int64_t v) { return Num(v); }
    WireBytes& Char(char c) {
        body_.push_back(c);
        return *this;
    }
    // char[width]: the text padded with spaces.
    WireBytes& Text(std::string_view s, size_t width) {
        body_.append(s.substr(0, width));
        body_.append(width - std::min(width, s.size()), ' ');
        return *this;
    }
    WireBytes& Str(std::string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        body_.append(s);
        return *this;
    }
    const std::string& Body() const { return body_; }
    // 12-byte header (type, version 8, two zero words), body length, body, 4 zero bytes.
    std::string Frame(uint32_t msg_type) const {
        WireBytes head;
        head.U32(msg_type).U16(8).U16(0).U32(0).U32(static_cast<uint32_t>(body_.size()));
        return head.body_ + body_ + std::string(4, '\0');
    }

private:
    std::string body_;
};

// The sample order every golden frame carries in its head; every string holds bytes, so the
// fields behind them sit away from their default offsets.
template <class M>
void SetSampleIdentity(M& m) {
    m.SetBusinessType(1);
    m.SetSecurityId("600000", 6);
    m.SetMarketId(101);
    m.SetClientOrderTime(20240305093000123);
    m.SetCustId("C0001", 5);
    m.SetFundAccountId("F0001", 5);
    m.SetAccountId("A000000001", 10);
    m.SetSide('1');
    m.SetOrderType('2');
    m.SetPrice(123400);
    m.SetOrderQty(10000);
    m.SetClientSeqId(77);
    m.SetClientFeatureCode("cfc-01", 6);
    m.SetOrderWay('1');
    m.SetUserInfo("ui", 2);
    m.SetPassword("pw-secret", 9);
    m.SetYebInfo("yeb", 3);
}
inline WireBytes& SampleIdentityBytes(WireBytes& b) {
    return b.U8(1)
        .Text("600000", 8)
        .U16(101)
        .I64(20240305093000123)
        .Text("C0001", 16)
        .Text("F0001", 16)
        .Text("A000000001", 12)
        .Char('1')
        .Char('2')
        .I64(123400)
        .I64(10000)
        .I64(77)
        .Str("cfc-01")
        .Char('1')
        .Text("ui", 16)
        .Str("pw-secret")
        .Str("yeb");
}

// The whole nineteen-field head of a new order.
template <class M>
void SetSampleHead(M& m) {
    SetSampleIdentity(m);
    m.SetEnforceFlag('E');
    m.SetBranchId("B01", 3);
}
inline WireBytes& SampleHeadBytes(WireBytes& b) {
    return SampleIdentityBytes(b).Char('E').Text("B01", 10);
}

// stop_px .. time_in_force, then cash_margin for the orders that have it.
template <class M>
void SetSampleLimitTerms(M& m) {
    m.SetStopPx(-5);
    m.SetMinQty(200);
    m.SetMaxPriceLevels(3);
    m.SetTimeInForce('0');
}
inline WireBytes& SampleLimitTermsBytes(WireBytes& b) {
    return b.I64(-5).I64(200).U16(3).Char('0');
}

// Every fixed-width field of a built message set to a sample value, strings left empty: the
// layout the field tables' bracketed offsets describe.
template <class M>
void FillFixedFields(M& m) {
    using L = typename M::Layout;
    wire::ForEachIndex<L::kCount>([&](auto k) {
        constexpr size_t K = decltype(k)::value;
        using FK = wire::KindAt<L, K>;
        if constexpr (FK::kFixed && FK::kText) {
            std::string t = SampleText(K);
            m.template WriteText<K>(t.data(), static_cast<uint32_t>(t.size()));
        } else if constexpr (FK::kFixed) {
            m.template WriteValue<K>(SampleNumber<FK>(K));
        }
    });
}

// A body-length case: every field before `first_default` reads from the bytes, it and every
// later one read as defaults (nullptr: every field reads). Expands to the getter text that
// ExpectBodyCases compares.
struct ShortBody {
    uint32_t body_length;
    const char* first_default;
};

template <class M>
std::vector<BodyCase> BodyCasesFrom(const M& full, std::initializer_list<ShortBody> cases) {
    const std::string whole = GetterText(full, false);
    const std::string defaults = GetterText(M(), false);
    std::vector<BodyCase> out;
    for (const ShortBody& c : cases) {
        std::string fields = whole;
        if (c.first_default != nullptr) {
            const std::string key = std::string("|") + c.first_default + "=";
            size_t at_whole = whole.find(key);
            size_t at_default = defaults.find(key);
            EXPECT_NE(at_whole, std::string::npos) << c.first_default;
            EXPECT_NE(at_default, std::string::npos) << c.first_default;
            if (at_whole == std::string::npos || at_default == std::string::npos) continue;
            fields = whole.substr(0, at_whole) + defaults.substr(at_default);
        }
        out.push_back({c.body_length, fields});
    }
    return out;
}

}  // namespace zor_test
