#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <boost/thread/thread.hpp>

namespace tuk_impl {

// Every kit thread starts through these, so it carries a name visible to the system (the
// kernel keeps 15 characters). The description is carried along for the reader of the code.
// An exception escaping `fn` is left to the thread library (a std::thread terminates).
std::thread std_thread(const char* name, const char* description, std::function<void()> fn);
boost::thread boost_thread(const char* name, const char* description, std::function<void()> fn);

// For tests: while `name` is set, starting a std_thread of that name fails as on a system with
// no room for another thread (std::system_error, resource_unavailable_try_again). Null lifts it.
void RefuseThreadStarts(const char* name);

// Body of the new thread: names it, runs `fn`, then frees both heap strings.
void EntryWrapper(std::string* name, std::string* description, std::function<void()> fn);

// Names the calling thread and runs `fn`.
void DoEntryWrapper(const char* name, const char* description, const std::function<void()>& fn);

// The process a background thread was started in. A child made by fork() has copies of the
// parent's thread objects, and of the flags only those threads would change, but none of the
// threads: a join of one, or a wait for what it would do, never ends there. Marked where the
// thread starts; a check is one getpid(), for stops and ends, never for a hot path.
class ThreadHome {
public:
    void Mark() noexcept;
    // True when no thread was marked, or when the calling process marked it.
    bool Here() const noexcept;

private:
    std::atomic<int> pid_{0};
};

// Joins `thread` in the process that started it; in any other drops its handle unjoined (without
// the thread library: a fork's child, a sanitizer's too, has no such thread to detach).
void JoinAtHome(std::thread& thread, const ThreadHome& home);

}  // namespace tuk_impl
