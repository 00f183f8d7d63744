// Every lifecycle entry point, called through the library's exported symbols as an application
// calls them, with settings that cannot serve: a file that does not parse, one that is empty,
// unreadable or wrongly rooted, values that are not numbers, a CPU the machine lacks, an
// unusable location, null pointers. Each case runs in a process of its own beside a copy of the
// library (its zor_zovuv_ori.xml is looked for there): an exception out of an exported function
// ends that process through std::terminate, a failed case here.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using namespace zor::zovuv_ori;

struct Case {
    const char* name;
    const char* xml;  // null: a directory stands where the file would be
    std::vector<std::pair<const char*, const char*>> init;
    std::vector<std::pair<const char*, const char*>> own;
    int32_t init_code;
    int32_t login_code;  // when Init succeeded and the object was built
};

const char kGood[] =
    "<zovuv_ori><log_level>3</log_level><locations>127.0.0.1:9</locations>"
    "<vob_user>u</vob_user><order_way>5</order_way><client_feature_code>C</client_feature_code>"
    "<1_max_try_times>1</1_max_try_times><2_max_try_interval_milli>10</2_max_try_interval_milli>"
    "<3_connect_timeout_milli>200</3_connect_timeout_milli>"
    "</zovuv_ori>";

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"truncated element", "<zovuv_ori><log_level>4</log_le", {}, {},
         ZORErrorCode::kOpenFileFail, 0},
        {"mismatched tags", "<zovuv_ori>\n<log_level>4</zovuv_ori>\n<order_way>5</order_way>", {},
         {}, ZORErrorCode::kOpenFileFail, 0},
        {"not XML", "\x01\x02\xff\xfe", {}, {}, ZORErrorCode::kOpenFileFail, 0},
        {"empty", "", {}, {}, ZORErrorCode::kOpenFileFail, 0},
        {"unreadable", nullptr, {}, {}, 0, ZORErrorCode::kNotSuccessfullyConstructed},
        {"wrongly rooted", "<settings><order_way>5</order_way></settings>", {}, {}, 0,
         ZORErrorCode::kNotSuccessfullyConstructed},
        {"encrypt_schema abc", kGood, {{"encrypt_schema", "abc"}}, {},
         ZORErrorCode::kEncryptSchemaError, 0},
        {"bad numbers of the object", kGood, {},
         {{"55_collect_interval_milli", "abc"}, {"1_history_msg_pool_num", "x"}}, 0,
         ZORErrorCode::kConnectFailed},
        {"CPUs the machine lacks", kGood, {},
         {{"recevie_thread_cpu", "999"}, {"send_thread_cpu", "300"}}, 0,
         ZORErrorCode::kConnectFailed},
        {"port 70000", kGood, {}, {{"locations", "127.0.0.1:70000"}}, 0,
         ZORErrorCode::kInvalidLocation},
        {"address not an address", kGood, {}, {{"locations", "not-an-address:abc"}}, 0,
         ZORErrorCode::kInvalidLocation},
    };
    return cases;
}

int failures = 0;

void Expect(int32_t got, int32_t want, const char* step) {
    if (got != want) {
        std::printf("FAILED: %s answered %d, expected %d\n", step, got, want);
        ++failures;
    }
}

class Handler : public ZORQuantHandler {};

// The case's whole life in this process, beside the library loaded from `dir`.
int RunCase(const Case& c, const std::string& dir) {
    const std::string xml = dir + "/zor_zovuv_ori.xml";
    if (c.xml != nullptr) {
        std::ofstream(xml, std::ios::binary) << c.xml;
    } else {
        mkdir(xml.c_str(), 0700);
    }
    Handler handler;
    {
        ZORZovuvORI early(&handler, nullptr);  // before Init
        Expect(early.Login(nullptr), ZORErrorCode::kNotStaticInit, "Login before Init");
    }
    Expect(ZORZovuvORI::Init(nullptr), ZORErrorCode::kNullPointerError, "Init(nullptr)");
    ZORProperties init;
    const std::string logs = dir + "/logs";
    init.SetValue("common_log_path", logs.c_str());
    init.SetValue("indicator_log_path", logs.c_str());
    init.SetValue("io_log_path", logs.c_str());
    init.SetValue("1_latency_backup_dir", (dir + "/latency").c_str());
    for (const auto& [key, value] : c.init) init.SetValue(key, value);
    const int32_t init_code = ZORZovuvORI::Init(&init);
    Expect(init_code, c.init_code, "Init");
    ZORProperties own;
    for (const auto& [key, value] : c.own) own.SetValue(key, value);
    auto* api = new ZORZovuvORI(&handler, &own);
    ZORZovuvORI unhandled(nullptr, &own);
    ZORLoginProperty* login = ZORLoginProperty::NewMessage();
    login->SetUserId("C001");
    login->SetPassword("p");
    login->SetLoginMode(1);
    const int32_t refused = init_code == 0 ? ZORErrorCode::kNotSuccessfullyConstructed
                                           : ZORErrorCode::kNotStaticInit;
    Expect(unhandled.Login(login), refused, "Login of an object without a handler");
    if (init_code == 0) {
        // A closed loopback port where the settings name one.
        Expect(api->Login(login), c.login_code, "Login");
    } else {
        Expect(api->Login(login), ZORErrorCode::kNotStaticInit, "Login");
    }
    ZORLoginProperty::DeleteMessage(login);
    api->Logout();
    api->Release();
    api->Release();
    delete api;
    ZORZovuvORI::Stop();
    ZORZovuvORI::Stop();
    return failures == 0 ? 0 : 1;
}

std::string LoadedLibrary() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* module, size_t, void* out) {
            const char* name = module->dlpi_name;
            if (name != nullptr && std::strstr(name, "libzorzovuvori.so") != nullptr) {
                *static_cast<std::string*>(out) = name;
                return 1;
            }
            return 0;
        },
        &path);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const char* copy_dir = getenv("ZOR_APP_LIBRARY_COPY");
    if (copy_dir == nullptr) {
        // Start again on a copy of the library in a directory of this program's own.
        char dir[] = "/tmp/zor_app_lifecycle_XXXXXX";
        if (mkdtemp(dir) == nullptr) return 2;
        const std::string library = LoadedLibrary();
        const std::string copy = std::string(dir) + "/libzorzovuvori.so";
        {
            std::ifstream in(library, std::ios::binary);
            std::ofstream out(copy, std::ios::binary);
            out << in.rdbuf();
        }
        setenv("ZOR_APP_LIBRARY_COPY", dir, 1);
        setenv("LD_LIBRARY_PATH", dir, 1);
        execv("/proc/self/exe", argv);
        std::printf("FAILED: exec: %s\n", std::strerror(errno));
        return 2;
    }
    const std::string dir = copy_dir;
    if (LoadedLibrary().rfind(dir, 0) != 0) {
        std::printf("FAILED: the library was loaded from %s, not from %s\n",
                    LoadedLibrary().c_str(), dir.c_str());
        return 1;
    }
    int failed = 0;
    for (const Case& c : Cases()) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) _exit(RunCase(c, dir));
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("FAILED: %s (%s %d)\n", c.name, WIFEXITED(status) ? "exit" : "signal",
                        WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
            ++failed;
        }
        std::remove((dir + "/zor_zovuv_ori.xml").c_str());
        rmdir((dir + "/zor_zovuv_ori.xml").c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("%zu passed, %d failed\n", Cases().size() - failed, failed);
    return failed == 0 ? 0 : 1;
}
