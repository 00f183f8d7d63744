// ZORProperties: texts stored as given, numbers read back as 32-bit decimals cut or extended to
// the asked type, and every typed value written as the text a reader expects.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_properties.h"

namespace properties_test {

using zor::zovuv_ori::ZORProperties;

// What reading a text as a number does: succeeds, finds no digits to read, or finds a value beyond
// 32 bits.
enum class Throws { kNo, kInvalid, kRange };

// The read is passed as a function so that it runs inside the matching gtest check. An exception
// of another type fails the test, as does none where one was due.
void ExpectThrow(Throws what, const std::function<void()>& read) {
    switch (what) {
        case Throws::kNo:
            EXPECT_NO_THROW(read());
            break;
        case Throws::kInvalid:
            EXPECT_THROW(read(), std::invalid_argument);
            break;
        case Throws::kRange:
            EXPECT_THROW(read(), std::out_of_range);
            break;
    }
}

// Each text is first read as a signed 32-bit number and then converted. 70000 keeps its value as
// int and long, but as a short it becomes 70000 - 65536 = 4464, and as an unsigned char its low
// byte 0x70.
TEST(ZORProperties, TypedGettersReadTheTextAsA32BitNumber) {
    struct Row {
        const char* text;
        Throws throws;
        int as_int;
        unsigned char as_uint8;
        // Taken from the whole number, not from its low byte: "256" is true although it reads as 0
        // in an unsigned char.
        bool as_bool;
        long as_long;
        // Negative numbers are sign-extended, so "-1" becomes ULONG_MAX.
        unsigned long as_ulong;
        short as_short;
    };
    // Leading white space, a plus sign and trailing text are accepted, but a sign must touch its
    // digits. The limits are the signed 32-bit ones: 2147483647 reads and 2147483648 does not.
    const Row rows[] = {
        {" 5 ", Throws::kNo, 5, 5, true, 5, 5, 5},
        {"\n\t7", Throws::kNo, 7, 7, true, 7, 7, 7},
        {"12abc", Throws::kNo, 12, 12, true, 12, 12, 12},
        {"+3", Throws::kNo, 3, 3, true, 3, 3, 3},
        {"0", Throws::kNo, 0, 0, false, 0, 0, 0},
        {"2", Throws::kNo, 2, 2, true, 2, 2, 2},
        {"-1", Throws::kNo, -1, 255, true, -1, ULONG_MAX, -1},
        {"300", Throws::kNo, 300, 44, true, 300, 300, 300},
        {"256", Throws::kNo, 256, 0, true, 256, 256, 256},
        {"70000", Throws::kNo, 70000, 0x70, true, 70000, 70000, 4464},
        {"2147483647", Throws::kNo, INT_MAX, 255, true, INT_MAX, INT_MAX, -1},
        {"-2147483648", Throws::kNo, INT_MIN, 0, true, INT_MIN,
         static_cast<unsigned long>(static_cast<long>(INT_MIN)), 0},
        {"abc", Throws::kInvalid, 0, 0, false, 0, 0, 0},
        {"- 1", Throws::kInvalid, 0, 0, false, 0, 0, 0},
        {"2147483648", Throws::kRange, 0, 0, false, 0, 0, 0},
        {"-2147483649", Throws::kRange, 0, 0, false, 0, 0, 0},
        {"99999999999999999999", Throws::kRange, 0, 0, false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        ZORProperties p;
        p.SetValue("k", row.text);
        // The type of the default picks the overload. Even the unsigned long one throws for
        // 2147483648, which would fit the type, because the 32-bit read comes first.
        ExpectThrow(row.throws, [&] { p.GetValue("k", 0); });
        ExpectThrow(row.throws, [&] { p.GetValue("k", false); });
        ExpectThrow(row.throws, [&] { p.GetValue("k", 0UL); });
        // A row that throws has no values to compare; its numeric fields are only placeholders.
        if (row.throws != Throws::kNo) continue;
        // The defaults here, 99 and 9, appear in no row, and the bool default is the opposite of
        // the expected value, so a getter that merely returned its default would fail.
        EXPECT_EQ(p.GetValue("k", 99), row.as_int);
        EXPECT_EQ(p.GetValue("k", static_cast<unsigned char>(9)), row.as_uint8);
        EXPECT_EQ(p.GetValue("k", static_cast<signed char>(9)),
                  static_cast<signed char>(row.as_uint8));
        EXPECT_EQ(p.GetValue("k", !row.as_bool), row.as_bool);
        EXPECT_EQ(p.GetValue("k", 9L), row.as_long);
        EXPECT_EQ(p.GetValue("k", 9UL), row.as_ulong);
        EXPECT_EQ(p.GetValue("k", static_cast<short>(9)), row.as_short);
        EXPECT_EQ(p.GetValue("k", static_cast<unsigned short>(9)),
                  static_cast<unsigned short>(row.as_short));
        // The same 32 bits without a sign: "-1" reads as 4294967295.
        EXPECT_EQ(p.GetValue("k", 9U), static_cast<unsigned int>(row.as_int));
        EXPECT_EQ(p.GetValue("k", 'z'), row.text[0]);  // char: the first character, no parse
    }
    ZORProperties p;
    p.SetValue("letters", "xyz");
    // A text that is no number still serves the char getter, which takes x here and not the
    // default z.
    EXPECT_EQ(p.GetValue("letters", 'z'), 'x');
}

// The text getter can tell a stored empty value from an absent key. The numeric, bool and char
// getters cannot: they give the default for both, and an empty text does not throw.
TEST(ZORProperties, AbsentNullAndEmptyGiveTheDefaultButTheTextGetterKeepsAnEmptyValue) {
    ZORProperties p;
    p.SetValue("empty", "");
    // Null keys and null values are dropped without an error, and the key of a null value is not
    // created.
    p.SetValue(nullptr, "v");
    p.SetValue("null_value", static_cast<const char*>(nullptr));
    p.SetValue(nullptr, 5);

    EXPECT_TRUE(p.HasKey("empty"));
    EXPECT_FALSE(p.HasKey("null_value"));
    EXPECT_FALSE(p.HasKey("missing"));
    EXPECT_FALSE(p.HasKey(nullptr));
    // Also shows that the null-key writes above were not filed under an empty key.
    EXPECT_FALSE(p.HasKey(""));

    EXPECT_STREQ(p.GetValue("empty", "dflt"), "");
    EXPECT_STREQ(p.GetValue("missing", "dflt"), "dflt");
    EXPECT_STREQ(p.GetValue(nullptr, "dflt"), "dflt");
    // A null default is handed back as null, so a caller can use it to detect a missing key.
    EXPECT_EQ(p.GetValue("missing", static_cast<const char*>(nullptr)), nullptr);
    // The three keys stand for a value stored empty, a key never set and no key at all; the
    // getters must treat them alike.
    for (const char* key : {"empty", "missing", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(key != nullptr ? key : "(null)");
        EXPECT_EQ(p.GetValue(key, 42), 42);
        EXPECT_EQ(p.GetValue(key, true), true);
        EXPECT_EQ(p.GetValue(key, 'd'), 'd');
        EXPECT_EQ(p.GetValue(key, static_cast<unsigned char>(4)), 4);
        EXPECT_EQ(p.GetValue(key, -3L), -3L);
    }

    // Keys are case-sensitive; a later value replaces an earlier one.
    p.SetValue("Key", "1");
    p.SetValue("key", "2");
    p.SetValue("key", "3");
    EXPECT_STREQ(p.GetValue("Key", ""), "1");
    EXPECT_STREQ(p.GetValue("key", ""), "3");
}

// Each row writes one value with its own overload, checks the stored text, and then reads it back
// both as the same type and as a long.
TEST(ZORProperties, EveryTypeIsWrittenAsTheTextItsReaderExpects) {
    struct Row {
        const char* name;
        // Wrapped in a function because the overload of SetValue depends on the argument's static
        // type, which a common value field would lose.
        std::function<void(ZORProperties&)> set;
        const char* text;
        // Reads the value back with the same type; false when it did not come back whole.
        // read_throws: what reading it as a number does.
        std::function<bool(const ZORProperties&)> round_trip;
        Throws read_throws;
    };
    // Integers are stored as decimal text and bools as 1 or 0. A char is stored as itself, so 'x'
    // comes back as a char but is no number.
    const Row rows[] = {
        {"bool true", [](ZORProperties& p) { p.SetValue("k", true); }, "1",
         [](const ZORProperties& p) { return p.GetValue("k", false) == true; }, Throws::kNo},
        {"bool false", [](ZORProperties& p) { p.SetValue("k", false); }, "0",
         [](const ZORProperties& p) { return p.GetValue("k", true) == false; }, Throws::kNo},
        {"char", [](ZORProperties& p) { p.SetValue("k", 'x'); }, "x",
         [](const ZORProperties& p) { return p.GetValue("k", 'a') == 'x'; }, Throws::kInvalid},
        {"unsigned char",
         [](ZORProperties& p) { p.SetValue("k", static_cast<unsigned char>(255)); }, "255",
         [](const ZORProperties& p) {
             return p.GetValue("k", static_cast<unsigned char>(0)) == 255;
         },
         Throws::kNo},
        {"signed char", [](ZORProperties& p) { p.SetValue("k", static_cast<signed char>(-1)); },
         "-1",
         [](const ZORProperties& p) { return p.GetValue("k", static_cast<signed char>(0)) == -1; },
         Throws::kNo},
        {"unsigned short",
         [](ZORProperties& p) { p.SetValue("k", static_cast<unsigned short>(65535)); }, "65535",
         [](const ZORProperties& p) {
             return p.GetValue("k", static_cast<unsigned short>(0)) == 65535;
         },
         Throws::kNo},
        {"short", [](ZORProperties& p) { p.SetValue("k", static_cast<short>(-32768)); }, "-32768",
         [](const ZORProperties& p) { return p.GetValue("k", static_cast<short>(0)) == -32768; },
         Throws::kNo},
        {"int", [](ZORProperties& p) { p.SetValue("k", INT_MIN); }, "-2147483648",
         [](const ZORProperties& p) { return p.GetValue("k", 0) == INT_MIN; }, Throws::kNo},
        {"unsigned int small", [](ZORProperties& p) { p.SetValue("k", 7U); }, "7",
         [](const ZORProperties& p) { return p.GetValue("k", 0U) == 7U; }, Throws::kNo},
        // Beyond 32-bit signed range the text is whole, but reading it back fails.
        {"unsigned int max", [](ZORProperties& p) { p.SetValue("k", UINT_MAX); }, "4294967295",
         nullptr, Throws::kRange},
        {"long small", [](ZORProperties& p) { p.SetValue("k", -5L); }, "-5",
         [](const ZORProperties& p) { return p.GetValue("k", 0L) == -5L; }, Throws::kNo},
        {"long above INT32_MAX", [](ZORProperties& p) { p.SetValue("k", 2147483648L); },
         "2147483648", nullptr, Throws::kRange},
        {"long max", [](ZORProperties& p) { p.SetValue("k", LONG_MAX); }, "9223372036854775807",
         nullptr, Throws::kRange},
        // Written as a signed 64-bit number, so the largest value comes back through -1.
        {"unsigned long max", [](ZORProperties& p) { p.SetValue("k", ULONG_MAX); }, "-1",
         [](const ZORProperties& p) { return p.GetValue("k", 0UL) == ULONG_MAX; }, Throws::kNo},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so a setter that stored nothing cannot pass on the previous
        // row's value.
        ZORProperties p;
        row.set(p);
        EXPECT_STREQ(p.GetValue("k", "(none)"), row.text);
        // A null round_trip makes an empty function, which tests false. It marks the values whose
        // text the 32-bit read rejects.
        if (row.round_trip) {
            EXPECT_TRUE(row.round_trip(p));
        }
        // Read as a long, yet the 32-bit limits still apply: "4294967295" throws, while the "-1"
        // written for ULONG_MAX does not.
        ExpectThrow(row.read_throws, [&] { p.GetValue("k", 0L); });
    }
}

}  // namespace properties_test
