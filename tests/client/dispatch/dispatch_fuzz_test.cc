// Random and damaged frames fed to the gateway handler, every row and unknown types, with every
// log level on (the rig's log) so the print forms run too. Run under the address sanitizer: nothing may be read
// outside the frame, and nothing may crash. The seed is fixed; ZOR_DISPATCH_FUZZ_SEED picks
// another and ZOR_DISPATCH_FUZZ_ROUNDS runs longer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "client/dispatch/dispatch_table.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test {
namespace dispatch_fuzz_test {

namespace dt = zor::zovuv_ori::dispatch_table;
namespace sim = gateway_sim;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// Frames of the session replies the handler reads itself, well formed, to damage.
std::vector<std::string> Seeds() {
    sim::FpgaAccountTable accounts;
    accounts.cust_id = "C001";
    accounts.accounts.push_back({"A001", 101, 1, 2, 3, "127.0.0.1", 9000, 1, 99});
    accounts.accounts.push_back({"A002", 102, 4, 5, 6, "", 0, 0, 0});
    return {
        sim::FpgaSecurityAnswer("C001", 1, {{"600000", 1}, {"000001", 2}}),
        sim::FpgaAccountAnswer(accounts),
        sim::VersionQueryAnswer("A_B_V3.2.3.3"),
        sim::ConfigInfoAnswer({2, 1}),
        sim::SubscriptionAnswer(1),
    };
}

class Fuzzer {
public:
    explicit Fuzzer(uint64_t seed) : rng_(seed) {}

    uint32_t Below(uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }
    std::string RandomBytes(size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(Below(256));
        return s;
    }
    // A frame of `type` with a random body and, mostly, a body_length that fits it.
    std::string RandomFrame(uint32_t type) {
        const size_t body = Below(4) == 0 ? Below(4000) : Below(400);
        FrameBuilder f(type, static_cast<uint16_t>(Below(3) == 0 ? Below(65536) : 8));
        f.Raw(RandomBytes(body));
        if (Below(4) == 0) f.DeclareBodyLength(Below(2) == 0 ? Below(8192) : 0xFFFFFFFFu - Below(64));
        std::string frame = f.Build();
        if (Below(8) == 0) frame.resize(Below(static_cast<uint32_t>(frame.size()) + 1));
        return frame;
    }
    // `frame` with a few bytes changed, maybe cut or lengthened.
    std::string Damage(std::string frame) {
        const uint32_t edits = 1 + Below(8);
        for (uint32_t i = 0; i < edits && !frame.empty(); ++i) {
            const size_t at = Below(static_cast<uint32_t>(frame.size()));
            switch (Below(4)) {
                case 0:  // a count or length word turned huge
                    for (size_t k = at; k < at + 4 && k < frame.size(); ++k) frame[k] = '\xff';
                    break;
                case 1:
                    frame[at] = static_cast<char>(frame[at] ^ (1 << Below(8)));
                    break;
                case 2:
                    frame[at] = static_cast<char>(Below(256));
                    break;
                default:
                    frame.resize(at);
                    break;
            }
        }
        if (Below(6) == 0) frame += RandomBytes(Below(64));
        return frame;
    }

private:
    std::mt19937_64 rng_;
};

TEST(DispatchFuzz, RandomAndDamagedFramesNeverCrashTheHandler) {
    Fuzzer fuzz(EnvNumber("ZOR_DISPATCH_FUZZ_SEED", 20240601));
    const uint64_t rounds = EnvNumber("ZOR_DISPATCH_FUZZ_ROUNDS", 4000);
    const std::vector<std::string> seeds = Seeds();
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < dt::RowCount(); ++i) types.push_back(dt::RowAt(i).msg_type);

    for (uint64_t round = 0; round < rounds; ++round) {
        DispatchRig rig;  // fresh doubles now and then keep their records small
        rig.services.fpga_mode = fuzz.Below(2) == 0;
        for (int k = 0; k < 25; ++k) {
            const uint32_t pick = fuzz.Below(10);
            if (pick < 6) {
                // A listed type, maybe given under another type than its header says.
                const uint32_t type = types[fuzz.Below(static_cast<uint32_t>(types.size()))];
                std::string frame = fuzz.RandomFrame(type);
                rig.Feed(8, fuzz.Below(8) == 0 ? fuzz.Below(0xFFFFFFFFu) : type, frame);
            } else if (pick < 9) {
                rig.Feed(fuzz.Damage(seeds[fuzz.Below(static_cast<uint32_t>(seeds.size()))]));
            } else {
                rig.Feed(static_cast<uint16_t>(fuzz.Below(65536)), fuzz.Below(0xFFFFFFFFu),
                         fuzz.RandomBytes(fuzz.Below(64)));
            }
        }
        // Every frame was journalled once, whatever it was; the rig's log took every level.
        ASSERT_EQ(rig.recorder.OfKind(0).size(), 25u);
    }
}

}  // namespace dispatch_fuzz_test
}  // namespace zor_test
