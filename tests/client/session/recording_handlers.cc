/*
 * Appends what each callback delivers to a list under a mutex and hands tests a copy of that list,
 * so a test can inspect a snapshot while other threads go on delivering. Connection events also
 * signal a condition variable, which lets a test block until enough have come; the message lists
 * have no such signal. Latency points go through a plain function pointer that carries no object,
 * so their list is shared by the whole process and each new recorder empties it.
 */
#include "tests/client/session/recording_handlers.h"

#include "client/instrumentation/time_point_saver.h"
#include "tests/support/time_scale.h"

namespace zor_test {

void RecordingEvents::OnEvent(zor::api::Connection::EventType type, const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({static_cast<int>(type), what, std::this_thread::get_id()});
    changed_.notify_all();
}

std::vector<RecordingEvents::Event> RecordingEvents::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Counts from construction, not from the call: after two events WaitFor(2) returns at once and
// WaitFor(3) waits for one more. The predicate is tested before sleeping, so an event that came
// earlier is not missed.
bool RecordingEvents::WaitFor(size_t count) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, Scaled(std::chrono::seconds(5)),
                             [&] { return events_.size() >= count; });
}

std::vector<int> RecordingEvents::types() const {
    std::vector<int> out;
    // events() takes the lock and returns a copy, so this method must not hold the non-recursive
    // mutex itself.
    for (const Event& e : events()) out.push_back(e.type);
    return out;
}

void RecordingMessages::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                  uint32_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({msg_ver, msg_type, std::string(data, len), std::this_thread::get_id()});
}

std::vector<RecordingMessages::Received> RecordingMessages::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void RecordingSessionEvents::OnEvent(uint8_t code, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({code, text});
}

std::vector<RecordingSessionEvents::Event> RecordingSessionEvents::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void RecordingDispatch::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                  uint32_t len) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({msg_ver, msg_type, std::string(data, len), std::this_thread::get_id()});
}

std::vector<RecordingMessages::Received> RecordingDispatch::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

namespace recording_handlers {

std::mutex g_points_mutex;
std::vector<RecordingTimePoints::Point> g_points;

void SavePoint(const char* tag, unsigned long value) {
    std::lock_guard<std::mutex> lock(g_points_mutex);
    // Takes exactly 16 bytes and looks for no terminator, so the tag must have that many readable.
    g_points.push_back({std::string(tag, 16), value});
}

}  // namespace recording_handlers

// The former saver is kept for the destructor to put back, so nested recorders must end in reverse
// order.
RecordingTimePoints::RecordingTimePoints() : saved_(latency_profile::g_save_func) {
    std::lock_guard<std::mutex> lock(recording_handlers::g_points_mutex);
    recording_handlers::g_points.clear();
    latency_profile::g_save_func = &recording_handlers::SavePoint;
}

RecordingTimePoints::~RecordingTimePoints() { latency_profile::g_save_func = saved_; }

std::vector<RecordingTimePoints::Point> RecordingTimePoints::points() {
    std::lock_guard<std::mutex> lock(recording_handlers::g_points_mutex);
    return recording_handlers::g_points;
}

}  // namespace zor_test
