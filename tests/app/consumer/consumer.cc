// An application's first program: compiled with nothing but the installed include directory and
// linked with nothing but libzorzovuvori. A public header that needs a private one, or a public
// name the library does not export, fails here.
#include <zor_zovuv_ori/zor_zovuv_ori.h>

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace zor::zovuv_ori;

int failures = 0;

// A failed check is counted and the run goes on; the count decides the exit status at the end.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Overrides what it uses; everything else keeps the empty body of the header.
class Handler : public ZORQuantHandler {
public:
    void OnLogin(const ZORCustomerInfo* customer_info) override {
        if (customer_info != nullptr) std::printf("login %s\n", customer_info->GetCustId());
    }
    // Keeps a copy of the text, so the caller's buffer may go afterwards; description must not be
    // null, which std::string cannot be assigned from.
    void OnLogout(const char* description) override { last_event = description; }
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo* error,
                               int64_t request_id) override {
        // The id is kept as given, and a null error counts as error 0, so a call without error
        // information is valid.
        last_request = request_id;
        last_error = error != nullptr ? error->error_id : 0;
    }

    std::string last_event;
    int64_t last_request = 0;
    int32_t last_error = 0;
};

}  // namespace

// argv[1]: the installed library this program must have loaded.
int main(int argc, char** argv) {
    // Held by the base pointer, so the calls below reach the overrides through virtual dispatch,
    // as calls from the library would.
    ZORQuantHandler* handler = new Handler;
    handler->OnLogout("bye");
    handler->OnRspCashAuctionOrder(nullptr, nullptr, 42);
    // These two run the header's empty bodies; they leave the fields checked below untouched.
    handler->OnRecovering("not overridden");
    handler->OnRspCashFundQueryResult(nullptr, 1, nullptr, true);
    // Refers to the same object, so it must not be used after the delete below.
    const Handler& mine = *static_cast<Handler*>(handler);
    Check(mine.last_event == "bye" && mine.last_request == 42, "handler overrides");
    delete handler;

    ZORProperties properties;
    properties.SetValue("log_level", 5);
    properties.SetValue("locations", "127.0.0.1:9000");
    properties.SetValue("send_thread_cpu", "-1");
    // The fallback 4 differs from the stored 5, so getting 5 shows that the stored value was read.
    Check(properties.GetValue("log_level", 4) == 5, "properties int");
    Check(std::strcmp(properties.GetValue("locations", ""), "127.0.0.1:9000") == 0,
          "properties text");
    // The cast picks the unsigned char overload. The text "-1" wraps modulo 256 to 255, while the
    // fallback would have given 0.
    Check(properties.GetValue("send_thread_cpu", static_cast<unsigned char>(0)) == 255,
          "properties uint8");
    Check(!properties.HasKey("vob_user"), "properties has key");

    ZORLoginProperty* login = ZORLoginProperty::NewMessage();
    login->SetUserId("U0001");
    login->SetPassword("secret");
    // The login mode was not set here, so 2 is what a new message starts with.
    Check(std::strcmp(login->GetUserId(), "U0001") == 0 && login->GetLoginMode() == 2,
          "login property");
    ZORLoginProperty::DeleteMessage(login);

    ClientFeatureCode* code = ClientFeatureCode::NewMessage();
    code->SetMAC("00:11:22:33:44:55");
    Check(std::strcmp(code->GetMAC(), "00:11:22:33:44:55") == 0, "client feature code");
    ClientFeatureCode::DeleteMessage(code);

    // With no buffer and capacity 0 the call only reports the path's length.
    const int length = wai_getModulePath(nullptr, 0, nullptr);
    Check(length > 0, "wai_getModulePath");

    Dl_info info{};
    char loaded[PATH_MAX] = "", expected[PATH_MAX] = "";
    // dladdr returns 0 on failure and otherwise names the object file holding that address;
    // realpath then resolves links, so both paths compare in the same form.
    const bool found = dladdr(reinterpret_cast<void*>(&ZORLoginProperty::NewMessage), &info) != 0 &&
                       info.dli_fname != nullptr && realpath(info.dli_fname, loaded) != nullptr;
    // argc is tested first, so a run without the argument fails this check instead of reading a
    // missing path.
    Check(argc > 1 && found && realpath(argv[1], expected) != nullptr &&
              std::strcmp(loaded, expected) == 0,
          "the installed library is the one loaded");
    std::printf("library %s\n", loaded);

    // The API object before Init: every call is refused, nothing is started.
    Check(ZORZovuvORI::Stop() == ZORErrorCode::kNotStaticInit, "Stop before Init");
    {
        // Declared before the API object and so destroyed after it: the handler outlives the
        // object that was given its address.
        Handler early_handler;
        ZORZovuvORI early(&early_handler, &properties);
        Check(early.GetInstanceId() == 0 && early.Login(nullptr) == ZORErrorCode::kNotStaticInit &&
                  early.ReqCashAuctionOrder(nullptr, 1) == ZORErrorCode::kNotStaticInit,
              "ZORZovuvORI before Init");
    }

    // Taking the address needs the library's exported data symbol; the value alone could come from
    // the header.
    const int32_t* not_login = &ZORErrorCode::kNotLogin;
    Check(*not_login != 0, "ZORErrorCode");

    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
