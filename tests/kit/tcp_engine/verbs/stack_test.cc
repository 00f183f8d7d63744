/*
 * Checks which stack, interface name and poller the factories hand out on a machine whose
 * TCPDirect library is not usable. Stacks come from ITcpStack::Create and live in a StackPtr; a
 * poller is made against such a stack and destroyed before it. The layer test swaps a process-wide
 * pointer, so it has to put the former one back for the tests after it.
 */
#include "kit/tcp_engine/verbs/stack.h"

#include <gtest/gtest.h>

#include <memory>

#include "kit/tcp_engine/verbs/epoller.h"
#include "kit/tcp_engine/verbs/tcp_direct.h"

namespace tuk_impl {
namespace verbs {
namespace stack_test {

struct StackDeleter {
    void operator()(ITcpStack* s) const { ITcpStack::Destroy(s); }
};
using StackPtr = std::unique_ptr<ITcpStack, StackDeleter>;

TEST(StackTest, KernelStackUnlessTheAddressIsUnknown) {
    EXPECT_EQ(ITcpStack::Create("192.0.2.77"), nullptr);  // documentation range: nobody holds it
    EXPECT_EQ(ITcpStack::Create("not an address"), nullptr);

    // An empty address is accepted, whereas an address no interface holds and an unparsable one
    // both give null.
    StackPtr any(ITcpStack::Create(""));
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->kind, ITcpStack::kKernel);
    EXPECT_EQ(any->drive_mode(), 0);
    EXPECT_TRUE(any->io_parallel_support());
    EXPECT_TRUE(any->ReactorPerform());

    // Loopback has an interface; without the TCPDirect library the kernel serves it.
    ASSERT_FALSE(TcpDirectLibrary::Get().usable());
    StackPtr loop(ITcpStack::Create("127.0.0.1"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->kind, ITcpStack::kKernel);
    EXPECT_EQ(loop->ip, "127.0.0.1");
}

TEST(StackTest, InterfaceNameOfAnAddress) {
    EXPECT_FALSE(GetInterfaceName("127.0.0.1").empty());
    EXPECT_EQ(GetInterfaceName("192.0.2.77"), "");
    EXPECT_EQ(GetInterfaceName(""), "");
}

TEST(StackTest, EveryPollerTypeIsAKernelPollerOnAKernelStack) {
    StackPtr stack(ITcpStack::Create(""));
    // 42 lies outside the run 0 to 3, so an unlisted type must still yield a kernel poller rather
    // than null.
    for (int type : {0, 1, 2, 3, 42}) {
        SCOPED_TRACE(type);
        ITcpEPoller* poller = ITcpEPoller::Create(stack.get(), type);
        ASSERT_NE(poller, nullptr);
        EXPECT_NE(dynamic_cast<TcpEPollerSk*>(poller), nullptr);
        ITcpEPoller::Destroy(poller);
    }
}

// Without the library, even an installed TCPDirect layer is never asked for a stack.
TEST(StackTest, TcpDirectLayerNeedsItsLibrary) {
    // Static storage lets the lambda below count its calls without a capture.
    static int asked = 0;
    static const TcpDirectLayer layer = {[](const std::string&) -> ITcpStack* {
                                             ++asked;
                                             return nullptr;
                                         },
                                         nullptr, nullptr, nullptr};
    const TcpDirectLayer* before = GetTcpDirectLayer();
    SetTcpDirectLayer(&layer);
    StackPtr loop(ITcpStack::Create("127.0.0.1"));
    // Restored before the assertions, because a failing ASSERT_NE leaves the test at once and
    // later tests would run with this layer installed.
    SetTcpDirectLayer(before);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->kind, ITcpStack::kKernel);
    EXPECT_EQ(asked, 0);
}

TEST(StackTest, LibraryLoadFailsCleanly) {
    TcpDirectLibrary absent("libno_such_library_here.so");
    EXPECT_FALSE(absent.usable());
    EXPECT_EQ(absent.entry(TcpDirectLibrary::kZfInit), nullptr);
    TcpDirectLibrary wrong("libc.so.6");  // loads, but holds none of the entry points
    EXPECT_FALSE(wrong.usable());
    EXPECT_STREQ(TcpDirectLibrary::kEntryNames[TcpDirectLibrary::kZftGetname], "zft_getname");
}

}  // namespace stack_test
}  // namespace verbs
}  // namespace tuk_impl
