// The process and instance life cycle of the API object, each case in a process of its own
// (the process state never returns to 0): Init's result codes in order, settings after a bad
// number, the password transforms of each encrypt_schema, instance ids, Release, the state
// gate as one matrix, and the texts of GetVersion and GetClientFeatureCode.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "client/core/facade/business_facade.h"
#include "client/core/util/paths.h"
#include "client/session/crypto/encrypt.h"
#include "client/session/states/session_state_context.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/session/rsa_test_keys.h"
#include "tests/client/session/test_states.h"
#include "tests/support/recording_quant_handler.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace api_lifecycle_test {

namespace zz = zor::zovuv_ori;
using zz::Context;
using zz::ContextTestPeer;
using zz::ZORErrorCode;
using zz::ZORZovuvORI;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A path that exists but that no one, root included, can open: a bound local socket.
std::string UnopenableFile(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    // Zeroed first and copied one byte short of the array, so the path stays terminated whatever
    // its length.
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // bind creates the directory entry. Opening a socket by path fails whatever the permissions,
    // which is why this also holds for root, for whom a mode of 0 would not.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    // Closing the descriptor leaves the entry on disk; only unlinking removes it.
    close(fd);
    return path;
}

TEST(ApiLifecycle, InitAnswersInOrderAndOnlyOnce) {
    // Uses RunInChild because the parent also checks what the child printed, not just whether it
    // passed.
    const ChildResult r = RunInChild([] {
        LibraryDir library;
        // A Stop before Init is refused and changes nothing, so the Init calls below still start
        // from process state 0.
        EXPECT_EQ(ZORZovuvORI::Stop(), ZORErrorCode::kNotStaticInit);
        EXPECT_EQ(ZORZovuvORI::Init(nullptr), ZORErrorCode::kNullPointerError);
        struct Case {
            Settings settings;
            int32_t code;
        };
        const std::string key = library.dir().File("zor_zovuv_ori.lic");
        // The order matters, since the rows share one process and one directory. Refusals come
        // first because a success shuts out further Inits, the missing key comes before the
        // unopenable one, whose file then stays, and the last row meets the state left by the
        // success.
        const Case cases[] = {
            {{{"log_level", "7"}}, ZORErrorCode::kLogLevelError},
            {{{"log_level", "-1"}}, ZORErrorCode::kLogLevelError},
            {{{"log_level", "263"}}, ZORErrorCode::kLogLevelError},
            {{{"log_level", "260"}}, ZORErrorCode::kLogLevelError},  // never its low 8 bits, 4
            {{{"log_level", "4"}, {"encrypt_schema", "2"}}, ZORErrorCode::kEncryptSchemaError},
            {{{"encrypt_schema", "1"}}, ZORErrorCode::kPublicKeyFileNotExist},
            {{{"encrypt_schema", "1"}}, ZORErrorCode::kPublicKeyFileOpenFail},
            {{{"log_level", "4"}, {"encrypt_schema", "0"}}, 0},
            {{}, ZORErrorCode::kDupInitIsNotAllowed},
        };
        for (const Case& c : cases) {
            // Puts the unopenable file in place just before its row, so the row before it still
            // finds no key at all.
            if (c.code == ZORErrorCode::kPublicKeyFileOpenFail) UnopenableFile(key);
            zz::ZORProperties p;
            Fill(p, library.LogSettings());
            Fill(p, c.settings);
            EXPECT_EQ(ZORZovuvORI::Init(&p), c.code) << c.settings.size();
            // A refused Init leaves the process state at 0 and can be tried again. After the
            // success it is 1, and the refused duplicate leaves it there.
            EXPECT_EQ(Context::process_state(), c.code == 0 || c.code == ZORErrorCode::kDupInitIsNotAllowed ? 1 : 0);
        }
        EXPECT_EQ(ZORZovuvORI::Stop(), 0);
        EXPECT_EQ(ZORZovuvORI::Stop(), ZORErrorCode::kNotStaticInit);
        zz::ZORProperties p;
        // Still a duplicate after Stop: the process state does not go back to 0.
        EXPECT_EQ(ZORZovuvORI::Init(&p), ZORErrorCode::kDupInitIsNotAllowed);

        const std::string log = ReadLogFile(library.dir(), "common");
        EXPECT_TRUE(Has(log, "Load zor_zovuv_ori.xml error! encrypt_schema expect 0 or 1, but get 2"));
        EXPECT_TRUE(Has(log, "file " + key + " not exist."));
        EXPECT_TRUE(Has(log, "Init parameter. log_level: 4, common_log_path: "));
        EXPECT_TRUE(Has(log, "passwords go to the gateway in clear"));
        EXPECT_TRUE(Has(log, "ZORZovuvORIVersion: ZovuvOri_V2.2.2.4"));
        EXPECT_TRUE(Has(log, "Init ZORZovuvORI Success."));
        // No XML file was written in this test. Init logs that it could not load one and still
        // succeeds on the properties alone.
        EXPECT_TRUE(Has(log, "Load file " + library.dir().File("zor_zovuv_ori.xml") +
                                 " Failure. File not exist or open file failure. "))
            << log;
        // Expectations that fail in the child are unknown to the parent, so the exit code carries
        // the result across.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // Printed before any log exists: the null pointer on a line of its own, each refused
    // log_level with its warning.
    std::string refused;
    // Same levels and same order as the refused rows above, because the output is compared as one
    // run of text.
    for (const char* level : {"7", "-1", "263", "260"}) {
        refused += std::string("Init properties or Xml has illegal parameter! what: log_level=") +
                   level + " is outside its range 0 to 6: refused.\n";
    }
    // rfind from position 0 is a starts-with test: nothing else may be printed before or between
    // these lines.
    EXPECT_EQ(r.out.rfind("Init::ZORProperties cannot be a null pointer! \n" + refused +
                              "Init ZORZovuvORI Log",
                          0),
              0u)
        << r.out;
}

TEST(ApiLifecycle, ABadNumberCostsOnlyItsOwnSetting) {
    InOwnProcess([] {
        LibraryDir library;
        // One bad and one good number in the same file, to show that reading goes on after the bad
        // one.
        library.WriteXml({{"is_enable_latency", "not-a-number"},
                          {"2_latency_max_file_size", "4096"}});
        zz::ZORProperties p;
        p.SetValue("1_latency_backup_dir", library.dir().File("custom").c_str());
        // Init succeeds in spite of the bad number, unlike a log_level out of range, which it
        // refuses.
        ASSERT_EQ(ZORZovuvORI::Init(&p), 0);
        const std::string log = ReadLogFile(library.dir(), "common");
        EXPECT_TRUE(Has(log, "Init properties or Xml has illegal parameter! what: "
                             "is_enable_latency=not-a-number is not a decimal number in its "
                             "range 0 to 1: its default 0 applies."))
            << log;
        // Three sources in one line: the default 0 for the bad number, the directory from the
        // properties, and 4096 from the XML.
        EXPECT_TRUE(Has(log, "io_log_path: " + library.dir().File("io.log") +
                                 ", encrypt_schema: 0, is_enable_latency: 0, latency_backup_dir: " +
                                 library.dir().File("custom") + ", latency_max_file_size: 4096"))
            << log;
        EXPECT_EQ(ZORZovuvORI::Stop(), 0);
    });
}

TEST(ApiLifecycle, EachSchemaInstallsItsTransformsOnce) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml({{"encrypt_schema", "0"}});
        zz::ZORProperties p;
        ASSERT_EQ(ZORZovuvORI::Init(&p), 0);
        // Both global slots hold the pass-through transform under schema 0.
        for (auto* slot : {&zor::api::g_rsa_password_encrypt, &zor::api::g_sha256_password_encrypt}) {
            // The cast gives null for an empty slot or another transform type, so it checks which
            // one was installed.
            auto* t = dynamic_cast<zor::api::EncryptImplTrans*>(slot->load());
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(t->initialised);
            // The password comes back unchanged and the key argument has no effect.
            EXPECT_EQ(t->EncryptPassword("pw", "k"), "pw");
        }
    });
    // Schema 1 needs a second process, because the first has used up its one successful Init.
    InOwnProcess([] {
        LibraryDir library;
        const std::string key = library.dir().File("zor_zovuv_ori.lic");
        std::filesystem::copy_file(RsaTestKeys::Get().public_2048, key);
        library.WriteXml({{"encrypt_schema", "1"}});
        ScopedEnv env("RSA_PUBLIC_KEY_PATH", nullptr);
        zz::ZORProperties p;
        ASSERT_EQ(ZORZovuvORI::Init(&p), 0);
        // Init itself exports the key's path into the process environment; the value must be the
        // file in this test's own directory.
        const char* exported = getenv("RSA_PUBLIC_KEY_PATH");
        ASSERT_NE(exported, nullptr);
        EXPECT_EQ(std::string(exported), key);
        auto* rsa = dynamic_cast<zor::api::EncryptImplRsa2048*>(zor::api::g_rsa_password_encrypt.load());
        ASSERT_NE(rsa, nullptr);
        EXPECT_TRUE(rsa->initialised);
        auto* digest =
            dynamic_cast<zor::api::EncryptImplSha256*>(zor::api::g_sha256_password_encrypt.load());
        ASSERT_NE(digest, nullptr);
        // A SHA-256 digest is 32 bytes, written as 64 hexadecimal characters.
        EXPECT_EQ(digest->EncryptPassword("abc", "").size(), 64u);
        // The warning about clear passwords belongs to schema 0 and must be absent here.
        EXPECT_FALSE(Has(ReadLogFile(library.dir(), "common"), "in clear"));
    });
}

