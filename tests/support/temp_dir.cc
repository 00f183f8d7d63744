/*
 * Gives a test its own scratch directory: the constructor creates it and the destructor deletes
 * the whole tree. The helpers write and read files in binary mode, so bytes pass through
 * unchanged.
 */
#include "tests/support/temp_dir.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zor_test {

namespace temp_dir {
// Returns 0 even when a removal fails, since a non-zero result would stop the nftw walk and leave
// the remaining entries behind.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}
}  // namespace temp_dir

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zor_test_XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = templ;
}

// FTW_DEPTH visits the contents before their directory, which can only be removed once empty;
// FTW_PHYS keeps the walk from following symbolic links out of the tree.
TempDir::~TempDir() { nftw(path_.c_str(), temp_dir::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::Write(const std::string& name, const std::string& content) const {
    std::string p = File(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    return p;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace zor_test
