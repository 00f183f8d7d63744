/*
 * Stands in for the reliable-UDP engine, in memory. Create makes an engine, the engine's Connect
 * makes endpoints that keep the handlers found in the connect bag, and the Fire calls run those
 * handlers on a fresh thread and wait for it. The three send paths share one mutex, take their
 * answers from a script per path and record the bytes of sends that answered 0. Error text is kept
 * per thread, so a failure has to be read on the thread whose call failed.
 */
#include "tests/client/session/fake_rudp_kit.h"

#include <cstring>
#include <thread>

#include "kit/rudp_engine/events.h"

namespace zor_test {
namespace fake_rudp_kit {

thread_local std::string t_last_error;

// A kit event of any type number, with the engine's text for the known ones.
class AnyEvent : public tuk_impl::rudp::EventError {
public:
    explicit AnyEvent(int type) : type_(type) {}
    int type() override { return type_; }
    std::string what() override {
        switch (type_) {
            // The text comes from a throwaway event of the engine's own class, so it follows the
            // engine's wording. An unlisted number such as 9 gives "event 9".
            case 0: return tuk_impl::rudp::EventEndOfStream().what();
            case 1: return tuk_impl::rudp::EventConnectFail().what();
            case 2: return tuk_impl::rudp::EventHeartbeatTimeout().what();
            case 3: return tuk_impl::rudp::EventEpClosed().what();
            case 4: return tuk_impl::rudp::EventNicSwitch().what();
            default: return "event " + std::to_string(type_);
        }
    }

private:
    int type_;
};

// The join comes before the return, so f may capture the caller's locals by reference and id is
// written before it is read.
template <class F>
std::thread::id RunOnOwnThread(F&& f) {
    std::thread::id id;
    std::thread t([&] {
        id = std::this_thread::get_id();
        f();
    });
    t.join();
    return id;
}

}  // namespace fake_rudp_kit

tuk_impl::rudp::Endpoint* FakeUdpEngine::Connect(tuk::Property& props) {
    // Tests look for the endpoint from other threads while a connect makes it.
    std::lock_guard<std::mutex> lock(kit_.mutex_);
    // A refused connect adds no endpoint, so last_endpoint() still answers as it did before.
    if (kit_.refuse_connect) {
        kit_.SetError(kit_.error_text);
        return nullptr;
    }
    auto ep = std::make_unique<FakeEndpoint>();
    ep->connect_props = props;
    ep->connect_handler = props.GetValue("ConnectHandler", tuk::Pointer());
    ep->event_handler = props.GetValue("EventHandler", tuk::Pointer());
    ep->message_handler = props.GetValue("MessageHandler", tuk::Pointer());
    // Counted per engine: its first endpoint gets 41000, the second 41002, the third 41004, and a
    // new engine starts at 41000 again.
    ep->local_ctrl_port = static_cast<uint16_t>(41000 + 2 * endpoints.size());
    // The engine keeps ownership. Each endpoint has its own allocation, so the pointer returned
    // below survives growth of the vector.
    endpoints.push_back(std::move(ep));
    return endpoints.back().get();
}

int FakeUdpEngine::CollectIndicator(std::string& out) {
    out = "fake indicators";
    return 0;
}

char* FakeUdpEngine::NewLiteBuffer(unsigned size) {
    // The block is zero-filled, and a request for 0 bytes still gets one byte.
    buffers.emplace_back(new char[size == 0 ? 1 : size]());
    return buffers.back().get();
}

// Only notes the pointer; the memory stays in buffers until the engine goes. A buffer deleted
// twice therefore shows up as two entries instead of corrupting the heap.
void FakeUdpEngine::DeleteBuffer(char* buf) { deleted_buffers.push_back(buf); }

FakeRudpKit::~FakeRudpKit() = default;

void FakeRudpKit::SetError(const std::string& text) { fake_rudp_kit::t_last_error = text; }

zor::api::impl::RudpKit::Engine* FakeRudpKit::Create(tuk::Property& props) {
    if (fail_create) {
        SetError(error_text);
        return nullptr;
    }
    auto* engine = new FakeUdpEngine(*this, props);
    std::lock_guard<std::mutex> lock(mutex_);
    // A plain pointer beside the caller's owning one: last_endpoint() may be used only while the
    // newest engine is alive.
    engines.push_back(engine);
    return engine;
}

// The pointer holds until this thread sets another error or ends. A thread that has had no failure
// reads an empty text.
const char* FakeRudpKit::GetLastError() { return fake_rudp_kit::t_last_error.c_str(); }

int FakeRudpKit::GetStackType(std::string& ip) {
    auto it = stack_types.find(ip);
    return it == stack_types.end() ? 1 : it->second;
}

// Replaces what was left of the path's earlier script. After {5, 0, 7} the next three sends answer
// 5, 0 and 7, and later ones 0.
void FakeRudpKit::Script(SendPath path, std::vector<int> results) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[path].assign(results.begin(), results.end());
}

namespace fake_rudp_kit {
// Uses up one answer; the caller holds mutex_, which guards the scripts.
int NextResult(std::deque<int>& script) {
    if (script.empty()) return 0;
    int result = script.front();
    script.pop_front();
    return result;
}
}  // namespace fake_rudp_kit