TEST(ApiLifecycle, InstanceIdsAdvanceOnlyOnSuccess) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(ConstructibleSettings());
        RecordingQuantHandler app;
        zz::ZORProperties p;
        {
            // Built before Init: it gets no id, and its calls answer for the process state. The
            // block destroys it before Init runs.
            ZORZovuvORI early(&app, &p);
            EXPECT_EQ(early.GetInstanceId(), 0);
            EXPECT_EQ(early.Login(nullptr), ZORErrorCode::kNotStaticInit);
            EXPECT_EQ(early.Release(), ZORErrorCode::kNotStaticInit);
        }
        ASSERT_EQ(ZORZovuvORI::Init(&p), 0);
        ZORZovuvORI first(&app, &p);
        // Two failed constructions sit between the good ones. They take no id, so the next good
        // object gets 2 and not 4.
        ZORZovuvORI failed(nullptr, &p);
        ZORZovuvORI also_failed(&app, nullptr);
        ZORZovuvORI second(&app, &p);
        EXPECT_EQ(first.GetInstanceId(), 1);
        EXPECT_EQ(failed.GetInstanceId(), 0);
        EXPECT_EQ(also_failed.GetInstanceId(), 0);
        EXPECT_EQ(second.GetInstanceId(), 2);
        // The state is judged before the null argument, so the answer is about the failed
        // construction.
        EXPECT_EQ(failed.Login(nullptr), ZORErrorCode::kNotSuccessfullyConstructed);
        EXPECT_EQ(failed.ReqCashAuctionOrder(nullptr, 1),
                  ZORErrorCode::kNotSuccessfullyConstructed);
        EXPECT_EQ(failed.Release(), ZORErrorCode::kNotSuccessfullyConstructed);
        // A constructor returns no code, so the log is where the reason for the failure can be
        // read.
        const std::string log = ReadLogFile(library.dir(), "common");
        EXPECT_TRUE(Has(log, "ZORQuantHandler cannot be a null pointer! "));
        EXPECT_TRUE(Has(log, "ZORProperties cannot be a null pointer! "));
        EXPECT_TRUE(Has(log, "Context construct fail. "));
    });
}

