/*
 * Stands in for a network transport by calling the gateway simulator directly: Send hands bytes to
 * it on the caller's thread, and its replies come back through Deliver on whichever thread caused
 * them. Replies wait in frames_ and state changes in events_, each queue drained by a thread that
 * Init starts; before Init both just fill up. mutex_ guards the queues and the scripted settings,
 * and wake_ serves both threads and WaitIdle. Status moves by compare-exchange, so when several
 * closers meet, one of them ends the connection.
 */
#include "tests/gateway_sim/fake_connection.h"

#include <utility>

#include "client/wire/framing.h"
#include "tests/support/time_scale.h"

namespace zor_test::gateway_sim {

FakeConnection::FakeConnection(GatewaySimulator& gateway) : gateway_(gateway) {}

FakeConnection::~FakeConnection() {
    // Detaching first stops the gateway from finding this peer for later frames; the threads are
    // joined before the members they use go away.
    uint64_t id = connection_.exchange(0);
    if (id != 0) gateway_.Detach(id);
    StopThreads();
}

int32_t FakeConnection::Init(const InitParam& param) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Init changes nothing and returns -1.
    if (event_thread_.joinable()) return -1;
    local_ip_ = param.local_ip;
    event_handler_.store(param.event_handler, std::memory_order_release);
    message_handler_.store(param.message_handler, std::memory_order_release);
    event_thread_ = std::thread([this] { EventLoop(); });
    receive_thread_ = std::thread([this] { ReceiveLoop(); });
    return 0;
}

void FakeConnection::StopThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so a thread between testing its condition and sleeping cannot miss
        // the wake-up. Both loops then return even with items queued, and those are not delivered.
        stopping_ = true;
    }
    wake_.notify_all();
    if (event_thread_.joinable()) event_thread_.join();
    if (receive_thread_.joinable()) receive_thread_.join();
}

int32_t FakeConnection::AsyncConnect(const ConnectParam& param) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the status check, so connects() also lists attempts refused with -2, -3
        // or -7.
        connects_.push_back(param);
    }
    uint8_t found = kStatusDisconnected;
    // A failed exchange leaves the actual status in found, which picks the code: a connect on an
    // open connection returns -3.
    if (!status.compare_exchange_strong(found, kStatusConnecting)) {
        switch (found) {
            case kStatusConnecting: return -2;
            case kStatusConnected: return -3;
            case kStatusDisconnecting: return -7;
            default: return -1;
        }
    }
    uint64_t id = gateway_.Attach(this);
    if (id == 0) {
        status.store(kStatusDisconnected);
        PostEvent(kConnectFail, "connect to remote address failed");
        // The attempt itself was started, so the result is 0; the refusal is told by the event and
        // the status.
        return 0;
    }
    // The id is stored before the status reads Connected, so a Send that passes the status check
    // can find it.
    connection_.store(id, std::memory_order_release);
    status.store(kStatusConnected);
    PostEvent(kConnected, "Connected");
    bool drop = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connects_to_drop_ != 0) {
            --connects_to_drop_;
            drop = true;
        }
    }
    // Called after mutex_ is released, because the gateway calls back into Drop, whose PostEvent
    // locks it. The connected event is already queued, so the handler sees connected, error,
    // disconnected.
    if (drop) gateway_.Disconnect(id);
    return 0;
}

int32_t FakeConnection::Connect(const ConnectParam& param) {
    int32_t result = AsyncConnect(param);
    if (result != 0) return result;
    // AsyncConnect has settled the outcome by now, so nothing is waited for: a refused or
    // instantly dropped connection gives -5.
    return status.load() == kStatusConnected ? 0 : -5;
}

int32_t FakeConnection::Close() {
    uint8_t found = kStatusConnected;
    if (!status.compare_exchange_strong(found, kStatusDisconnecting)) {
        // Any other status falls through to the wait, which ends at once when already
        // disconnected; such a Close returns 0 and posts no event.
        if (found == kStatusConnecting) return -2;
        // As the real transports: a close that meets another closer (a heartbeat timeout, a
        // drop) returns once that one has finished, so a connect right after it can start.
        while (status.load() == kStatusDisconnecting) std::this_thread::yield();
        return 0;
    }
    uint64_t id = connection_.exchange(0, std::memory_order_acq_rel);
    if (id != 0) gateway_.Detach(id);
    status.store(kStatusDisconnected);
    PostEvent(kDisconnected, "Disconnected");
    return 0;
}

// Called by the gateway after it has erased the link, hence no Detach. If another closer got there
// first, nothing is posted.
void FakeConnection::Drop() {
    uint8_t found = kStatusConnected;
    if (!status.compare_exchange_strong(found, kStatusDisconnecting)) return;
    connection_.store(0, std::memory_order_release);
    PostEvent(kConnectionError, "end of stream");
    status.store(kStatusDisconnected);
    PostEvent(kDisconnected, "Disconnected");
}

void FakeConnection::LoseHeartbeat() {
    uint8_t found = kStatusConnected;
    if (!status.compare_exchange_strong(found, kStatusDisconnecting)) return;
    // Taking the id by exchange means one caller gets it and detaches; others read 0.
    uint64_t id = connection_.exchange(0, std::memory_order_acq_rel);
    PostEvent(kHeartbeatTimeout, "Heartbeat Timeout");
    if (id != 0) gateway_.Detach(id);
    status.store(kStatusDisconnected);
    PostEvent(kDisconnected, "Disconnected");
}

