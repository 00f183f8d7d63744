#pragma once

#include <string>

namespace zor_test {

// Redirects a file descriptor (1 or 2) into a temporary file until Finish() or destruction.
// C stdio and the C++ streams are flushed on both edges, so output of either kind is caught.
class OutputCapture {
public:
    explicit OutputCapture(int fd);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Restores the descriptor and returns what was written meanwhile.
    std::string Finish();

private:
    int fd_;
    int saved_ = -1;
    int file_ = -1;
};

class StdoutCapture : public OutputCapture {
public:
    StdoutCapture() : OutputCapture(1) {}
};

class StderrCapture : public OutputCapture {
public:
    StderrCapture() : OutputCapture(2) {}
};

}  // namespace zor_test
