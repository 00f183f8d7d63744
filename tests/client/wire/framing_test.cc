// A frame read over a socketpair byte by byte: its length is known at 16 bytes, and an
// oversize body_length is invalid.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "client/wire/framing.h"
#include "tests/client/wire/list_sweeps.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor_test {
namespace framing_test {

using list_sweeps::SocketPair;

using zor::vob::CutFrame;
using zor::vob::FrameCut;
using zor::vob::FrameStatus;

// The total length is body_length plus 20, for the 16-byte header and the 4-byte trailer: 100
// gives 120.
TEST(FramingTest, LengthIsKnownAt16BytesAndOversizeIsInvalid) {
    SocketPair pair;
    std::string pending;
    std::string frame = Unhex("007a1219 0008 0000 00000000 00000064") + std::string(104, 'y');

    // Byte 16 is the last byte of body_length, so with 15 the length cannot be known and is
    // reported as 0.
    pair.Write(frame.data(), 15);
    pair.ReadAvailable(pending, 4096);
    EXPECT_EQ(CutFrame(pending.data(), pending.size()).status, FrameStatus::kNeedMore);
    EXPECT_EQ(CutFrame(pending.data(), pending.size()).length, 0u);

    pair.Write(frame.data() + 15, 1);
    pair.ReadAvailable(pending, 4096);
    FrameCut need = CutFrame(pending.data(), pending.size());
    EXPECT_EQ(need.status, FrameStatus::kNeedBytes);
    EXPECT_EQ(need.length, 120u);

    pair.Write(frame.data() + 16, frame.size() - 16);
    pair.ReadAvailable(pending, 4096);
    FrameCut done = CutFrame(pending.data(), pending.size());
    EXPECT_EQ(done.status, FrameStatus::kComplete);
    EXPECT_EQ(done.length, 120u);
    // The finished frame is dropped by its reported length, so the next cut starts at a header.
    pending.erase(0, done.length);

    // The largest 32-bit body_length: adding 20 in 32 bits would wrap to 19 and look like a short
    // frame. The header alone is enough for the refusal.
    std::string hostile = Unhex("007a1219 0008 0000 00000000 ffffffff");
    pair.Write(hostile.data(), hostile.size());
    pair.ReadAvailable(pending, 4096);
    EXPECT_EQ(CutFrame(pending.data(), pending.size()).status, FrameStatus::kInvalid);
}

}  // namespace framing_test
}  // namespace zor_test
