// Records latency points as an application does, through the library's exported profile: the
// thread-local ring pointers of the save path resolve across the library boundary, and each
// thread's points land in its own file. Writes to a data directory of its own under /dev/shm
// and removes it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "client/instrumentation/latency_profile.h"
#include "client/instrumentation/latency_tags.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main() {
    namespace lp = latency_profile;
    const std::string name = "app_test_" + std::to_string(getpid());
    const std::string login = lp::g_shm_dir_name;
    const std::string dir = "/dev/shm/" + login + "_" + name;
    Check(!login.empty(), "the login is known at load");

    const int rc = lp::Start({{"LatencyDataDir", name},
                              {"MaxFileSize", "128"},
                              {"InitialNumberFiles", "2"},
                              {"TimestampFunctionType", "tsc"}});
    Check(rc == 0, "Start: " + lp::GetErrMsg());
    for (unsigned long value : {7ul, 8ul}) {
        std::thread([value] { lp::g_save_func(lp::kTagA2b, value); }).join();
    }
    lp::Stop();
    for (unsigned long n = 0; n < 2; ++n) {
        const std::string file = Read(dir + "/" + lp::g_shm_file_name + std::to_string(n) + ".lat");
        Check(file.size() == 192, "file " + std::to_string(n) + " size");
        Check(file.size() == 192 && file.compare(64, 16, "A2b             ") == 0 &&
                  static_cast<unsigned char>(file[64 + 32]) == 7 + n,
              "file " + std::to_string(n) + " record");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return failures == 0 ? 0 : 1;
}
