/*
 * Replaces the engine's transports in tests. A FakeSockets scope installs a maker that builds
 * FakeSocket objects, and puts the earlier makers back when it ends. Each socket lists itself in a
 * shared static list while it lives. A test scripts datagrams and empty polls into a socket,
 * Receive consumes them from the front, and sends are recorded, all under that socket's mutex. The
 * thread helpers read /proc, so a test can see which engine threads are still running when sockets
 * are deleted.
 */
#include "tests/kit/rudp_engine/fake_socket.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "kit/rudp_engine/cache_aligned.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

std::function<int(const FakeSocket::InitCall&)> FakeSockets::init_errno;
int FakeSockets::open_driver_result = 0;
std::vector<FakeSocket::InitCall> FakeSockets::calls;
int FakeSockets::threads_alive_at_delete = 0;
bool FakeSockets::count_threads_at_delete = false;
std::vector<FakeSocket*> FakeSockets::live;

namespace fake_socket {

// Guards FakeSockets::live. Being a function-local static, it is constructed by the first socket
// that needs it.
std::mutex& LiveMutex() {
    static std::mutex m;
    return m;
}

IUdpSocket* MakeFake() { return cache_aligned_new<FakeSocket>(); }

}  // namespace fake_socket

FakeSocket::FakeSocket() {
    std::lock_guard<std::mutex> lock(fake_socket::LiveMutex());
    FakeSockets::live.push_back(this);
}

FakeSocket::~FakeSocket() {
    // Adds up over deletions: two engine threads alive at each of three deletions give 6, and 0
    // means none was seen at any of them.
    if (FakeSockets::count_threads_at_delete)
        FakeSockets::threads_alive_at_delete += CountEngineThreads();
    std::lock_guard<std::mutex> lock(fake_socket::LiveMutex());
    auto& live = FakeSockets::live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

int FakeSocket::OpenDriver(std::string&) { return FakeSockets::open_driver_result; }

int FakeSocket::Init(std::string ip, uint16_t port, Property&, std::string& error, bool unbound) {
    const InitCall call{ip, port, unbound};
    // Recorded before the script is asked, so failed calls are listed too.
    FakeSockets::calls.push_back(call);
    const int err = FakeSockets::init_errno ? FakeSockets::init_errno(call) : 0;
    if (err == 0) return 0;
    error = "fake init failed";
    // Set after the text, since assigning a string may allocate and change errno.
    errno = err;
    return 1;
}

void FakeSocket::Push(const std::string& bytes, uint32_t ip, uint16_t port) {
    std::lock_guard<std::mutex> lock(mutex_);
    Step s;
    s.datagram = Datagram{bytes, ip, port};
    script_.push_back(s);
}

void FakeSocket::PushEmpty(uint32_t polls) {
    std::lock_guard<std::mutex> lock(mutex_);
    Step s;
    // Must be above 0: Receive takes a step with 0 as a datagram, here one of no bytes.
    s.empty = polls;
    script_.push_back(s);
}

int FakeSocket::Receive(char*& data, uint32_t& len, uint32_t& src_ip, uint16_t& src_port) {
    receive_calls.fetch_add(1);
    std::lock_guard<std::mutex> lock(mutex_);
    if (script_.empty()) return 1;
    Step& s = script_.front();
    if (s.empty > 0) {
        // After PushEmpty(3), three calls return 1; the third removes the step, and the fourth
        // sees what follows.
        if (--s.empty == 0) script_.pop_front();
        return 1;
    }
    // Copied out because pop_front destroys the step. The caller's pointer holds until the next
    // datagram is received.
    current_ = s.datagram.bytes;
    src_ip = s.datagram.ip;
    src_port = s.datagram.port;
    script_.pop_front();
    data = &current_[0];
    len = static_cast<uint32_t>(current_.size());
    return 0;
}

int FakeSocket::CtrlUnsafeSend(const char* data, uint32_t len, sockaddr_in& dest) {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back(Datagram{std::string(data, len), dest.sin_addr.s_addr, dest.sin_port});
    return 0;
}

std::vector<FakeSocket::Datagram> FakeSocket::Sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
}

int FakeSocket::Receive(char*& data, uint32_t& len) {
    uint32_t ip;
    uint16_t port;
    return Receive(data, len, ip, port);
}

FakeSockets::FakeSockets(bool efvi_too) {
    // The settings are static, so values left by an earlier test are cleared. The live list stays,
    // as the sockets maintain it themselves.
    init_errno = nullptr;
    open_driver_result = 0;
    calls.clear();
    threads_alive_at_delete = 0;
    count_threads_at_delete = false;
    saved_kernel_ = SetSocketMaker(kStackKernel, &fake_socket::MakeFake);
    // Without a replacement the current maker is still saved, so the destructor can restore both
    // unconditionally.
    saved_efvi_ =
        efvi_too ? SetSocketMaker(kStackEfvi, &fake_socket::MakeFake) : GetSocketMaker(kStackEfvi);
}

FakeSockets::~FakeSockets() {
    SetSocketMaker(kStackKernel, saved_kernel_);
    SetSocketMaker(kStackEfvi, saved_efvi_);
    // The callback may capture a test's locals, so it must not outlive the scope.
    init_errno = nullptr;
}

namespace fake_socket {

// A thread whose join has returned can stay listed for a moment while the kernel finishes its
// exit; by then it has given up the process's memory, and its status shows no VmSize.
bool Exiting(const std::string& task) {
    // If the thread is already gone the file does not open, no line is read, and it counts as
    // exiting.
    std::ifstream in(task + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmSize:", 0) == 0) return false;
    return true;
}

}  // namespace fake_socket

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        if (fake_socket::Exiting(task)) continue;
        std::ifstream in(task + "/comm");
        std::string name;
        // A thread that ends before this read yields no name and is left out.
        if (std::getline(in, name)) names.push_back(name);
    }
    closedir(dir);
    return names;
}

int CountEngineThreads() {
    int n = 0;
    for (const std::string& name : ThreadNames())
        if (name == "tuk-rudp-man" || name == "tuk-rudp-recv" || name == "tuk-rudp-copy" ||
            name == "tuk-rudp-ack")
            ++n;
    return n;
}

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
