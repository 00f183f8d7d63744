/*
 * Reads a log back by the start of its file name.
 */
#include "tests/client/core/context/context_rig.h"

#include <filesystem>

namespace zor_test {

std::string ReadLogFile(const TempDir& dir, const std::string& stem) {
    // The iteration order is unspecified, so with several matches any may be read.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, stem.size(), stem) == 0 && entry.is_regular_file()) {
            return ReadFile(entry.path().string());
        }
    }
    // An empty log gives this too.
    return "";
}

}  // namespace zor_test
