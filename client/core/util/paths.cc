#include "client/core/util/paths.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxMapsLine = 4096;
constexpr int kModuleTries = 5;  // the maps file can change while it is read
constexpr char kDeleted[] = " (deleted)";

// Hands a resolved path to the caller as both C functions promise.
int Deliver(const char* path, char* out, int capacity, int* dirname_length) {
    const size_t n = std::strlen(path);
    if (n > static_cast<size_t>(INT32_MAX)) return -1;
    const int length = static_cast<int>(n);
    if (out != nullptr && capacity >= length) std::memcpy(out, path, n);
    if (dirname_length != nullptr) {
        const char* slash = std::strrchr(path, '/');
        *dirname_length = slash == nullptr ? -1 : static_cast<int>(slash - path);
    }
    return length;
}

// The path field of a maps line (it may hold blanks), without the line end; null when the line
// maps no file. `line` is changed in place.
char* MapsPath(char* line, uintptr_t* start, uintptr_t* end) {
    unsigned long lo = 0, hi = 0;
    int path_at = 0;
    // start-end perms offset dev inode, then the path from the first non-blank after them
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &lo, &hi, &path_at) < 2 || path_at == 0)
        return nullptr;
    *start = lo;
    *end = hi;
    char* path = line + path_at;
    path[std::strcspn(path, "\n")] = '\0';
    return path[0] == '/' ? path : nullptr;
}

// realpath of a maps entry; a file replaced since it was mapped shows " (deleted)", and its
// directory is still the one it was loaded from.
bool ResolveMapped(char* path, char* resolved) {
    if (realpath(path, resolved) != nullptr) return true;
    const size_t n = std::strlen(path), k = sizeof kDeleted - 1;
    if (n <= k || std::strcmp(path + n - k, kDeleted) != 0) return false;
    path[n - k] = '\0';
    return realpath(path, resolved) != nullptr;
}

using PathFn = int (*)(char*, int, int*);

enum class Part { kPath, kDir, kName };

std::string PathPart(PathFn fn, Part part) {
    const int length = fn(nullptr, 0, nullptr);
    if (length <= 0) return std::string();
    std::string path(static_cast<size_t>(length) + 1, '\0');
    int dirname_length = -1;
    const int again = fn(&path[0], length, &dirname_length);
    if (again != length) return std::string();  // changed between the calls
    path.resize(static_cast<size_t>(length));
    switch (part) {
        case Part::kPath:
            return path;
        case Part::kDir:
            return dirname_length < 0 ? std::string() : path.substr(0, dirname_length);
        case Part::kName:
            return path.substr(static_cast<size_t>(dirname_length + 1));
    }
    return std::string();
}

}  // namespace

extern "C" {

int wai_getExecutablePath(char* out, int capacity, int* dirname_length) {
    char resolved[PATH_MAX];
    if (realpath("/proc/self/exe", resolved) == nullptr) return -1;
    return Deliver(resolved, out, capacity, dirname_length);
}

// Not inlined: the return address must be in the caller's code.
__attribute__((noinline)) int wai_getModulePath(char* out, int capacity, int* dirname_length) {
    const uintptr_t address =
        reinterpret_cast<uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
    char line[kMaxMapsLine];
    char resolved[PATH_MAX];
    for (int attempt = 0; attempt < kModuleTries; ++attempt) {
        FILE* maps = std::fopen("/proc/self/maps", "re");
        if (maps == nullptr) return -1;
        bool found = false, ok = false, line_start = true;
        while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
            // The rest of an over-long line is no line of its own.
            const bool at_start = line_start;
            line_start = std::strchr(line, '\n') != nullptr;
            if (!at_start) continue;
            uintptr_t start = 0, end = 0;
            char* path = MapsPath(line, &start, &end);
            if (path == nullptr || address < start || address >= end) continue;
            found = true;
            ok = ResolveMapped(path, resolved);
        }
        std::fclose(maps);
        if (found) return ok ? Deliver(resolved, out, capacity, dirname_length) : -1;
    }
    return -1;
}

}  // extern "C"

namespace zor {
namespace api {

std::string GetExecutablePath() { return PathPart(wai_getExecutablePath, Part::kPath); }
std::string GetExecutableDir() { return PathPart(wai_getExecutablePath, Part::kDir); }
std::string GetExecutableName() { return PathPart(wai_getExecutablePath, Part::kName); }
std::string GetModulePath() { return PathPart(wai_getModulePath, Part::kPath); }
std::string GetModuleDir() { return PathPart(wai_getModulePath, Part::kDir); }
std::string GetModuleName() { return PathPart(wai_getModulePath, Part::kName); }

}  // namespace api
}  // namespace zor