// A session state whose close (the customers' logout) answers `close_result`.
class ClosingState : public TestState {
public:
    ClosingState(uint8_t id, int32_t close_result) : TestState(id), close_result_(close_result) {}
    int32_t Close() override {
        // Counted so that a test can tell one logout from a repeated one.
        ++closes;
        return close_result_;
    }
    int closes = 0;

private:
    int32_t close_result_;
};

// Needs an object whose business facade exists: after a successful Release business_facade() is
// null and this would dereference it.
zor::api::SessionStateContext& SessionOf(Context& context) {
    return *context.business_facade()->session_facade()->context;
}

// Release of a logged-in object logs its customers out, frees it and answers 0; a session no
// longer live counts as logged out: closing (another thread's Logout or the gateway's logout
// under way), closed, or failed (an Established session met an event it does not expect). Only
// a live session that refuses the logout keeps the object logged in, and a Release once the
// session has closed frees it.
TEST(ApiLifecycle, ReleaseLogsOutFirstAndEndsReleasedUnlessALiveSessionRefused) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(ConstructibleSettings());
        RecordingQuantHandler app;
        zz::ZORProperties p;
        ASSERT_EQ(ZORZovuvORI::Init(&p), 0);
        // Takes the library's own state object from this context's factory, for the rows where the
        // real behaviour of a state matters and not a scripted answer.
        const auto real = [](Context& c, uint8_t id) {
            return c.business_facade()->session_facade()->factory->GetState(id);
        };

        // Carries the id of the Established state but answers the logout with 0, so no gateway is
        // needed. It is declared before the contexts that use it and outlives them.
        ClosingState established(2, 0);
        struct Row {
            const char* session;
            std::function<void(Context&)> bring;
            uint8_t state;  // the session's after `bring`
        };
        const Row rows[] = {
            {"established",
             [&](Context& c) { SessionOf(c).Init(&established, "t"); },
             zor::api::kSessionEstablished},
            {"closing",
             [&](Context& c) { SessionOf(c).Init(real(c, zor::api::kSessionClosing), "t"); },
             zor::api::kSessionClosing},
            {"closed",
             [&](Context& c) { SessionOf(c).Init(real(c, zor::api::kSessionClosed), "t"); },
             zor::api::kSessionClosed},
            {"failed",
             [&](Context& c) {
                 // The real Established state does not expect a connect failure, and that event
                 // moves the session to Failure.
                 SessionOf(c).Init(real(c, zor::api::kSessionEstablished), "t");
                 SessionOf(c).OnEvent(zor::api::Connection::kConnectFail, "unexpected");
             },
             zor::api::kSessionFailure},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.session);
            // A fresh object for each row, since a released one cannot be used again.
            Context c(&app, &p);
            ASSERT_EQ(c.state(), zz::kConstructed);
            row.bring(c);
            // Confirms that `bring` reached the intended session state; otherwise the Release
            // below would be testing something else.
            ASSERT_EQ(c.business_facade()->proxy_client()->GetSessionState(), row.state);
            // Forces the logged-in state directly, as no login took place.
            ContextTestPeer::SetState(c, zz::kLoggedIn);
            EXPECT_EQ(c.Release(), 0);
            EXPECT_EQ(c.state(), zz::kReleased);
            EXPECT_EQ(c.business_facade(), nullptr);
            // Null message again: the released state is reported before the argument is looked at.
            EXPECT_EQ(c.ReqCashAuctionOrder(nullptr, 1), ZORErrorCode::kIsReleased);
            EXPECT_EQ(c.Release(), ZORErrorCode::kIsReleased);
        }
        // Used by the first row alone. One close means that neither the second Release nor the
        // destructor logged out again.
        EXPECT_EQ(established.closes, 1);

        // A live session that refuses the logout leaves the object logged in, parts and all.
        ClosingState refusing(2, -9);
        auto stuck = std::make_unique<Context>(&app, &p);
        SessionOf(*stuck).Init(&refusing, "test");
        ContextTestPeer::SetState(*stuck, zz::kLoggedIn);
        // Logout hands on the session's own code, while the Release below replaces it with
        // kNotSuccessfullyConstructed.
        EXPECT_EQ(stuck->Logout(), -9);
        EXPECT_EQ(stuck->Release(), ZORErrorCode::kNotSuccessfullyConstructed);
        EXPECT_NE(stuck->business_facade(), nullptr);
        EXPECT_EQ(stuck->state(), zz::kLoggedIn);
        // Swaps the refusing session for a closed one, after which the same object can be
        // released.
        SessionOf(*stuck).Init(real(*stuck, zor::api::kSessionClosed), "the gateway closed it");
        EXPECT_EQ(stuck->Release(), 0);
        EXPECT_EQ(stuck->business_facade(), nullptr);
        stuck.reset();

        // Stop releases nothing; the destructor frees what Release left.
        auto after_stop = std::make_unique<ZORZovuvORI>(&app, &p);
        EXPECT_EQ(ZORZovuvORI::Stop(), 0);
        // After Stop the process state answers first, so Release frees nothing and the parts are
        // left to the destructor.
        EXPECT_EQ(after_stop->Release(), ZORErrorCode::kIsStoped);
        after_stop.reset();
    });
}

