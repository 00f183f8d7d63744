// The library's path helpers, called as an application does: the module path is the library's
// own, however the program calls it, and the C function called from the program's code names the
// program.
#include <limits.h>
#include <link.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "client/core/util/paths.h"

namespace {

int failures = 0;

void Expect(const std::string& got, const std::string& want, const char* what) {
    // An empty expectation fails even when both sides match; otherwise a path that could not be
    // resolved would agree with a helper that also returned nothing.
    if (got != want || want.empty()) {
        std::printf("FAILED: %s: \"%s\", expected \"%s\"\n", what, got.c_str(), want.c_str());
        ++failures;
    }
}

// Resolves symbolic links, so that two spellings of one file compare equal. A null or unresolvable
// path gives an empty string, and the result is copied out of the local buffer.
std::string Real(const char* path) {
    char buf[PATH_MAX];
    return path && realpath(path, buf) ? buf : "";
}

std::string LibraryPath() {
    std::string path;
    // The callback has to be a plain function pointer, so the lambda captures nothing and reaches
    // path through the last argument.
    dl_iterate_phdr(
        [](dl_phdr_info* module, size_t, void* out) {
            const char* name = module->dlpi_name;
            if (name && std::strstr(name, "libzorzovuvori.so")) {
                *static_cast<std::string*>(out) = name;
                // A nonzero return ends the walk at the first match.
                return 1;
            }
            return 0;
        },
        &path);
    return Real(path.c_str());
}

// "/a/b/lib.so" gives "/a/b"; a path without a slash comes back whole.
std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

int main() {
    const std::string library = LibraryPath();
    const std::string program = Real("/proc/self/exe");
    Expect(zor::api::GetModulePath(), library, "GetModulePath");
    Expect(zor::api::GetModuleDir(), Directory(library), "GetModuleDir");
    // With no library found, rfind gives npos and adding 1 wraps to 0, so substr yields an empty
    // name that Expect reports.
    Expect(zor::api::GetModuleName(), library.substr(library.rfind('/') + 1), "GetModuleName");
    Expect(zor::api::GetExecutablePath(), program, "GetExecutablePath");
    Expect(zor::api::GetExecutableDir(), Directory(program), "GetExecutableDir");

    // The first call has no buffer and only asks for the length; the second fills a string of
    // exactly that size. A failed first call leaves the string empty, which cannot match the
    // program's path.
    const int length = wai_getModulePath(nullptr, 0, nullptr);
    std::string own(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) wai_getModulePath(&own[0], length, nullptr);
    Expect(own, program, "wai_getModulePath from the program");

    std::printf("%s: module dir %s\n", failures == 0 ? "ok" : "FAILED",
                zor::api::GetModuleDir().c_str());
    return failures == 0 ? 0 : 1;
}
