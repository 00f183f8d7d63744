#include "kit/foundation/threads.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

namespace tuk_impl {

namespace {

std::atomic<const char*> g_refused_name{nullptr};

std::unique_ptr<std::string> HeapText(const char* text) {
    return std::make_unique<std::string>(text ? text : "");
}

// Starts `Thread` running EntryWrapper; the strings belong to the new thread once it exists.
template <class Thread>
Thread StartNamed(const char* name, const char* description, std::function<void()> fn) {
    std::unique_ptr<std::string> n = HeapText(name);
    std::unique_ptr<std::string> d = HeapText(description);
    Thread t([n = n.get(), d = d.get(), fn = std::move(fn)]() { EntryWrapper(n, d, fn); });
    n.release();
    d.release();
    return t;
}

}  // namespace

void RefuseThreadStarts(const char* name) { g_refused_name.store(name, std::memory_order_release); }

std::thread std_thread(const char* name, const char* description, std::function<void()> fn) {
    const char* refused = g_refused_name.load(std::memory_order_acquire);
    if (refused != nullptr && name != nullptr && std::strcmp(refused, name) == 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return StartNamed<std::thread>(name, description, std::move(fn));
}

boost::thread boost_thread(const char* name, const char* description, std::function<void()> fn) {
    return StartNamed<boost::thread>(name, description, std::move(fn));
}

void EntryWrapper(std::string* name, std::string* description, std::function<void()> fn) {
    std::unique_ptr<std::string> n(name);
    std::unique_ptr<std::string> d(description);
    DoEntryWrapper(n ? n->c_str() : "", d ? d->c_str() : "", fn);
}

void DoEntryWrapper(const char* name, const char* description, const std::function<void()>& fn) {
    // PR_SET_NAME cuts long names itself, where pthread_setname_np would refuse them.
    prctl(PR_SET_NAME, name ? name : "", 0, 0, 0);
    if (fn) fn();
}

void ThreadHome::Mark() noexcept {
    pid_.store(static_cast<int>(::getpid()), std::memory_order_release);
}

bool ThreadHome::Here() const noexcept {
    const int pid = pid_.load(std::memory_order_acquire);
    return pid == 0 || pid == static_cast<int>(::getpid());
}

void JoinAtHome(std::thread& thread, const ThreadHome& home) {
    if (!thread.joinable()) return;
    if (home.Here()) {
        thread.join();
        return;
    }
    // No call into the thread library, whose child (a sanitizer's too) knows no such thread:
    // the handle is dropped unjoined. It owns nothing but the thread's id.
    new (&thread) std::thread();
}

}  // namespace tuk_impl
