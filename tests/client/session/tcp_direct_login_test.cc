// A session logging in over the kit TCP engine on its TCPDirect stack (the stand-in library on
// the library path, in a process of its own), against the gateway simulator.

#include <gtest/gtest.h>

#include <string>

#include "client/session/session_facade.h"
#include "client/session/transport/tcp_direct_connection_impl.h"
#include "kit/tcp_engine/tcp_engine.h"
#include "tests/client/session/facade_rig.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/loopback_rig.h"
#include "tests/support/child.h"

namespace zor::zovuv_ori {
namespace tcp_direct_login_test {

TEST(TcpDirectLoginTest, LoginOverTheDrivenStack) {
    if (zor_test::InChild()) GTEST_SKIP();
    const zor_test::ChildResult r = zor_test::RunSelf(
        "TcpDirectLoginTest.ChildLogin",
        {{"LD_LIBRARY_PATH", ZF_STANDIN_DIR}, {"ZFSI_CHECK_THREAD", "1"}, {"ZFSI_ZC_CHUNK", "16"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

TEST(TcpDirectLoginTest, ChildLogin) {
    ZOR_CHILD_ONLY();
    ASSERT_EQ(tuk::io_engine::TcpEngine::GetStackType("127.0.0.1"), 1);
    zor_test::LoopbackRig rig;
    zor_test::FacadeGateway gateway(zor_test::Transport::kTcp, rig,
                                    zor_test::LoginRig::DefaultScript());
    zor_test::FacadeClient client(zor_test::Transport::kTcp, zor_test::Kind::kUser, rig, nullptr,
                                  true);
    ASSERT_NE(dynamic_cast<api::impl::TCPDirectConnectionImpl*>(client.facade->connection.get()),
              nullptr);
    ASSERT_EQ(client.Login(gateway.port()), 0);
    EXPECT_EQ(client.StateId(), api::kSessionEstablished);
    EXPECT_TRUE(gateway.sim.problems().empty()) << gateway.sim.problems()[0];
}

}  // namespace tcp_direct_login_test
}  // namespace zor::zovuv_ori