// The gate: process state x instance state x session Established -> what each kind of
// operation answers. kAdmitted: the call passed the gate (a null message then gives
// kNullPointerError).
constexpr int32_t kAdmitted = ZORErrorCode::kNullPointerError;
struct GateRow {
    // Judged first: with 0 or 5 here each row expects the same code, whatever the instance and
    // session are.
    uint8_t process;
    // 0 selects the object whose construction failed; other values are forced onto the one that
    // was built.
    uint8_t instance;
    // Chooses which of two test sessions the built object gets. Rows with instance 0 set no
    // session.
    bool established;
    int32_t request;  // the 40 requests, the fast entry points, Logout
    // Can differ from `request`. In {1, 3, false} requests pass while the session is away, but
    // Login answers -1 and the getters give nothing; in {1, 2, false} it is the other way round.
    int32_t query;    // Login; the getters answer only when this is kAdmitted
};
// clang-format off
const GateRow kGate[] = {
    {0, 0, false, -1023, -1023}, {0, 2, false, -1023, -1023}, {0, 3, true, -1023, -1023},
    {0, 3, false, -1023, -1023}, {0, 4, false, -1023, -1023},
    {5, 0, false, -1024, -1024}, {5, 2, false, -1024, -1024}, {5, 3, true, -1024, -1024},
    {5, 3, false, -1024, -1024}, {5, 4, false, -1024, -1024},
    {1, 0, false, -1002, -1002}, {1, 0, true, -1002, -1002},
    {1, 2, false, -1025, kAdmitted}, {1, 2, true, -1025, kAdmitted},
    {1, 3, true, kAdmitted, kAdmitted}, {1, 3, false, kAdmitted, -1},
    {1, 4, false, -1020, -1020}, {1, 4, true, -1020, -1020},
};
// clang-format on

