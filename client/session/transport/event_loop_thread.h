#pragma once

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace zor {
namespace api {
namespace impl {

// The thread on which a connection hands its events to the session, one at a time and in order.
class EventLoopThread {
public:
    bool started() const { return thread_.joinable(); }
    // Whether the calling thread runs the loop.
    bool on_thread() const {
        return thread_id_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

    // Runs the loop on a new thread until Stop.
    void Start() {
        guard_.emplace(loop_.get_executor());
        thread_ = std::thread([this] {
            thread_id_.store(std::this_thread::get_id(), std::memory_order_release);
            try {
                loop_.restart();
                loop_.run();
            } catch (...) {
                // An escaping exception ends the thread quietly; the connection delivers no more
                // events.
            }
        });
    }

    template <class Handler>
    void Post(Handler&& handler) {
        boost::asio::post(loop_, std::forward<Handler>(handler));
    }

    // Stops the loop, dropping what is queued, and waits for the thread.
    void Stop() {
        guard_.reset();
        if (!loop_.stopped()) loop_.stop();
        if (thread_.joinable()) {
            // A handler that destroys its connection from an event cannot wait for its own
            // thread.
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
        thread_id_.store(std::thread::id(), std::memory_order_release);
    }

private:
    using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    boost::asio::io_context loop_;
    std::optional<WorkGuard> guard_;
    std::thread thread_;
    std::atomic<std::thread::id> thread_id_{};
};

}  // namespace impl
}  // namespace api
}  // namespace zor
