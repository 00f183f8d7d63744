// GetErrorMessage against a plain std::unordered_map<int, std::string>::find of the same
// texts, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>

#include "client/errors/error_message.h"

namespace {

using zor::zovuv_ori::GetErrorMessage;

const std::unordered_map<int, std::string>& BaselineMap() {
    // Built by the first call and never deleted, so the returned reference stays valid until the
    // process ends.
    static const auto* map = [] {
        auto* m = new std::unordered_map<int, std::string>;
#define ZOR_ERROR_CODE(value, name, text) m->emplace(value, text);
// Codes without a text expand to nothing, so a find for one of them returns end().
#define ZOR_ERROR_CODE_NO_TEXT(value, name)
#include "zor_zovuv_ori/zor_error_code_list.inc"
        return m;
    }();
    return *map;
}

void BM_UnorderedMapFind(benchmark::State& state) {
    // Fetched before the loop, which keeps building the map out of the measured time.
    const auto& map = BaselineMap();
    int id = -1025;
    for (auto _ : state) {
        // Makes the compiler treat id as changed on each pass, so it can't fold the lookup or move
        // it out of the loop.
        benchmark::DoNotOptimize(id);
        auto it = map.find(id);
        // Dereferenced without an end() check, so id must be a code listed with a text.
        benchmark::DoNotOptimize(it->second.c_str());
    }
}
BENCHMARK(BM_UnorderedMapFind);

void BM_GetErrorMessageCommonId(benchmark::State& state) {
    int32_t id = -1025;
    const char* reject = "";
    for (auto _ : state) {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(GetErrorMessage(reject, id, 101));
    }
}
BENCHMARK(BM_GetErrorMessageCommonId);

void BM_GetErrorMessageExchangeReject(benchmark::State& state) {
    int32_t id = 300100;
    const char* reject = "20002";
    for (auto _ : state) {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(reject);
        benchmark::DoNotOptimize(GetErrorMessage(reject, id, 101));
    }
}
BENCHMARK(BM_GetErrorMessageExchangeReject);

}  // namespace
