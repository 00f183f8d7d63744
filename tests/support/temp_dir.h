#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zor_test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string File(const std::string& name) const;
    // Writes `content` to File(name) and returns that path.
    std::string Write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

// Test fixture owning one TempDir.
class TempDirTest : public ::testing::Test {
protected:
    TempDir tmp_;
};

std::string ReadFile(const std::string& path);

}  // namespace zor_test
