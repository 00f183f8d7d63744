// A peer writes mixed frames over a socketpair in random chunk sizes; the reader cuts the
// stream with CutFrame and wraps each frame by its msg_type.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "client/wire/framing.h"
#include "tests/client/wire/all_messages.h"
#include "tests/client/wire/wire_test_util.h"

namespace zor_test {
namespace {

using zor::vob::CutFrame;
using zor::vob::FrameCut;
using zor::vob::FrameStatus;

class SocketPair {
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    ~SocketPair() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void Write(const char* p, size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fds_[0], p, n);
            ASSERT_GT(w, 0);
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    // Appends what is readable now, `max_read` bytes at a time.
    void ReadAvailable(std::string& into, size_t max_read) {
        char buf[4096];
        for (;;) {
            ssize_t r = ::recv(fds_[1], buf, std::min(max_read, sizeof(buf)), MSG_DONTWAIT);
            if (r <= 0) {
                ASSERT_TRUE(r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
                return;
            }
            into.append(buf, static_cast<size_t>(r));
        }
    }

private:
    int fds_[2] = {-1, -1};
};

std::vector<std::string> MixedFrames(std::mt19937& rng) {
    std::vector<std::string> kinds;
    ForEachMessage(AllWireMessages{}, [&](auto* tag) {
        using M = std::remove_pointer_t<decltype(tag)>;
        M plain;
        kinds.emplace_back(plain.Data(), plain.Size());
        M full;
        FillAll(full);
        kinds.emplace_back(full.Data(), full.Size());
    });
    std::vector<std::string> frames;
    for (int i = 0; i < 300; ++i) frames.push_back(kinds[rng() % kinds.size()]);
    return frames;
}

TEST(FramingTest, MixedFramesInRandomChunksAreCutAndWrapped) {
    std::mt19937 rng(20240305);
    std::vector<std::string> frames = MixedFrames(rng);
    std::string stream;
    for (const std::string& f : frames) stream += f;

    SocketPair pair;
    std::string pending;
    size_t written = 0;
    size_t next = 0;
    while (next < frames.size()) {
        if (written < stream.size()) {
            size_t chunk = std::min<size_t>(1 + rng() % 300, stream.size() - written);
            pair.Write(stream.data() + written, chunk);
            written += chunk;
        }
        pair.ReadAvailable(pending, 1 + rng() % 512);
        for (;;) {
            FrameCut cut = CutFrame(pending.data(), pending.size());
            if (pending.size() < 16) {
                ASSERT_EQ(cut.status, FrameStatus::kNeedMore);
                break;
            }
            ASSERT_NE(cut.status, FrameStatus::kInvalid);
            if (cut.status == FrameStatus::kNeedBytes) {
                ASSERT_EQ(cut.length, frames[next].size());
                break;
            }
            ASSERT_LT(next, frames.size());
            const std::string& want = frames[next];
            ASSERT_EQ(cut.length, want.size());
            auto msg = WrapByType(cut.msg_type, pending.data(), cut.length);
            ASSERT_TRUE(msg) << cut.msg_type;
            EXPECT_EQ(msg->MsgVersion(), cut.msg_version);
            EXPECT_EQ(std::string(msg->Data(), msg->Size()), want);
            auto reference =
                WrapByType(cut.msg_type, want.data(), static_cast<uint32_t>(want.size()));
            EXPECT_STREQ(msg->ToString(), reference->ToString());
            pending.erase(0, cut.length);
            ++next;
        }
    }
    EXPECT_EQ(written, stream.size());
    EXPECT_TRUE(pending.empty());
}

TEST(FramingTest, LengthIsKnownAt16BytesAndOversizeIsInvalid) {
    SocketPair pair;
    std::string pending;
    std::string frame = Unhex("007a1219 0008 0000 00000000 00000064") + std::string(104, 'y');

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
    pending.erase(0, done.length);

    std::string hostile = Unhex("007a1219 0008 0000 00000000 ffffffff");
    pair.Write(hostile.data(), hostile.size());
    pair.ReadAvailable(pending, 4096);
    EXPECT_EQ(CutFrame(pending.data(), pending.size()).status, FrameStatus::kInvalid);
}

}  // namespace
}  // namespace zor_test
