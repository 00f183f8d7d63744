// The five control messages byte for byte, as another engine reads them, and the receive-side
// filter that drops what is not one of them.
#include "kit/rudp_engine/control_messages.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/rudp_frames.h"

namespace tuk_impl {
namespace rudp {
namespace control_messages_test {

// Copies the first len bytes of the message object as they lie in memory, so gaps between fields
// and the host's byte order are compared along with the values. The length must not exceed the
// size of M.
template <class M>
std::string Wire(const M& m, uint32_t len) {
    return std::string(reinterpret_cast<const char*>(&m), len);
}

// Takes ints so that values above 127 can stand in a braced list without a narrowing error. Zeros
// are kept, since push_back does not stop at a null byte.
std::string Hex(std::vector<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// All bytes of both ids differ, so a swapped, shifted or mixed-up id cannot match by chance. On
// the wire kId reads 8, 7, 6 down to 1, lowest byte first.
constexpr uint64_t kId = 0x0102030405060708ULL;
constexpr uint64_t kPeerId = 0x1112131415161718ULL;

TEST(ControlMessagesTest, GoldenBytes) {
    // Address and port are already in network order, so they appear as 10, 1, 2, 3 and 0x12, 0x34,
    // unlike the ids and the ack's seq, which go out lowest byte first.
    const uint32_t ip = inet_addr("10.1.2.3");
    const uint16_t port = htons(0x1234);

    // Only id and address are set here: the type word and the zero bytes expected below must come
    // from the message's own initial values.
    SyncMsg sync;
    sync.conn_id = kId;
    sync.data_ip = ip;
    sync.data_port = port;
    EXPECT_EQ(Wire(sync, kSyncLen),
              Hex({0, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 10, 1, 2, 3, 0x12, 0x34, 0, 0}));

    CloseMsg close;
    close.conn_id = kId;
    EXPECT_EQ(Wire(close, kCloseLen), Hex({1, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0}));

    SyncAckMsg sync_ack;
    sync_ack.conn_id = kId;
    sync_ack.peer_conn_id = kPeerId;
    sync_ack.data_ip = ip;
    sync_ack.data_port = port;
    EXPECT_EQ(Wire(sync_ack, kSyncAckLen),
              Hex({2,    0,    0,    0,    0,    0,    0,    0,    8,  7, 6, 5, 4,    3,    2, 1,
                   0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 10, 1, 2, 3, 0x12, 0x34, 0, 0}));

    AckMsg ack;
    ack.conn_id = kId;
    ack.seq = 0x0A0B0C0D;
    EXPECT_EQ(Wire(ack, kAckLen),
              Hex({3, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));

    HeartbeatMsg heartbeat;
    heartbeat.conn_id = kId;
    heartbeat.sender_conn_id = kPeerId;
    EXPECT_EQ(Wire(heartbeat, kHeartbeatLen),
              Hex({5, 0, 0, 0, 0,    0,    0,    0,    8,    7,    6,    5,
                   4, 3, 2, 1, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11}));

    // The peer the tests play writes the same bytes.
    namespace peer = zor_test::rudp;
    EXPECT_EQ(Wire(sync, kSyncLen), peer::SyncFrame(kId, ip, port));
    EXPECT_EQ(Wire(close, kCloseLen), peer::CloseFrame(kId));
    EXPECT_EQ(Wire(sync_ack, kSyncAckLen), peer::SyncAckFrame(kId, kPeerId, ip, port));
    EXPECT_EQ(Wire(ack, kAckLen), peer::AckFrame(kId, 0x0A0B0C0D));
    EXPECT_EQ(Wire(heartbeat, kHeartbeatLen), peer::HeartbeatFrame(kId, kPeerId));
}

TEST(ControlMessagesTest, ReceivedMessagesMustBeKnownAndLongEnough) {
    struct Case {
        uint32_t type, len;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {0, 24, true},  {0, 23, false},                           // sync: every field is read
        {1, 17, true},  {1, 16, true},           {1, 15, false},  // close: the trailing byte is not
        {2, 32, true},  {2, 31, false},          {3, 20, true},  {3, 19, false},
        {5, 24, true},  {5, 16, true},           {5, 15, false},  // heartbeat: the sender's id is
                                                                  // not
        {4, 64, false},  // a data frame on the control address
        {6, 64, false}, {0xFFFFFFFF, 64, false}, {0, 3, false},  {0, 0, false},
    };
    for (const Case& c : cases) {
        // The buffer is as long as the largest len in the table, so a short message is simulated
        // by len alone and no case names bytes outside the string.
        std::string bytes(64, '\0');
        std::memcpy(&bytes[0], &c.type, 4);
        EXPECT_EQ(IsControlMessage(bytes.data(), c.len), c.accepted) << c.type << "/" << c.len;
    }
    EXPECT_FALSE(IsControlMessage(nullptr, 24));
}

TEST(ControlMessagesTest, ShortReadsLeaveTheRestZero) {
    // Sixteen bytes hold the type, the gap and conn_id, so the sender's id is cut off whole.
    // IsControlMessage accepts this length, hence the missing field must read as zero and not as
    // leftover memory.
    const std::string bytes = zor_test::rudp::HeartbeatFrame(kId, kPeerId).substr(0, 16);
    const HeartbeatMsg m = ReadControl<HeartbeatMsg>(bytes.data(), 16);
    EXPECT_EQ(m.conn_id, kId);
    EXPECT_EQ(m.sender_conn_id, 0u);
}

TEST(ControlMessagesTest, PeerAddrKeyKeepsAllBits) {
    // The address goes above the 16 port bits, which makes a 48-bit key. A shift done in 32 bits
    // would lose the upper half of the address.
    EXPECT_EQ(PeerAddrKey(0xFFFFFFFFu, 1), 0xFFFFFFFF0001ULL);
    EXPECT_EQ(PeerAddrKey(inet_addr("127.0.0.1"), htons(40000)),
              (uint64_t{inet_addr("127.0.0.1")} << 16) | htons(40000));
    // Address 1 with port 0 gives 0x10000, address 0 with port 1 gives 1.
    EXPECT_NE(PeerAddrKey(1, 0), PeerAddrKey(0, 1));
}

}  // namespace control_messages_test
}  // namespace rudp
}  // namespace tuk_impl