TEST(ApiLifecycle, TheStateGate) {
    // One child per process state, each running only the table rows that belong to it.
    for (const uint8_t process : {0, 1, 5}) {
        SCOPED_TRACE(static_cast<int>(process));
        InOwnProcess([process] {
            LibraryDir library;
            library.WriteXml(ConstructibleSettings());
            RecordingQuantHandler app;
            zz::ZORProperties p;
            // A real Init comes first, because an object cannot be built without it; the process
            // state under test is forced afterwards.
            ASSERT_EQ(ZORZovuvORI::Init(&p), 0);
            TestState established(2);
            TestState recovering(3);
            // The null handler makes construction fail, which is how an object in instance state 0
            // is obtained.
            Context unbuilt(nullptr, &p);
            Context built(&app, &p);
            ContextTestPeer::SetProcessState(process);
            for (const GateRow& row : kGate) {
                if (row.process != process) continue;
                SCOPED_TRACE(testing::Message() << "instance " << int{row.instance}
                                                << (row.established ? " established" : ""));
                Context& c = row.instance == 0 ? unbuilt : built;
                if (row.instance != 0) {
                    ContextTestPeer::SetState(c, row.instance);
                    SessionOf(c).Init(row.established ? &established : &recovering, "test");
                }
                // Four calls stand for the whole group: an ordinary request, a margin query and
                // the two fast entry points. All share one expected answer.
                EXPECT_EQ(c.ReqCashAuctionOrder(nullptr, 1), row.request);
                EXPECT_EQ(c.ReqMarginExtQueryMarginUnderlying(nullptr, 1), row.request);
                EXPECT_EQ(c.ReqCashAuctionOrderFast(nullptr, 1), row.request);
                EXPECT_EQ(c.ReqCashCancelOrderFast(nullptr, 1), row.request);
                // Called only where it is refused. An admitted Logout would act on the session and
                // disturb the checks that follow.
                if (row.request != kAdmitted) EXPECT_EQ(c.Logout(), row.request);
                EXPECT_EQ(c.Login(nullptr), row.query);
                const bool open = row.query == kAdmitted;
                // A closed gate gives an empty text, not a null pointer, so building a string from
                // it is valid.
                EXPECT_EQ(std::string(c.GetVersion()).empty(), !open);
                EXPECT_EQ(c.GetConnectionInfo() != nullptr, open);
                // Checked only when the gate is closed, since an open gate does not settle this
                // call's answer: before a login it is refused even then.
                if (!open) EXPECT_EQ(c.ReqSubsPlatFormState(1), row.query);
                // A null customer id finds no customer, whether the gate is open or not.
                EXPECT_EQ(c.GetCustomerInfo(nullptr), nullptr);
            }
            // The last row of each process state leaves `built` marked 4 although nothing was
            // released. Both states are put back before the destructors run.
            ContextTestPeer::SetState(built, zz::kConstructed);
            ContextTestPeer::SetProcessState(zz::kProcessInit);
        });
    }
}