// Counts a send that starts while another is still inside the engine: the engine's zero-copy
// send does not serialise with the others, so the connection must. The yield widens the window.
class FakeRudpKit::OverlapCheck {
public:
    explicit OverlapCheck(FakeRudpKit& kit) : kit_(kit) {
        // fetch_add returns the count from before this send: 0 means it is alone, while a second
        // send arriving meanwhile reads 1 and is counted.
        if (kit_.sends_inside_.fetch_add(1) != 0) kit_.overlapping_sends_.fetch_add(1);
        std::this_thread::yield();
    }
    ~OverlapCheck() { kit_.sends_inside_.fetch_sub(1); }

private:
    FakeRudpKit& kit_;
};

int FakeRudpKit::SendMsg(Endpoint*, const char* data, uint32_t len) {
    // Must precede the lock. Behind it the sends would queue on mutex_ and no overlap could be
    // seen. Being declared first, it also ends last, after the mutex is released.
    OverlapCheck check(*this);
    std::lock_guard<std::mutex> lock(mutex_);
    ++attempts_[kCopy];
    int result = fake_rudp_kit::NextResult(scripts_[kCopy]);
    if (result == 0) sent_.push_back({kCopy, std::string(data, len)});
    else SetError(error_text);
    return result;
}

int FakeRudpKit::SendLiteMsg(Endpoint*, const char* data, uint32_t len) {
    OverlapCheck check(*this);
    std::lock_guard<std::mutex> lock(mutex_);
    ++attempts_[kLite];
    int result = fake_rudp_kit::NextResult(scripts_[kLite]);
    if (result == 0) sent_.push_back({kLite, std::string(data, len)});
    else SetError(error_text);
    return result;
}

int FakeRudpKit::SendLiteMsgInPlace(Endpoint*, const char* buf, uint32_t len) {
    OverlapCheck check(*this);
    std::lock_guard<std::mutex> lock(mutex_);
    ++attempts_[kZeroCopy];
    int result = fake_rudp_kit::NextResult(scripts_[kZeroCopy]);
    if (result == 0) sent_.push_back({kZeroCopy, std::string(buf, len)});
    else SetError(error_text);
    // The bytes were recorded above, so sent_ keeps the real frame while a caller reading its
    // buffer again finds 0xEE. A failed send leaves the buffer untouched. The const_cast requires
    // buf to point to writable memory.
    if (result == 0 && recycle_sent_buffers) std::memset(const_cast<char*>(buf), 0xEE, len);
    return result;
}

// Only the reason is noted: no event is fired and the endpoint stays in its engine, so a test that
// wants a closing event fires it itself.
void FakeRudpKit::Close(Endpoint*, int reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    closes_.push_back(reason);
}

uint16_t FakeRudpKit::LocalCtrlPort(Endpoint* ep) {
    // The cast is unchecked, so ep has to be an endpoint that the fake engine made.
    return static_cast<FakeEndpoint*>(ep)->local_ctrl_port;
}
uint16_t FakeRudpKit::LocalDataPort(Endpoint* ep) {
    return static_cast<FakeEndpoint*>(ep)->local_data_port;
}
uint16_t FakeRudpKit::RemoteDataPort(Endpoint* ep) {
    return static_cast<FakeEndpoint*>(ep)->remote_data_port;
}

std::vector<FakeRudpKit::Sent> FakeRudpKit::sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

int FakeRudpKit::attempts(SendPath path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return attempts_[path];
}

std::vector<int> FakeRudpKit::closes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
}

tuk::Property FakeRudpKit::FireConnect(FakeEndpoint* ep) {
    tuk::Property props;
    std::thread::id id =
        fake_rudp_kit::RunOnOwnThread([&] { ep->connect_handler->OnConnect(ToHandle(ep), props); });
    // Locked only once the handler has returned: a handler may send or close through this kit,
    // which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    last_fire_thread_ = id;
    return props;
}

void FakeRudpKit::FireEvent(FakeEndpoint* ep, int type) {
    std::thread::id id = fake_rudp_kit::RunOnOwnThread([&] {
        fake_rudp_kit::AnyEvent event(type);
        ep->event_handler->OnEvent(ToHandle(ep), &event);
    });
    std::lock_guard<std::mutex> lock(mutex_);
    last_fire_thread_ = id;
}

void FakeRudpKit::FireMessage(FakeEndpoint* ep, const std::string& bytes) {
    std::thread::id id = fake_rudp_kit::RunOnOwnThread([&] {
        // The engine's own copy, as the receive thread hands it: valid during the call only.
        std::vector<char> copy(bytes.begin(), bytes.end());
        // Empty bytes arrive as length 0 with a pointer that may be null.
        ep->message_handler->OnMessage(ToHandle(ep), copy.data(), static_cast<int>(copy.size()));
    });
    std::lock_guard<std::mutex> lock(mutex_);
    last_fire_thread_ = id;
}

// That thread has already ended, so the id serves only for comparison, and a later thread may be
// given the same one.
std::thread::id FakeRudpKit::last_fire_thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_fire_thread_;
}

FakeEndpoint* FakeRudpKit::last_endpoint() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Null as well when the newest engine has no endpoint yet, even if an older engine has one.
    if (engines.empty() || engines.back()->endpoints.empty()) return nullptr;
    return engines.back()->endpoints.back().get();
}

}  // namespace zor_test
