/*
 * Remembers by pid which process claimed the library and tells others apart by comparing that pid
 * with getpid(). Claim stores the pid and a hook for forked children, the fork handler runs that
 * hook in the child, and TellChild prints its notice once until a fork resets the flag.
 */
#include "client/core/context/process_owner.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "client/core/log/client_log.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {
namespace process_owner {

namespace {

std::atomic<pid_t> g_owner{0};
std::atomic<void (*)()> g_in_child{nullptr};
std::atomic<bool> g_told{false};

void ForkedChild() {
    api::MuteLogs();
    // A child that has printed its notice may fork again; its own child starts unset and can print
    // too.
    g_told.store(false, std::memory_order_relaxed);
    if (void (*in_child)() = g_in_child.load(std::memory_order_acquire)) in_child();
}

}  // namespace

void Claim(void (*in_child)()) {
    g_in_child.store(in_child, std::memory_order_release);
    g_owner.store(::getpid(), std::memory_order_release);
    // The static is initialised once, so a second Claim swaps the hook in g_in_child without
    // adding another fork handler.
    static const bool registered = pthread_atfork(nullptr, nullptr, &ForkedChild) == 0;
    (void)registered;
}

bool InOwner() {
    const pid_t owner = g_owner.load(std::memory_order_acquire);
    return owner == 0 || owner == ::getpid();
}

void TellChild() {
    if (g_told.exchange(true, std::memory_order_relaxed)) return;
    char line[512];
    const int n = std::snprintf(
        line, sizeof line,
        "ZORZovuvORI: process %ld is a child of process %ld, which called Init: it may use "
        "nothing of the library (Init answers %d, every other call %d, an object it makes is "
        "not constructed) and ends without touching the parent's session. Call Init after "
        "fork(), in the process that uses the library.\n",
        static_cast<long>(::getpid()), static_cast<long>(g_owner.load(std::memory_order_acquire)),
        static_cast<int>(ZORErrorCode::kDupInitIsNotAllowed),
        static_cast<int>(ZORErrorCode::kNotStaticInit));
    // snprintf returns the full length even when it cut the text: at 600, only the 511 characters
    // held in line are written.
    if (n > 0) {
        const ssize_t written = ::write(
            STDERR_FILENO, line,
            static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
        (void)written;
    }
}

}  // namespace process_owner
}  // namespace zovuv_ori
}  // namespace zor
