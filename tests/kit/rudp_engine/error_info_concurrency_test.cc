/*
 * Checks that error text belongs to the thread that set it: four workers set and reread their own
 * text 1000 times, and the main thread's text must outlast them.
 */
#include "kit/rudp_engine/error_info.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tuk_impl {
namespace rudp {
namespace error_info_concurrency_test {

TEST(ErrorInfoConcurrencyTest, EachThreadKeepsItsOwnText) {
    SetErrorInfo("main thread");
    std::vector<std::thread> threads;
    // Ints, because vector<bool> packs flags together and the workers' writes would race. A worker
    // that returns early leaves its 0.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            // Empty until this thread sets one.
            if (std::string(GetErrorInfo()) != "") return;
            const std::string mine = "thread " + std::to_string(t);
            for (int i = 0; i < 1000; ++i) {
                SetErrorInfo(mine);
                if (mine != GetErrorInfo()) return;
            }
            ok[t] = 1;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
    EXPECT_STREQ(GetErrorInfo(), "main thread");
}

}  // namespace error_info_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