// Never raised by a transport: marks the place of a late drop in the event queue.
constexpr zor::api::Connection::EventType kLateDrop = zor::api::Connection::EventType(0);

int32_t FakeConnection::Send(const char* data, uint32_t len) {
    if (status.load() != kStatusConnected) return -4;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Pending drops come before scripted results. The event is queued by hand because mutex_
        // is held and PostEvent would lock it again.
        if (sends_to_drop_ != 0) {
            --sends_to_drop_;
            events_.emplace_back(kLateDrop, std::string());
            wake_.notify_all();
            return -6;
        }
        if (!send_results_.empty()) {
            // Each send uses up one result, and 0 lets it through: with {0, -6} the first send
            // reaches the gateway, the second returns -6, the third goes through again.
            int32_t result = send_results_.front();
            send_results_.pop_front();
            if (result != 0) return result;
        }
    }
    uint64_t id = connection_.load(std::memory_order_acquire);
    if (id == 0) return -4;
    sent_.fetch_add(1, std::memory_order_relaxed);
    // Outside mutex_, since the gateway may answer within this call through Deliver, which locks
    // it.
    gateway_.OnBytes(id, data, len);
    return 0;
}

void FakeConnection::ScriptSends(std::vector<int32_t> results) {
    std::lock_guard<std::mutex> lock(mutex_);
    send_results_.assign(results.begin(), results.end());
}

void FakeConnection::DropConnects(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    connects_to_drop_ = count;
}

void FakeConnection::DropAtSends(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    sends_to_drop_ = count;
}

void FakeConnection::LateDrop() {
    uint8_t found = kStatusConnected;
    if (status.compare_exchange_strong(found, kStatusDisconnecting)) {
        uint64_t id = connection_.exchange(0, std::memory_order_acq_rel);
        if (id != 0) gateway_.Detach(id);
    }
    PostEvent(kConnectionError, "end of stream");
    // The first exchange may have overwritten found. This one moves on from Disconnecting alone,
    // so a connection opened again meanwhile keeps its Connected status.
    found = kStatusDisconnecting;
    status.compare_exchange_strong(found, kStatusDisconnected);
    PostEvent(kDisconnected, "Disconnected");
}

std::vector<zor::api::Connection::ConnectParam> FakeConnection::connects() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connects_;
}

void FakeConnection::Deliver(std::string frame, std::chrono::milliseconds delay) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The frame is tagged with the connection open now, so ReceiveLoop can tell whether that
        // one has ended by the time it is due.
        frames_.push_back({connection_.load(std::memory_order_acquire), std::move(frame),
                           std::chrono::steady_clock::now() + delay});
    }
    wake_.notify_all();
}

void FakeConnection::PostEvent(EventType type, std::string what) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.emplace_back(type, std::move(what));
    }
    wake_.notify_all();
}

void FakeConnection::EventLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !events_.empty(); });
        if (stopping_) return;
        auto event = std::move(events_.front());
        events_.pop_front();
        // The event has left the queue but is not finished; this flag keeps WaitIdle waiting. The
        // lock is released so the handler may call Send or Close.
        signalling_ = true;
        lock.unlock();
        EventHandler* handler = event_handler_.load(std::memory_order_acquire);
        if (event.first == kLateDrop) {
            LateDrop();
        } else if (handler != nullptr) {
            handler->OnEvent(event.first, event.second);
        }
        lock.lock();
        signalling_ = false;
        wake_.notify_all();
    }
}

void FakeConnection::ReceiveLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !frames_.empty(); });
        if (stopping_) return;
        // Frames keep their order: a delayed one holds back those behind it.
        if (wake_.wait_until(lock, frames_.front().due, [&] { return stopping_; })) return;
        Pending next = std::move(frames_.front());
        frames_.pop_front();
        delivering_ = true;
        lock.unlock();
        // A frame meant for a connection that has ended since is lost with it.
        if (next.connection != 0 && next.connection == connection_.load(std::memory_order_acquire)) {
            // Counted before the frame is cut, so one that is incomplete or has no handler still
            // counts.
            received_.fetch_add(1, std::memory_order_relaxed);
            zor::vob::FrameCut cut = zor::vob::CutFrame(next.frame.data(), next.frame.size());
            MessageHandler* handler = message_handler_.load(std::memory_order_acquire);
            if (handler != nullptr && cut.status == zor::vob::FrameStatus::kComplete) {
                handler->OnMessage(cut.msg_version, cut.msg_type, next.frame.data(), cut.length);
            }
        }
        lock.lock();
        delivering_ = false;
        wake_.notify_all();
    }
}

// False on timeout. A delayed frame still in the queue counts as work, and a call from inside a
// handler can only time out, as that handler's own flag stays set.
bool FakeConnection::WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, zor_test::Scaled(std::chrono::seconds(2)), [&] {
        return frames_.empty() && events_.empty() && !delivering_ && !signalling_;
    });
}

}  // namespace zor_test::gateway_sim
