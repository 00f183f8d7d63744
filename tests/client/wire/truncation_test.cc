// The session list's sweeps (every prefix, over-long strings, mixed frames), and a bad string
// inside a record.

#include <gtest/gtest.h>

#include <string>

#include "tests/client/wire/all_messages.h"
#include "tests/client/wire/list_sweeps.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor_test {
namespace truncation_test {

ZOR_WIRE_LIST_TESTS(SessionListTest, SessionWireMessages)

// Inside a record a bad string defaults the rest of that record only: the next record is
// still found by its length word, and the fields after the group still read.
TEST(TruncationTest, BadRecordStringStaysInsideItsRecord) {
    using zor::vob::wire_test::VobTestFixture;
    VobTestFixture full;
    FillAll(full);
    std::string bytes(full.Data(), full.Size());
    // Outer record 0 starts after seq, note and the count; its outer_text after outer_id.
    uint32_t outer0 = 16 + 8 + 4 + static_cast<uint32_t>(full.GetNote().size()) + 4;
    zor::vob::StoreBE<uint32_t>(bytes.data() + outer0 + 12, 200000);
    VobTestFixture bad(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(bad.GetOuterId(0), full.GetOuterId(0));
    EXPECT_EQ(bad.GetOuterText(0), "");
    EXPECT_EQ(bad.GetInnerCount(0), 0u);
    EXPECT_EQ(bad.GetOuterTail(0), 0);
    EXPECT_EQ(bad.GetOuterText(1), full.GetOuterText(1));
    EXPECT_EQ(bad.GetInnerCode(1, 1), full.GetInnerCode(1, 1));
    EXPECT_EQ(bad.GetAfter(), full.GetAfter());
    EXPECT_EQ(bad.GetFlag(), full.GetFlag());
}

}  // namespace truncation_test
}  // namespace zor_test
