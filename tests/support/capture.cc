/*
 * Redirects a descriptor into an unlinked temporary file until Finish restores it and returns what
 * was written. Buffers are flushed before both switches, so that earlier output stays out and
 * captured output is complete.
 */
#include "tests/support/capture.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace zor_test {

namespace capture {
void FlushAll() {
    std::cout.flush();
    std::cerr.flush();
    fflush(nullptr);
}
}  // namespace capture

OutputCapture::OutputCapture(int fd) : fd_(fd) {
    char name[] = "/tmp/zor_capture_XXXXXX";
    file_ = mkstemp(name);
    if (file_ < 0) throw std::runtime_error("mkstemp failed");
    unlink(name);
    capture::FlushAll();
    saved_ = dup(fd_);
    dup2(file_, fd_);
}

OutputCapture::~OutputCapture() { Finish(); }

std::string OutputCapture::Finish() {
    // A second call, such as the destructor's after an explicit one, returns empty.
    if (saved_ < 0) return {};
    capture::FlushAll();
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::string out;
    char buf[4096];
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(file_);
    file_ = -1;
    return out;
}

}  // namespace zor_test
