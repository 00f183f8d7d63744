// A strategy plugin as a desk writes one: it links the library, the host that loads it does not.
// One run: Init, an object, C001's login, a burst of orders sent back to back (a refused one sent
// again until taken), every answer waited for, then Logout, Release, delete and, when asked,
// Stop. Every call has returned when the run returns; the host then unloads the plugin, and the
// library with it.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "tests/app/app_process.h"
#include "tests/app/plugin/plugin.h"
#include "tests/app/simulator_client.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;

class Answers : public ZORQuantHandler {
public:
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ++answers_;
        }
        changed_.notify_all();
    }
    // False when fewer than `n` came within the (scaled) bound.
    bool Wait(long n) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, zor_test::Scaled(60s), [&] { return answers_ >= n; });
    }
    long answers() {
        std::lock_guard<std::mutex> hold(mutex_);
        return answers_;
    }
    void OnRecovering(const char*) override { recoveries.fetch_add(1); }
    std::atomic<long> recoveries{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long answers_ = 0;
};

int Fail(const std::string& what) {
    std::printf("plugin: %s\n", what.c_str());
    std::fflush(stdout);
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int zor_plugin_run(const ZorPluginRun* run) {
    ZORProperties init;
    for (const char* key : {"common_log_path", "indicator_log_path", "io_log_path"}) {
        init.SetValue(key, (std::string(run->dir) + "/logs/").c_str());
    }
    init.SetValue("1_latency_backup_dir", (std::string(run->dir) + "/latency").c_str());
    if (run->latency != 0) {
        init.SetValue("is_enable_latency", "1");
        init.SetValue("2_latency_max_file_size", "4096");
    }
    const int32_t init_code = ZORZovuvORI::Init(&init);
    if (init_code != 0) return Fail("Init answered " + std::to_string(init_code));
    Answers answers;
    ZORZovuvORI* api =
        zor_app::NewObject(answers, zor_app::ClientSettings(run->port, run->rudp != 0));
    const int32_t login = zor_app::LogIn(*api);
    if (login != 0) return Fail("Login answered " + std::to_string(login));
    ZORReqCashAuctionOrderMsg* order = zor_app::NewOrder();
    for (long id = 1; id <= run->orders; ++id) {
        if (run->fork_child != 0 && id == run->orders / 2) {
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) return kZorPluginInChild;
            const int status =
                zor_app::WaitEnded(child, zor_test::Scaled(std::chrono::milliseconds(20s)));
            if (status != 0) {
                return Fail("the forked child that unloads the library ended with " +
                            std::to_string(status) + " (-1: not within the bound)");
            }
        }
        const int32_t code = zor_app::SendTaken(*api, order, id);
        if (code != 0) return Fail("order " + std::to_string(id) + " answered " +
                                   std::to_string(code));
    }
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    if (!answers.Wait(run->orders)) {
        return Fail(std::to_string(answers.answers()) + " answers of " +
                    std::to_string(run->orders));
    }
    if (answers.recoveries.load() != 0) {
        return Fail(std::to_string(answers.recoveries.load()) + " OnRecovering");
    }
    if (api->Logout() != 0) return Fail("Logout failed");
    if (api->Release() != 0) return Fail("Release failed");
    delete api;
    if (run->stop != 0 && ZORZovuvORI::Stop() != 0) return Fail("Stop failed");
    return 0;
}
