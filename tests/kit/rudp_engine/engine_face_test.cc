// The engine's contract with its users: event classes, handler interfaces, and the virtual slot
// order of every interface the engine and its sockets share.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/rudp_engine/events.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/rudp_socket.h"
#include "kit/rudp_engine/udp_engine.h"

namespace tuk_impl {
namespace rudp {
namespace engine_face_test {

// The vtable slot of a virtual member function: in the Itanium C++ ABI its member pointer holds
// 1 + the byte offset of its entry. Slots 0 and 1 are the two destructors.
template <typename F>
size_t SlotOf(F member) {
    // The two words are the function part and the adjustment applied to the object pointer. An ABI
    // whose member pointers have another size stops the build here, before the first word is read
    // as a slot.
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t), "pointer and adjustment");
    uintptr_t words[2];
    // A member pointer cannot be cast to an integer, so its bytes are copied out.
    std::memcpy(words, &member, sizeof words);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns one. After a failure a number is still returned, so the caller's table
    // gets built.
    EXPECT_EQ(words[0] & 1, 1u) << "not virtual";
    // With 8-byte pointers, a stored 17 means byte offset 16, and 16 / 8 gives slot 2, the first
    // one after the destructors.
    return (words[0] - 1) / sizeof(void*);
}

TEST(EngineFaceTest, EventsCarryTheirTypeLevelAndText) {
    // The base's level is written out apart from the event's own, so an event that reports 2 but
    // derives only from EventWarn still fails.
    struct Case {
        std::shared_ptr<Event> event;
        int type, level;
        const char* what;
        int base_level;  // of the abstract base it derives from
    };
    const std::vector<Case> cases = {
        {std::make_shared<EventEndOfStream>(), 0, 2, "end of stream", 2},
        {std::make_shared<EventConnectFail>(), 1, 2, "connect to remote address failed", 2},
        {std::make_shared<EventHeartbeatTimeout>(), 2, 1, "endpoint is heartbeat timeout", 1},
        {std::make_shared<EventEpClosed>(), 3, 0, "endpoint is closed", 0},
        {std::make_shared<EventNicSwitch>(), 4, 2, "network card switched", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.event->type(), c.type);
        EXPECT_EQ(c.event->level(), c.level);
        EXPECT_EQ(c.event->what(), c.what);
        // At most one clause can hold, the one picked by base_level, and its cast gives null when
        // the event does not derive from that base. For the heartbeat timeout base_level is 1, so
        // only the EventWarn cast decides. A base_level outside 0 to 2 fails the case.
        const bool base_matches = (c.base_level == 0 && dynamic_cast<EventInfo*>(c.event.get())) ||
                                  (c.base_level == 1 && dynamic_cast<EventWarn*>(c.event.get())) ||
                                  (c.base_level == 2 && dynamic_cast<EventError*>(c.event.get()));
        EXPECT_TRUE(base_matches) << c.what;
    }
}

// A compiled caller reaches a virtual function by its slot number, not its name. Inserting,
// removing or reordering a virtual shifts the entries after it, and code built against the old
// header would then call the wrong function without any error at link time.
TEST(EngineFaceTest, InterfacesKeepTheirSlotOrder) {
    using S = IUdpSocket;
    using ReceiveFrom = int (S::*)(char*&, uint32_t&, uint32_t&, uint16_t&);
    using ReceivePlain = int (S::*)(char*&, uint32_t&);
    struct Case {
        const char* name;
        size_t slot, want;
    };
    // Numbering restarts at 2 for each interface, since each is counted in its own table. The
    // socket rows run from 2 to 24 without a gap, so a new virtual placed after the last one
    // leaves these numbers as they are. Receive is overloaded, and the casts pick which overload
    // is measured; the one that reports the source comes first.
    const std::vector<Case> cases = {
        {"UdpEngine::Connect", SlotOf(&UdpEngine::Connect), 2},
        {"UdpEngine::Start", SlotOf(&UdpEngine::Start), 3},
        {"UdpEngine::Stop", SlotOf(&UdpEngine::Stop), 4},
        {"UdpEngine::CollectIndicator", SlotOf(&UdpEngine::CollectIndicator), 5},
        {"UdpEngine::GetTxRingBufNum", SlotOf(&UdpEngine::GetTxRingBufNum), 6},
        {"UdpEngine::GetRxRingBufNum", SlotOf(&UdpEngine::GetRxRingBufNum), 7},
        {"UdpEngine::NewBuffer", SlotOf(&UdpEngine::NewBuffer), 8},
        {"UdpEngine::NewLiteBuffer", SlotOf(&UdpEngine::NewLiteBuffer), 9},
        {"UdpEngine::DeleteBuffer", SlotOf(&UdpEngine::DeleteBuffer), 10},
        {"Event::type", SlotOf(&Event::type), 2},
        {"Event::level", SlotOf(&Event::level), 3},
        {"Event::what", SlotOf(&Event::what), 4},
        {"EventHandler::OnEvent", SlotOf(&tuk::rudp::EventHandler::OnEvent), 2},
        {"ConnectHandler::OnConnect", SlotOf(&tuk::rudp::ConnectHandler::OnConnect), 2},
        {"MessageHandler::OnMessage", SlotOf(&tuk::rudp::MessageHandler::OnMessage), 2},
        {"MessageHandler::ExtraCallback", SlotOf(&tuk::rudp::MessageHandler::ExtraCallback), 3},
        {"OpenDriver", SlotOf(&S::OpenDriver), 2},
        {"Init", SlotOf(&S::Init), 3},
        {"InitTxRingBuf", SlotOf(&S::InitTxRingBuf), 4},
        {"Close", SlotOf(&S::Close), 5},
        {"Receive with source", SlotOf(static_cast<ReceiveFrom>(&S::Receive)), 6},
        {"Receive", SlotOf(static_cast<ReceivePlain>(&S::Receive)), 7},
        {"CtrlUnsafeSend", SlotOf(&S::CtrlUnsafeSend), 8},
        {"SendPrivate", SlotOf(&S::SendPrivate), 9},
        {"SendZeroCopy", SlotOf(&S::SendZeroCopy), 10},
        {"SendLoopMemZeroCopy", SlotOf(&S::SendLoopMemZeroCopy), 11},
        {"RegisterQueue", SlotOf(&S::RegisterQueue), 12},
        {"GetPrivateBuf", SlotOf(&S::GetPrivateBuf), 13},
        {"AllocPrivateMemory", SlotOf(&S::AllocPrivateMemory), 14},
        {"AllocMemory", SlotOf(&S::AllocMemory), 15},
        {"DoTxEventPoll", SlotOf(&S::DoTxEventPoll), 16},
        {"CheckAndRefillRxRingBuf", SlotOf(&S::CheckAndRefillRxRingBuf), 17},
        {"RecycleRingBuf", SlotOf(&S::RecycleRingBuf), 18},
        {"GetTxRingBufNum", SlotOf(&S::GetTxRingBufNum), 19},
        {"GetRxRingBufNum", SlotOf(&S::GetRxRingBufNum), 20},
        {"IsNicSwitch", SlotOf(&S::IsNicSwitch), 21},
        {"OnIdle", SlotOf(&S::OnIdle), 22},
        {"ReceiveDrops", SlotOf(&S::ReceiveDrops), 23},
        {"ReserveReceiveRoom", SlotOf(&S::ReserveReceiveRoom), 24},
    };
    for (const Case& c : cases) EXPECT_EQ(c.slot, c.want) << c.name;
}

TEST(EngineFaceTest, IdleCallbackAndNicSwitchHaveQuietDefaults) {
    // Overrides OnMessage alone, so the test compiles only while ExtraCallback has a default body.
    struct Handler : tuk::rudp::MessageHandler {
        void OnMessage(tuk::rudp::Endpoint*, void*, int) override {}
    } handler;
    handler.ExtraCallback();  // the default does nothing

    // Has to override every pure virtual to be instantiable. IsNicSwitch, ReceiveDrops and
    // ReserveReceiveRoom are left out, so making one of them pure breaks the build here.
    class Socket : public IUdpSocket {
    public:
        int OpenDriver(std::string&) override { return 0; }
        int Init(std::string, uint16_t, Property&, std::string&, bool) override { return 0; }
        int InitTxRingBuf(sockaddr_in&, uint64_t) override { return 0; }
        int Close() override { return 0; }
        int Receive(char*&, uint32_t&, uint32_t&, uint16_t&) override { return 1; }
        int Receive(char*&, uint32_t&) override { return 1; }
        int CtrlUnsafeSend(const char*, uint32_t, sockaddr_in&) override { return 0; }
        void SendPrivate(const char*, uint32_t, uint32_t&, HistoryMessage&, const char*,
                         sockaddr_in&, int) override {}
        void SendZeroCopy(pkt_buf*, uint32_t, uint32_t&, int, int) override {}
        void SendLoopMemZeroCopy(pkt_buf*, uint32_t, uint32_t&, int) override {}
        void RegisterQueue(DataCopyQueue*) override {}
        char* GetPrivateBuf(HistoryMessage&, uint32_t, sockaddr_in&, int) override {
            return nullptr;
        }
        char* AllocPrivateMemory(uint32_t, int) override { return nullptr; }
        char* AllocMemory(uint32_t, int) override { return nullptr; }
        void DoTxEventPoll() override {}
        void CheckAndRefillRxRingBuf() override {}
        void RecycleRingBuf(pkt_buf*) override {}
        uint32_t GetTxRingBufNum() override { return 0; }
        uint32_t GetRxRingBufNum() override { return 0; }
        void OnIdle() override {}
    } socket;
    // Runs the body in IUdpSocket, as Socket does not override it.
    EXPECT_FALSE(socket.IsNicSwitch());
    // A fresh socket: every number zero, nothing cached, unbound.
    EXPECT_EQ(socket.arp_lock_.load(), 0);
    // The socket is a local variable declared without an initializer, so these values must come
    // from the initialization IUdpSocket does itself. A plain number or pointer left out of that
    // would hold whatever was on the stack.
    EXPECT_TRUE(socket.arp_cache_.empty());
    EXPECT_EQ(socket.local_addr_.sin_family, 0);
    EXPECT_EQ(socket.tx_area_begin_, nullptr);
}

}  // namespace engine_face_test
}  // namespace rudp
}  // namespace tuk_impl