TEST(ApiLifecycle, VersionAndFeatureCodeTexts) {
    InOwnProcess([] {
        LibraryDir library;
        library.WriteXml(ConstructibleSettings());
        RecordingQuantHandler app;
        zz::ZORProperties p;
        ASSERT_EQ(ZORZovuvORI::Init(&p), 0);
        ZORZovuvORI api(&app, &p);
        EXPECT_STREQ(api.GetVersion(), "ZORZovuvORIVersion: ZovuvOri_V2.2.2.4, ZORVersion: .");
        // The object is built but not logged in, which is not enough for this call.
        EXPECT_EQ(api.ReqSubsPlatFormState(7), ZORErrorCode::kNotSuccessfullyConstructed);
    });
    // The feature code functions are static and need no Init, so this part runs in the parent
    // process.
    zz::ClientFeatureCode* code = zz::ClientFeatureCode::NewMessage();
    // Empty fields keep their names and separators; the text has the same shape however few fields
    // are set.
    EXPECT_STREQ(ZORZovuvORI::GetClientFeatureCode(code), ";IIP=;IPORT=;LIP=;MAC=;HD=;PCN=;CPU=;PI=;VOL=@");
    // Each value is different, so two fields swapped in the text would show.
    const char* parts[] = {"P", "1.2.3.4", "80", "10.0.0.1", "AA", "HD1", "pc", "cpu", "pi", "vol", "S"};
    code->SetPrefix(parts[0]);
    code->SetIIP(parts[1]);
    code->SetIPORT(parts[2]);
    code->SetLIP(parts[3]);
    code->SetMAC(parts[4]);
    code->SetHD(parts[5]);
    code->SetPCN(parts[6]);
    code->SetCPU(parts[7]);
    code->SetPI(parts[8]);
    code->SetVOL(parts[9]);
    code->SetSuffix(parts[10]);
    EXPECT_STREQ(ZORZovuvORI::GetClientFeatureCode(code),
                 "P;IIP=1.2.3.4;IPORT=80;LIP=10.0.0.1;MAC=AA;HD=HD1;PCN=pc;CPU=cpu;PI=pi;VOL=vol@S");
    // A null argument gives an empty string; a null result would fail this comparison.
    EXPECT_STREQ(ZORZovuvORI::GetClientFeatureCode(nullptr), "");
    zz::ClientFeatureCode::DeleteMessage(code);
}

}  // namespace api_lifecycle_test
}  // namespace zor_test
