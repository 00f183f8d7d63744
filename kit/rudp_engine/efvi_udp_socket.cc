/*
 * Sends and receives UDP frames through the ef_vi kernel-bypass library, which is picked at run
 * time from the installed Onload version. Init comes first: it opens the driver and builds a
 * receive-only and a transmit-only interface, each with its own area of equal-sized buffers.
 * Received frames are read in place and their buffers reposted in batches. Data senders also need
 * InitTxRingBuf, which fills the free queue; a buffer taken from it is announced on
 * data_copy_queue_, transmitted, flagged sent by DoTxEventPoll and returned through
 * RecycleRingBuf. CtrlUnsafeSend bypasses that queue and walks the transmit area by index.
 */
#include "kit/rudp_engine/efvi_udp_socket.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <net/if.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "kit/rudp_engine/error_info.h"
#include "kit/rudp_engine/rudp_log.h"

namespace tuk_impl {
namespace rudp {

using log::kError;
using log::kInfo;
using log::kWarn;
using namespace efvi;

const std::map<std::string, std::string> g_efvi_ver_lib_map = {
    {"201811", "libciul.so.201811-u1"},      {"201811-u1", "libciul.so.201811-u1"},
    {"7.0.0.176", "libciul.so.7.0.0.176"},   {"7.1.0.265", "libciul.so.7.0.0.176"},
    {"7.1.1.75", "libciul.so.7.0.0.176"},    {"7.1.2.141", "libciul.so.7.1.2.141"},
    {"7.1.3.202", "libciul.so.7.1.2.141"},   {"8.0.0.34", "libciul.so.8.0.0.34"},
    {"8.0.1.39", "libciul.so.8.0.0.34"},     {"8.0.2.51", "libciul.so.8.0.2.51"},
    {"8.1.0.15", "libciul.so.8.1.1.17"},     {"8.1.1.17", "libciul.so.8.1.1.17"},
    {"8.1.2.26", "libciul.so.8.1.1.17"},     {"8.1.3.40", "libciul.so.8.1.1.17"},
};

namespace {

// The process-wide function table: written once under g_load_mutex, before the state turns 1.
struct EfviLib {
    VersionStrFn ef_vi_version_str;
    DriverOpenFn ef_driver_open;
    PdAllocByNameFn ef_pd_alloc_by_name;
    ViAllocFromPdFn ef_vi_alloc_from_pd;
    MemregAllocFn ef_memreg_alloc;
    ReceivePostFn ef_vi_receive_post;
    FilterSpecInitFn ef_filter_spec_init;
    FilterSpecSetIp4LocalFn ef_filter_spec_set_ip4_local;
    FilterAddFn ef_vi_filter_add;
    FilterDelFn ef_vi_filter_del;
    CapabilitiesGetFn ef_vi_capabilities_get;
    DriverCloseFn ef_driver_close;
    CtpioFallbackFn ef_vi_transmit_ctpio_fallback;  // may be absent
    TransmitUnbundleFn ef_vi_transmit_unbundle;
    // Filled with the local MemregDmaAddr rather than looked up in the library.
    ef_addr (*ef_memreg_dma_addr)(const ef_memreg* mr, size_t offset);
};
EfviLib g_lib;
std::mutex g_load_mutex;
// 0 until the first attempt ends, 1 when g_lib is usable, -1 after a failure. Nothing sets it back
// to 0, so a failed load is final for the process.
std::atomic<int> g_load_state{0};

// The page's DMA address, with the offset's place in the page.
ef_addr MemregDmaAddr(const ef_memreg* mr, size_t offset) {
    // Page addresses have their low 12 bits clear, so OR works as an addition. Offset 6144 is page
    // 1 (6144 >> 12) plus 2048 bytes into it. The offset must lie inside the registered area, as
    // the table is not range checked.
    return mr->mr_dma_addrs[offset >> kPageShift] | (offset & ((1u << kPageShift) - 1));
}

// Stores the symbol's address in *slot, or null when the library lacks it. A missing optional
// symbol still counts as success, so its user has to test the slot for null, as Init does for the
// fallback.
template <class Fn>
bool Bind(void* handle, const char* name, Fn* slot, bool optional = false) {
    *slot = reinterpret_cast<Fn>(dlsym(handle, name));
    if (*slot || optional) return true;
    TUK_RUDP_LOG_AS(kError, kLogSourceEfvi, "InitEfviLib", "dlsym %s failed", name);
    return false;
}

bool BindAll(void* h) {
    // Every symbol but the fallback is called unchecked later: one missing fails the load.
    bool ok = Bind(h, "ef_vi_version_str", &g_lib.ef_vi_version_str);
    // Bind stands to the left of && so that it runs even after an earlier failure: one load
    // attempt then logs each missing symbol, not just the first.
    ok = Bind(h, "ef_driver_open", &g_lib.ef_driver_open) && ok;
    ok = Bind(h, "ef_pd_alloc_by_name", &g_lib.ef_pd_alloc_by_name) && ok;
    ok = Bind(h, "ef_vi_alloc_from_pd", &g_lib.ef_vi_alloc_from_pd) && ok;
    ok = Bind(h, "ef_memreg_alloc", &g_lib.ef_memreg_alloc) && ok;
    g_lib.ef_memreg_dma_addr = &MemregDmaAddr;
    ok = Bind(h, "ef_vi_receive_post", &g_lib.ef_vi_receive_post) && ok;
    ok = Bind(h, "ef_filter_spec_init", &g_lib.ef_filter_spec_init) && ok;
    ok = Bind(h, "ef_filter_spec_set_ip4_local", &g_lib.ef_filter_spec_set_ip4_local) && ok;
    ok = Bind(h, "ef_vi_filter_add", &g_lib.ef_vi_filter_add) && ok;
    ok = Bind(h, "ef_vi_filter_del", &g_lib.ef_vi_filter_del) && ok;
    ok = Bind(h, "ef_vi_capabilities_get", &g_lib.ef_vi_capabilities_get) && ok;
    ok = Bind(h, "ef_driver_close", &g_lib.ef_driver_close) && ok;
    ok = Bind(h, "ef_vi_transmit_ctpio_fallback", &g_lib.ef_vi_transmit_ctpio_fallback, true) &&
         ok;
    ok = Bind(h, "ef_vi_transmit_unbundle", &g_lib.ef_vi_transmit_unbundle) && ok;
    return ok;
}

// 0 when the library is usable in this process, 1 otherwise (logged).
int InitEfviLib() {
    // This acquire pairs with the release store of 1 below, so a thread that sees 1 also sees the
    // filled g_lib without taking the mutex.
    int state = g_load_state.load(std::memory_order_acquire);
    if (state == 1) {
        TUK_RUDP_LOG_AS(kInfo, kLogSourceEfvi, "InitEfviLib", "Efvi already Inited!");
        return 0;
    }
    if (state == -1) {
        TUK_RUDP_LOG_AS(kError, kLogSourceEfvi, "InitEfviLib", "Efiv status error!");
        return 1;
    }
    std::lock_guard<std::mutex> lock(g_load_mutex);
    // Read again under the mutex: another thread may have finished the load, well or badly, while
    // this one waited for the lock.
    state = g_load_state.load(std::memory_order_acquire);
    if (state != 0) {
        TUK_RUDP_LOG_AS(kError, kLogSourceEfvi, "InitEfviLib", "Efvi init status is: %d!", state);
        return state == 1 ? 0 : 1;
    }
    void* handle = OpenEfviLib();
    if (!handle) {
        TUK_RUDP_LOG_AS(kError, kLogSourceEfvi, "InitEfviLib",
                        "efvi_handle dlopen libciul.so failed!");
        g_load_state.store(-1, std::memory_order_release);
        return 1;
    }
    if (!BindAll(handle)) {
        g_load_state.store(-1, std::memory_order_release);
        return 1;
    }
    // Has to come after BindAll, since readers that see 1 call through g_lib without the mutex.
    g_load_state.store(1, std::memory_order_release);
    return 0;
}

// The floor for both rings: Init raises smaller counts to it, and CreateArea stops halving once it
// is reached.
constexpr uint32_t kMinRingCount = 1024;
// Buffers on the receive ring at one time. The area has at least 1024, so the rest stay off the
// ring and received data is not overwritten at once.
constexpr uint32_t kRxPostCount = 512;
// One more than the buffers kept posted. The transmit interface is created with the same capacity.
constexpr uint32_t kRxRingCapacity = 513;
constexpr uint32_t kMaxTxRingBufferNum = 65536;  // the index lives in 16 state bits
constexpr uint32_t kMaxBufferPayload = 1048576;  // the longest message the send path takes
constexpr uint32_t kTxStateIndex = kStateIndexMask;

// Copies the highest set bit of v - 1 into all lower bits, then adds 1: 3000 gives 2999, then
// 4095, then 4096. A power of two stays as it is. Zero wraps round and comes back as 0, and so
// does a value above 2^31, so callers check the range afterwards.
uint32_t RoundUpPow2(uint32_t v) {
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

// Gives the form "open driver failed <No such file or directory>". err is a positive errno value,
// so negative library results are negated by the caller.
std::string WithError(const char* words, int err) {
    return std::string(words) + " <" + std::strerror(err) + ">";
}

char* Base(pkt_buf* b) { return reinterpret_cast<char*>(b); }
const char* Base(const pkt_buf* b) { return reinterpret_cast<const char*>(b); }

// Copies through memcpy because p need not be aligned. The bytes go out as they lie in v, so
// callers apply htons where the field needs it.
void Put16(char* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t Get16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A transmit area or meta table that buffers still out may point into: kept, never freed.
void RetainArea(void* area) {
    static std::mutex* const mutex = new std::mutex;
    static std::vector<void*>* const areas = new std::vector<void*>;
    std::lock_guard<std::mutex> lock(*mutex);
    areas->push_back(area);
}

// Sizes and positions that differ between lite and data frames. Choosing them at compile time lets
// the send methods share one body without testing the kind for each field.
template <bool kLite>
struct Frame {
    static constexpr uint32_t kHeader = kLite ? kLiteHeaderLen : kDataHeaderLen;
    static constexpr uint32_t kPayload = kLite ? kPktLitePayloadOffset : kPktDataPayloadOffset;
    static constexpr uint32_t kOverhead = kLite ? kLiteFrameOverhead : kDataFrameOverhead;
    static constexpr uint32_t kSeq = kLite ? kPktLiteSeqOffset : kPktDataSeqOffset;
};

// Frame offsets from the buffer start.
constexpr uint32_t kFrameOffset = 26;
// The frame starts at byte 26, so its 14 byte Ethernet header ends at 40 and the IP header begins
// there, on an 8 byte boundary. Total length is 2 bytes into that header, hence 42, and the
// checksum 10 bytes in, hence 50. The 20 byte header puts UDP at 60.
constexpr uint32_t kIpTotalLenAt = 42;
constexpr uint32_t kIpCheckAt = 50;
constexpr uint32_t kIpSrcAt = 52;
constexpr uint32_t kIpDstAt = 56;
constexpr uint32_t kUdpSrcAt = 60;
constexpr uint32_t kUdpDstAt = 62;
constexpr uint32_t kUdpLenAt = 64;
constexpr uint32_t kEthHeader = 14;
constexpr uint32_t kIpUdpHeaders = 28;

}  // namespace

int EfviLoadState() { return g_load_state.load(std::memory_order_acquire); }

// Finds the matching ef_vi library by asking Onload for its version, then opens the library the
// map names. Returns null when Onload, its version symbol, the map entry or the library itself is
// not there. The handles stay open, as the function table points into the library for the life of
// the process.
void* OpenEfviLib() {
    void* onload = dlopen("libonload.so", RTLD_LAZY);
    if (!onload) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "dlopen libonload.so failed!");
        return nullptr;
    }
    // The symbol is a variable holding a char pointer, so dlsym returns the address of that
    // pointer and it takes one more dereference to reach the text.
    auto* version = static_cast<const char**>(dlsym(onload, "onload_version"));
    if (!version || !*version) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "dlsym %s failed", "onload_version");
        return nullptr;
    }
    const std::string text = *version;
    TUK_RUDP_LOG(kInfo, kLogSourceEfvi, "Find onload version: %s", text.c_str());
    auto it = g_efvi_ver_lib_map.find(text);
    if (it == g_efvi_ver_lib_map.end()) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "Can't find version in version-lib map!");
        return nullptr;
    }
    TUK_RUDP_LOG(kInfo, kLogSourceEfvi, "Open driver: %s", it->second.c_str());
    return dlopen(it->second.c_str(), RTLD_LAZY);
}

// Sums the parts of the IP header that do not change between frames of one socket. 0x11c5 is the
// total of the constant words written by WriteHeader, read as little-endian halves: 0x0045
// (version and length) + 0x0040 (flags) + 0x1140 (TTL 64, protocol 17). The source address is
// added to it.
uint32_t EfviIpSumSeed(uint32_t src_ip_be) {
    uint16_t halves[2];
    std::memcpy(halves, &src_ip_be, 4);
    return 0x11c5u + halves[0] + halves[1];
}

uint16_t EfviIpChecksum(uint32_t seed, const pkt_buf* b) {
    const char* p = Base(b);
    uint32_t sum = seed + Get16(p + kIpDstAt) + Get16(p + kIpDstAt + 2) + Get16(p + kIpTotalLenAt);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

EfviUdpSocket::EfviUdpSocket()
    : rx_vi_(nullptr),
      tx_vi_(nullptr),
      rx_init_(nullptr),
      rx_push_(nullptr),
      rx_poll_(nullptr),
      tx_poll_(nullptr),
      transmit_(nullptr),
      transmit_ctpio_(nullptr),
      ctpio_fallback_(nullptr),
      driver_handle_(-1),
      filter_added_(false),
      rx_area_(nullptr),
      tx_area_(nullptr),
      rx_refill_index_(kRxPostCount),
      ctpio_enabled_(false),
      ctpio_threshold_(64),
      tx_vi_flags_(0),
      free_tx_queue_(nullptr),
      data_copy_queue_(nullptr),
      tx_real_num_(0),
      tx_in_use_(0),
      send_lock_(0),
      tx_poll_flag_(0),
      tx_next_index_(0),
      tx_ring_ready_(false) {
    // The library structures start out as zeros, so no operation or address in them is meaningful
    // until the library has filled them in.
    std::memset(&rx_vi_store_, 0, sizeof rx_vi_store_);
    std::memset(&tx_vi_store_, 0, sizeof tx_vi_store_);
    std::memset(&pd_, 0, sizeof pd_);
    std::memset(&memreg_, 0, sizeof memreg_);
    std::memset(&filter_cookie_, 0, sizeof filter_cookie_);
}

// Close runs first, while the members it reads are intact. The free queue holds only pointers into
// the transmit area, so deleting it does not free any buffer.
EfviUdpSocket::~EfviUdpSocket() {
    Close();
    delete free_tx_queue_;
}

// Calls through g_lib, so InitEfviLib must have succeeded. The two interface pointers are set only
// once a family matches, because the operation offsets used on them come from that family.
bool EfviUdpSocket::CheckEfviVersion() {
    const char* v = g_lib.ef_vi_version_str();
    efvi_version_ = v ? v : "";
    if (!FindEfviFamily(efvi_version_.c_str())) return false;
    rx_vi_ = &rx_vi_store_;
    tx_vi_ = &tx_vi_store_;
    return true;
}

// Runs in a fixed order: load the library, check its version, find the interface, open the driver,
// allocate the protection domain. Each step uses what an earlier one set up. Returns 0 or 1; a
// handle opened before a later failure stays in driver_handle_ for Close.
int EfviUdpSocket::OpenDriver(std::string& local_ip) {
    TUK_RUDP_LOG(kInfo, kLogSourceEfvi, "Start Open onload driver, local ip : %s",
                 local_ip.c_str());
    if (InitEfviLib() != 0) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "InitEfviLib Failed!");
        return 1;
    }
    if (!CheckEfviVersion()) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "CheckEfviVersion Failed! version is: %s",
                     efvi_version_.c_str());
        return 1;
    }
    if (GetNicInfo(local_ip) != 0) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "GetNicInfo Failed!");
        return 1;
    }
    // A second call on the same socket (Init after a probe) keeps the one handle.
    if (driver_handle_ < 0 && g_lib.ef_driver_open(&driver_handle_) < 0) {
        // Restores the closed mark, so Close does not pass on a handle that was never opened and a
        // later call tries again.
        driver_handle_ = -1;
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "ef_driver_open Failed!");
        return 1;
    }
    if (g_lib.ef_pd_alloc_by_name(&pd_, driver_handle_, real_nic_name_.c_str(), 0) < 0) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "ef_pd_alloc_by_name Failed!, real_interface is: %s",
                     real_nic_name_.c_str());
        return 1;
    }
    return 0;
}

// Maps and registers one buffer area, halving *count after each failure until 1024 has been tried
// too: 4096, 2048, 1024, then null with error set. The caller must go on with the changed *count.
// Both areas are registered into the same memreg_, so the DMA addresses of one must be copied out
// before the other is created.
char* EfviUdpSocket::CreateArea(bool rx, uint32_t* count, std::string& error) {
    const char* which = rx ? "rx" : "tx";
    for (;;) {
        const size_t len = size_t{*count} * ring_buffer_size_;
        void* area = mmap(nullptr, len, PROT_READ | PROT_WRITE, 0x40022, -1, 0);
        if (area == MAP_FAILED) {
            TUK_RUDP_LOG_AS(kWarn, kLogSourceEfvi, "Init", "create %s pkt_buff, mmap HugePage failed",
                            which);
            // Same request without the huge page bit, so a machine with no huge pages set aside
            // still gets an area of the full count.
            area = mmap(nullptr, len, PROT_READ | PROT_WRITE, 0x22, -1, 0);
        }
        if (area == MAP_FAILED) {
            // Saved before anything else runs, as logging may change errno.
            const int err = errno;
            if (*count <= kMinRingCount) {
                TUK_RUDP_LOG_AS(kError, kLogSourceEfvi, "Init",
                                "create %s pkt_buff, mmap no HugePage failed, errno %d, desc %s",
                                which, err, std::strerror(err));
                error = WithError(rx ? "alloc rx_ring buffer failed" : "alloc tx_ring buffer failed",
                                  err);
                return nullptr;
            }
            *count /= 2;
            continue;
        }
        const int r =
            g_lib.ef_memreg_alloc(&memreg_, driver_handle_, &pd_, driver_handle_, area, len);
        if (r < 0) {
            // The area is given back before the retry, which maps a smaller one. Without this each
            // failed registration would leak a mapping.
            munmap(area, len);
            if (*count <= kMinRingCount) {
                TUK_RUDP_LOG_AS(kError, kLogSourceEfvi, "Init",
                                "ef_memreg_alloc failed, errno %d, desc %s", r, std::strerror(-r));
                error = WithError(
                    rx ? "register rx_ring buffer failed" : "register tx_ring buffer failed", -r);
                errno = -r;
                return nullptr;
            }
            *count /= 2;
            continue;
        }
        return static_cast<char*>(area);
    }
}

// The environment variable overrides the CtpioMode property, whose default is 2. A value such as
// "1" is taken; "1x", an empty text or a number too large for int falls back to the property with
// a warning.
int EfviUdpSocket::ReadCtpioMode(Property& props) {
    const int fallback = props.GetValue("CtpioMode", 2);
    const char* env = std::getenv("TUK_RUDP_CTPIO_MODE");
    if (!env) return fallback;
    // Unsigned decimal only; anything else keeps the key's mode.
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good value.
    errno = 0;
    const unsigned long v = std::strtoul(env, &end, 10);
    // The minus sign is tested by hand because strtoul accepts it and wraps the number round to a
    // large unsigned one.
    if (*env == '\0' || *env == '-' || *end != '\0' || errno == ERANGE || v > 0x7fffffffUL) {
        TUK_RUDP_LOG_AS(kWarn, kLogSourceEfvi, "Init",
                        "TUK_RUDP_CTPIO_MODE \"%s\" is not a mode, using CtpioMode %d", env,
                        fallback);
        return fallback;
    }
    return static_cast<int>(v);
}

// Builds the socket in this order: properties, driver, receive interface, posted buffers, filter,
// transmit interface, transmit area. Returns 0 or 1. A failure leaves what was already acquired in
// the members, where Close finds it. Data sending needs InitTxRingBuf afterwards, as the free
// queue is not made here.
int EfviUdpSocket::Init(std::string ip, uint16_t port, Property& props, std::string& error,
                        bool unbound) {
    // Buffer size and counts become powers of two so that an index turns into an offset by a shift
    // and wraps by a mask. A configured 3000 becomes 4096.
    ring_buffer_size_ = RoundUpPow2(props.GetValue("RingBufferSize", 2048u));
    rx_ring_buffer_num_ = RoundUpPow2(props.GetValue("RxRingBufferNum", 4096u));
    tx_ring_buffer_num_ = RoundUpPow2(props.GetValue("TxRingBufferNum", 4096u));
    if (rx_ring_buffer_num_ < kMinRingCount) rx_ring_buffer_num_ = kMinRingCount;
    if (tx_ring_buffer_num_ < kMinRingCount) tx_ring_buffer_num_ = kMinRingCount;
    const int32_t ratio = props.GetValue("TxRealRingBufferRatio", 70);
    rx_batch_ = props.GetValue("RxBantchCount", 32u);
    if (rx_batch_ % 8 != 0) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi,
                     "input property kRxBatchCount must be exactly divisible by 8");
        return 1;
    }
    tx_batch_ = RoundUpPow2(props.GetValue("TxBantchCount", 32u));
    // Smaller buffers would not hold the headers and a full payload; more buffers than the
    // 16-bit index can name would alias.
    if (ring_buffer_size_ < kMinRingBufferSize || ring_buffer_size_ > (1u << 20)) {
        TUK_RUDP_LOG(kWarn, kLogSourceEfvi, "RingBufferSize %u is out of range, using 2048",
                     ring_buffer_size_);
        ring_buffer_size_ = 2048;
    }
    if (tx_ring_buffer_num_ > kMaxTxRingBufferNum || rx_ring_buffer_num_ > (1u << 20) ||
        ratio < 0) {
        error = "invalid socket property <TxRingBufferNum, RxRingBufferNum or "
                "TxRealRingBufferRatio out of range>";
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "%s", error.c_str());
        errno = EINVAL;
        return 1;
    }
    // The size is a power of two, so its trailing zeros are its logarithm: 2048 gives 11, and
    // buffer 3 starts at 3 << 11 = 6144.
    tx_shift_ = rx_shift_ = static_cast<uint32_t>(__builtin_ctz(ring_buffer_size_));

    std::memset(&local_addr_, 0, sizeof local_addr_);
    local_addr_.sin_family = AF_INET;
    local_addr_.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &local_addr_.sin_addr) != 1) errno = EINVAL;

    if (OpenDriver(ip) != 0) {
        error = WithError("open driver failed", errno);
        return 1;
    }
    TUK_RUDP_LOG(kInfo, kLogSourceEfvi,
                 "interface name %s, real interface name %s, efvi library version %s",
                 nic_name_.c_str(), real_nic_name_.c_str(), efvi_version_.c_str());
    if (InitArpInfo(nic_name_) != 0) {
        error = WithError("init arp info failed", errno);
        error.erase(std::string("init arp info failed").size(), 1);  // "failed<...>"
        return 1;
    }
    // Cannot be null here: OpenDriver has already matched this same version text.
    const EfviFamily* fam = FindEfviFamily(efvi_version_.c_str());

    // A receive-only interface: 513 receive slots and no transmit ring.
    int r = g_lib.ef_vi_alloc_from_pd(rx_vi_, driver_handle_, &pd_, driver_handle_, -1,
                                      kRxRingCapacity, 0, nullptr, -1, 0);
    if (r < 0) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "rx ef_vi_alloc_from_pd failed, errno %d, desc %s", r,
                     std::strerror(-r));
        error = WithError("create rx interface failed", -r);
        errno = -r;
        return 1;
    }
    // The operation table sits inside the interface and is filled when the library allocates it,
    // so the pointers are read only after that call succeeded.
    rx_init_ = ViOp<ReceiveInitOp>(rx_vi_, fam->receive_init);
    rx_push_ = ViOp<ReceivePushOp>(rx_vi_, fam->receive_push);
    rx_poll_ = ViOp<EventqPollOp>(rx_vi_, fam->eventq_poll);

    uint32_t n = rx_ring_buffer_num_;
    rx_area_ = CreateArea(true, &n, error);
    if (!rx_area_) return 1;
    rx_ring_buffer_num_ = n;
    // A valid mask because halving in CreateArea keeps the count a power of two.
    rx_mask_ = n - 1;
    TUK_RUDP_LOG(kInfo, kLogSourceEfvi, "register rx_ring buffer success, rx_ring buffer num is: %d",
                 static_cast<int>(n));
    // The adapter address is stored in the buffer itself, so posting later needs no table lookup.
    // It points 26 bytes in, where the frame starts; the bytes before that hold the buffer's own
    // fields and must not be written by the adapter.
    for (uint32_t i = 0; i < n; ++i) {
        pkt_buf* b = reinterpret_cast<pkt_buf*>(rx_area_ + (size_t{i} << rx_shift_));
        b->dma_addr = g_lib.ef_memreg_dma_addr(&memreg_, size_t{i} << rx_shift_) + kFrameOffset;
    }
    for (uint32_t i = 0; i < kRxPostCount && i < n; ++i) {
        pkt_buf* b = reinterpret_cast<pkt_buf*>(rx_area_ + (size_t{i} << rx_shift_));
        // The request id is the buffer's index. A receive event brings it back in rq_id, which is
        // how Receive finds the buffer.
        r = g_lib.ef_vi_receive_post(rx_vi_, b->dma_addr, i);
        if (r < 0) {
            TUK_RUDP_LOG(kError, kLogSourceEfvi, "ef_vi_receive_post failed, errno %d, desc %s", r,
                         std::strerror(-r));
            error = WithError("post rx_ring buffer failed", -r);
            errno = -r;
            return 1;
        }
    }
    // Reposting starts with the first buffer not yet posted. A received buffer is therefore posted
    // again only after the index has gone round the area to it.
    rx_refill_index_ = kRxPostCount & rx_mask_;

    // The filter goes in after the buffers are posted, so the first packets steered here find
    // room. An unbound socket gets no filter.
    if (!unbound) {
        ef_filter_spec spec;
        g_lib.ef_filter_spec_init(&spec, 0);
        r = g_lib.ef_filter_spec_set_ip4_local(&spec, kIpProtoUdp, local_addr_.sin_addr.s_addr,
                                                local_addr_.sin_port);
        if (r < 0) {
            TUK_RUDP_LOG(kError, kLogSourceEfvi,
                         "ef_filter_spec_set_ip4_local failed, errno %d, desc %s", r,
                         std::strerror(-r));
            error = WithError("init rx interface filter failed", -r);
            errno = -r;
            return 1;
        }
        r = g_lib.ef_vi_filter_add(rx_vi_, driver_handle_, &spec, &filter_cookie_);
        if (r < 0) {
            TUK_RUDP_LOG(kError, kLogSourceEfvi, "ef_vi_filter_add failed, errno %d, desc %s", r,
                         std::strerror(-r));
            error = WithError("add rx interface filter failed", -r);
            errno = -r;  // EEXIST moves the engine on to the next port
            return 1;
        }
        // Set only on success, so Close does not try to remove a filter that was never added.
        filter_added_ = true;
    }
    tx_in_use_.store(0);
    std::atomic_thread_fence(std::memory_order_seq_cst);

    unsigned long cap = 0;
    // The adapter is asked only when the property allows the mode. A failed query counts as no
    // support.
    ctpio_enabled_ = props.GetValue("IsUseCtpioMode", true) &&
                     g_lib.ef_vi_capabilities_get(driver_handle_,
                                                  static_cast<int>(if_nametoindex(
                                                      real_nic_name_.c_str())),
                                                  kCapCtpio, &cap) == 0 &&
                     cap != 0;
    TUK_RUDP_LOG(kInfo, kLogSourceEfvi, ctpio_enabled_ ? "ctpio mode enabled" : "ctpio mode disabled");
    // The adapter is told to leave both checksums alone: the IP one is computed in
    // CompleteIpHeader, and the UDP one is sent as 0, which means unused over IPv4.
    tx_vi_flags_ = kViTxIpCsumDis | kViTxTcpUdpCsumDis;
    if (ctpio_enabled_) {
        const int mode = ReadCtpioMode(props);
        tx_vi_flags_ |= kViTxCtpio;
        if (mode == 2) tx_vi_flags_ |= kViTxCtpioNoPoison;
        // Mode 1 sets a threshold that no 16-bit frame_len can exceed. Mode 2 and the others use
        // 64, and only mode 2 adds the no-poison flag.
        ctpio_threshold_ = mode == 1 ? 65535 : 64;
    }
    // The counterpart of the receive interface: no receive ring, and the checksum and cut-through
    // flags chosen above.
    r = g_lib.ef_vi_alloc_from_pd(tx_vi_, driver_handle_, &pd_, driver_handle_, -1, 0,
                                  kRxRingCapacity, nullptr, -1, tx_vi_flags_);
    if (r < 0) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "tx ef_vi_alloc_from_pd failed, errno %d, desc %s", r,
                     std::strerror(-r));
        error = WithError("alloc protect domain failed", -r);
        errno = -r;
        return 1;
    }
    TUK_RUDP_LOG(kInfo, kLogSourceEfvi, "tx ef_vi_alloc_from_pd success");
    tx_poll_ = ViOp<EventqPollOp>(tx_vi_, fam->eventq_poll);
    transmit_ = ViOp<TransmitOp>(tx_vi_, fam->transmit);
    transmit_ctpio_ = ViOp<TransmitCtpioOp>(tx_vi_, fam->transmit_ctpio);
    ctpio_fallback_ = g_lib.ef_vi_transmit_ctpio_fallback
                          ? g_lib.ef_vi_transmit_ctpio_fallback
                          : ViOp<CtpioFallbackOp>(tx_vi_, fam->ctpio_fallback);

    n = tx_ring_buffer_num_;
    // This overwrites memreg_, which is harmless only because the receive addresses were already
    // stored in their buffers.
    tx_area_ = CreateArea(false, &n, error);
    if (!tx_area_) return 1;
    tx_ring_buffer_num_ = n;
    tx_mask_ = n - 1;
    // The number of buffers AllocMemory may have out before it turns to the heap. 70 percent of
    // 4096 is 2867, which leaves 1229 for GetPrivateBuf, as that does not look at this limit. The
    // product is taken in 64 bits because ratio can be any non-negative int.
    tx_real_num_ = static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(ratio)} * n / 100);
    tx_meta_ = new (std::nothrow) TxBufMeta[n];
    if (!tx_meta_) {
        error = WithError("alloc tx_ring buffer failed", ENOMEM);
        errno = ENOMEM;
        return 1;
    }
    for (uint32_t j = 0; j < n; ++j) {
        pkt_buf* b = BufAt(j);
        b->dma_addr = g_lib.ef_memreg_dma_addr(&memreg_, size_t{j} << tx_shift_) + kFrameOffset;
        // The state word starts as the plain index. Flags are later set with OrState, which leaves
        // the index in place, and Transmit reads it back as the request id.
        StoreState(b, j);
    }
    tx_area_begin_ = tx_area_;
    tx_area_end_ = tx_area_ + (size_t{n} << tx_shift_);
    return 0;
}

// index must be below tx_ring_buffer_num_; nothing is checked here.
pkt_buf* EfviUdpSocket::BufAt(uint32_t index) const {
    return reinterpret_cast<pkt_buf*>(tx_area_ + (size_t{index} << tx_shift_));
}

// Can be called repeatedly and after a failed Init, since each resource is marked as gone once
// released. The filter goes before the driver handle it needs, and the handle before the memory
// the adapter was using.
int EfviUdpSocket::Close() {
    if (filter_added_) {
        g_lib.ef_vi_filter_del(rx_vi_, driver_handle_, &filter_cookie_);
        filter_added_ = false;
    }
    if (driver_handle_ >= 0) {
        g_lib.ef_driver_close(driver_handle_);
        driver_handle_ = -1;
    }
    if (rx_area_) {
        munmap(rx_area_, size_t{rx_ring_buffer_num_} * ring_buffer_size_);
        rx_area_ = nullptr;
    }
    if (tx_area_) {
        // Buffers still out may be held by the application: then the area stays mapped.
        if (tx_in_use_.load(std::memory_order_acquire) == 0) {
            munmap(tx_area_, size_t{tx_ring_buffer_num_} * ring_buffer_size_);
            delete[] tx_meta_;
        } else {
            // The meta table is kept together with the area, because the history link of a buffer
            // still out points into it.
            RetainArea(tx_meta_);
        }
        tx_area_ = nullptr;
        tx_area_begin_ = nullptr;
        tx_area_end_ = nullptr;
        tx_meta_ = nullptr;
    }
    return 0;
}

// Writes n descriptors and then tells the adapter once, which is cheaper than once per buffer. n
// must not exceed the number of buffers consumed and not yet returned: the result of rx_init_ is
// not checked.
void EfviUdpSocket::Repost(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        pkt_buf* b = reinterpret_cast<pkt_buf*>(rx_area_ + (size_t{rx_refill_index_} << rx_shift_));
        rx_init_(rx_vi_, b->dma_addr, rx_refill_index_);
        rx_refill_index_ = (rx_refill_index_ + 1) & rx_mask_;
    }
    rx_push_(rx_vi_);
}

// Takes at most one event. Returns 0 with data pointing into the receive area, or 1 when there is
// nothing to deliver. The data is not copied and holds only until its buffer is reposted and
// filled again. src_ip and src_port are in network byte order.
int EfviUdpSocket::Receive(char*& data, uint32_t& len, uint32_t& src_ip, uint16_t& src_port) {
    if (!rx_area_) return 1;
    ef_event ev;
    if (rx_poll_(rx_vi_, &ev, 1) <= 0) {
        OnIdle();
        return 1;
    }
    // With a batch of 0 every buffer comes back through OnIdle: counting on keeps them owed,
    // where restarting the count at 1 would lose all but one and drain the ring.
    if (rx_pending_ < rx_batch_ || rx_batch_ == 0) {
        ++rx_pending_;
    } else {
        Repost(rx_batch_);
        // The event just polled is not among those reposted, so it opens the next count. With a
        // batch of 32, the 33rd event returns the first 32 buffers and leaves 1.
        rx_pending_ = 1;
    }
    if (ev.type != kEventRx) {
        ++rx_other_events_;
        return 1;
    }
    // The mask keeps the index inside the area whatever id the event carries.
    char* b = rx_area_ + (size_t{ev.rq_id & rx_mask_} << rx_shift_);
    // The UDP length includes its own 8 byte header, which starts at byte 60 of the buffer. A 2048
    // byte buffer can therefore carry a length of at most 1988, which is 1980 bytes for the
    // engine.
    const uint32_t udp_len = ntohs(Get16(b + kUdpLenAt));
    // A short or lying UDP length would hand the engine bytes past the buffer.
    if (udp_len < 8 || udp_len > ring_buffer_size_ - 60) return 1;
    data = b + kPktRudpOffset;
    len = udp_len - 8;
    std::memcpy(&src_ip, b + kIpSrcAt, 4);
    std::memcpy(&src_port, b + kUdpSrcAt, 2);
    return 0;
}

// The variant without the sender's address. Unlike the other one it never reposts when an event
// arrives: the buffers come back through CheckAndRefillRxRingBuf, or through OnIdle when a poll
// finds nothing, so the caller must see to one of the two.
int EfviUdpSocket::Receive(char*& data, uint32_t& len) {
    if (!rx_area_) return 1;
    ef_event ev;
    if (rx_poll_(rx_vi_, &ev, 1) <= 0) {
        OnIdle();
        return 1;
    }
    ++rx_pending_;
    if (ev.type != kEventRx) {
        ++rx_other_events_;
        return 1;
    }
    char* b = rx_area_ + (size_t{ev.rq_id & rx_mask_} << rx_shift_);
    const uint32_t udp_len = ntohs(Get16(b + kUdpLenAt));
    if (udp_len < 8 || udp_len > ring_buffer_size_ - 60) return 1;
    data = b + kPktRudpOffset;
    len = udp_len - 8;
    return 0;
}

// Uses quiet moments to return buffers before a batch is full. It reposts whole groups of eight,
// matching the rule for the batch size: with 13 owed, 8 go back and 5 stay counted.
void EfviUdpSocket::OnIdle() {
    if (!rx_area_ || rx_pending_ < 8) return;
    const uint32_t n = static_cast<uint32_t>(rx_pending_) & ~7u;
    Repost(n);
    rx_pending_ -= n;
}

// The companion of the two-argument Receive, to be called after each packet. The count then stands
// at exactly one batch when it reposts, and resetting to 0 leaves no buffer out, as the last
// packet's buffer belongs to that batch.
void EfviUdpSocket::CheckAndRefillRxRingBuf() {
    // A batch of 0 leaves reposting to OnIdle, which needs the count.
    if (!rx_area_ || rx_batch_ == 0 || rx_pending_ < rx_batch_) return;
    Repost(rx_batch_);
    rx_pending_ = 0;
}

// Looks up the real interface behind nic_name_ again and compares it with the one the socket was
// opened on.
bool EfviUdpSocket::IsNicSwitch() { return GetRealNicName(nic_name_) != real_nic_name_; }

// ip is in network byte order, as it stands in sin_addr. When there is no entry, *mac is left
// untouched and the error text is set.
bool EfviUdpSocket::FindDestMac(uint32_t ip, MacAddress* mac) {
    // Copied under the lock: a connect resolving the same peer rewrites the entry in place.
    LockArpRead();
    auto it = arp_cache_.find(ip);
    const bool found = it != arp_cache_.end();
    if (found) *mac = it->second;
    UnlockArpRead();
    if (!found) {
        TUK_RUDP_LOG(kError, kLogSourceSocket, "get mac_addr failed");
        SetErrorInfo("get mac_addr failed");
    }
    return found;
}

// ---- transmit ----

void EfviUdpSocket::CompleteIpHeader(pkt_buf* b) {
    // The total length has to be written first because the checksum reads it back from the buffer.
    // frame_len, ip_sum_seed and the destination address must be set before this is called.
    Put16(Base(b) + kIpTotalLenAt, htons(static_cast<uint16_t>(b->frame_len - kEthHeader)));
    Put16(Base(b) + kIpCheckAt, EfviIpChecksum(b->ip_sum_seed, b));
}

// Writes the Ethernet, IP and UDP headers from nothing, so it works on a buffer in any earlier
// condition. frame_len counts all headers and must fit 16 bits.
void EfviUdpSocket::WriteHeader(pkt_buf* b, uint32_t frame_len, const sockaddr_in& dest,
                                const uint8_t* mac) {
    char* p = Base(b);
    b->frame_len = static_cast<uint16_t>(frame_len);
    std::memcpy(p + kFrameOffset, mac, 6);
    std::memcpy(p + kFrameOffset + 6, local_mac_, 6);
    // IPv4 type, then version 4 with a 20 byte header, identification 0, do not fragment, TTL 64.
    // EfviIpSumSeed has these words built into its constant, so a change to one of them must
    // change that constant too.
    Put16(p + 38, htons(0x0800));
    p[40] = 0x45;
    p[41] = 0;
    Put16(p + 44, 0);
    Put16(p + 46, htons(0x4000));
    p[48] = 64;
    p[49] = kIpProtoUdp;
    std::memcpy(p + kIpSrcAt, &local_addr_.sin_addr.s_addr, 4);
    std::memcpy(p + kIpDstAt, &dest.sin_addr.s_addr, 4);
    std::memcpy(p + kUdpSrcAt, &local_addr_.sin_port, 2);
    std::memcpy(p + kUdpDstAt, &dest.sin_port, 2);
    // What remains after the Ethernet and IP headers: a frame of 1000 bytes has a UDP length of
    // 1000 - 14 - 20 = 966.
    Put16(p + kUdpLenAt, htons(static_cast<uint16_t>(frame_len - kEthHeader - 20)));
    Put16(p + 66, 0);
    b->ip_sum_seed = EfviIpSumSeed(local_addr_.sin_addr.s_addr);
    CompleteIpHeader(b);
}

int EfviUdpSocket::Transmit(pkt_buf* b) {
    // The buffer's index serves as the request id, so DoTxEventPoll can go from a completion
    // straight back to the buffer.
    const uint32_t id = LoadState(b) & kTxStateIndex;
    for (;;) {
        if (ctpio_enabled_) {
            iovec iov{Base(b) + kFrameOffset, b->frame_len};
            // The cut-through write pushes the frame itself, and the fallback call then queues a
            // descriptor for the same bytes. If the queue is full, completions are polled to make
            // room and both steps are repeated.
            transmit_ctpio_(tx_vi_, b->frame_len, &iov, 1, ctpio_threshold_);
            const int rc = ctpio_fallback_(tx_vi_, b->dma_addr, b->frame_len, id);
            if (rc != kEagain) return rc;
            DoTxEventPoll();
        } else {
            const int rc = transmit_(tx_vi_, b->dma_addr, b->frame_len, id);
            if (rc != kEagain) return rc;
        }
    }
}

// Fills in the peer's MAC and, on the first call, the free queue. The MAC lives directly behind
// the sockaddr_in, so peer must be followed by at least 8 writable bytes; passing the first of two
// sockaddr_in does that. Returns 1 if the peer cannot be resolved or the queue cannot be made.
int EfviUdpSocket::InitTxRingBuf(sockaddr_in& peer, uint64_t /*peer_conn_id*/) {
    uint8_t* mac = reinterpret_cast<uint8_t*>(&peer) + sizeof(sockaddr_in);
    static const uint8_t kZero[8] = {0};
    // A MAC that is already there is kept, which spares the cache lookup.
    if (std::memcmp(mac, kZero, 8) == 0) {
        MacAddress found;
        if (!FindDestMac(peer.sin_addr.s_addr, &found)) return 1;
        std::memcpy(mac, found.data(), found.size());
    }
    // Later calls, for further peers, end here: the ring is built once and shared by them.
    if (tx_ring_ready_.load(std::memory_order_acquire)) return 0;
    if (!tx_area_) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "no transmit area: the socket is not initialised");
        return 1;
    }
    // Asks for twice as many entries as there are buffers, 8192 for 4096.
    free_tx_queue_ = FreeTxQueue::Create("ringbuf_man_que", 2 * tx_ring_buffer_num_, 8);
    if (!free_tx_queue_) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "create ringbuf_man_que of %u buffers failed",
                     tx_ring_buffer_num_);
        return 1;
    }
    const uint32_t seed = EfviIpSumSeed(local_addr_.sin_addr.s_addr);
    // Writes the header fields that are the same for each frame of this socket. Destination MAC,
    // address and port, the lengths and the checksum are left for the sender.
    for (uint32_t i = 0; i < tx_ring_buffer_num_; ++i) {
        pkt_buf* b = BufAt(i);
        char* p = Base(b);
        std::memcpy(p + kFrameOffset + 6, local_mac_, 6);
        Put16(p + 38, htons(0x0800));
        p[40] = 0x45;
        p[41] = 0;
        Put16(p + 44, 0);
        Put16(p + 46, htons(0x4000));
        p[48] = 64;
        p[49] = kIpProtoUdp;
        std::memcpy(p + kIpSrcAt, &local_addr_.sin_addr.s_addr, 4);
        std::memcpy(p + kUdpSrcAt, &local_addr_.sin_port, 2);
        b->ip_sum_seed = seed;
        std::memset(p + kPktRudpOffset, 0, kPktRudpArea);
        free_tx_queue_->PushWait(b, FreeTxQueue::OnClosed::kStopWaiting);
    }
    // The release comes after the last push, so a thread that sees true in TxRingReady also sees
    // the queue and the prepared headers.
    tx_ring_ready_.store(true, std::memory_order_release);
    return 0;
}

// data_copy_queue_ is part of the test because Announce uses it without a check of its own.
bool EfviUdpSocket::TxRingReady() const {
    return data_copy_queue_ && tx_ring_ready_.load(std::memory_order_acquire);
}

// The count is read without ordering, so threads allocating together can pass the limit by a few.
// That only eats into the buffers left over for GetPrivateBuf.
bool EfviUdpSocket::FrameBufferFromHeap() const {
    return tx_in_use_.load(std::memory_order_relaxed) >= tx_real_num_ || !TxRingReady();
}

// True only for the exact start of a transmit buffer. A payload pointer inside one fails the
// remainder test, and a heap buffer fails the range test.
bool EfviUdpSocket::IsAreaBuffer(const pkt_buf* buf) const {
    const char* p = reinterpret_cast<const char*>(buf);
    return tx_area_ && p >= tx_area_ && p < tx_area_end_ &&
           static_cast<size_t>(p - tx_area_) % ring_buffer_size_ == 0;
}

// Starts a new use of a transmit buffer and reports it on data_copy_queue_. The history is copied
// into the buffer's meta record, or zeroed when there is none, before the entry is published.
void EfviUdpSocket::Announce(pkt_buf* buf, uint32_t len, const HistoryMessage* copy) {
    TxBufMeta& meta = tx_meta_[LoadState(buf) & kStateIndexMask];
    if (copy)
        meta.history = *copy;
    else
        std::memset(&meta.history, 0, sizeof meta.history);
    StoreHistoryLink(buf, &meta.history);
    // Raised at each use, and sent along in the entry, so that whoever follows the buffer can tell
    // this use from an earlier one of the same memory.
    const uint32_t generation = meta.generation.load(std::memory_order_relaxed) + 1;
    meta.generation.store(generation, std::memory_order_release);
    uint64_t position = 0;
    DataCopy* entry = data_copy_queue_->ClaimWait(&position);
    if (!entry) return;  // closed: nobody follows the buffer any more
    entry->len = len;
    entry->generation = generation;
    entry->data = reinterpret_cast<uint64_t>(RudpHeaderOf(buf));
    entry->history = meta.history;
    // The entry must be complete by now, as publishing hands it to the reader.
    data_copy_queue_->Publish(position);
}

// Returns the payload address, not the buffer start. A message that fits one frame gets a transmit
// buffer while fewer than tx_real_num_ are out; a longer one, or one past that limit, gets a heap
// buffer. Lite messages cannot exceed one frame and are refused instead. Null means the size was
// refused or no memory or buffer could be had.
template <bool kLite>
char* EfviUdpSocket::AllocMemory(uint32_t len, bool for_application) {
    using F = Frame<kLite>;
    if (kLite && len > kMaxFramePayload) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "The size of alloc Lite Memory must <= 1444, now alloc size is %u", len);
        SetErrorInfo(text);
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "%s", text);
        return nullptr;
    }
    if (!kLite && len > kMaxBufferPayload) {
        char text[96];
        std::snprintf(text, sizeof text, "The size of alloc Memory must <= %u, now alloc size is %u",
                      kMaxBufferPayload, len);
        SetErrorInfo(text);
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "%s", text);
        return nullptr;
    }
    if (len > kMaxFramePayload || FrameBufferFromHeap()) return AllocPrivateMemory<kLite>(len);
    pkt_buf* b = nullptr;
    // May block until a buffer is recycled. A nonzero result means none was obtained.
    if (free_tx_queue_->PopWait(&b) != 0) return nullptr;
    if (kLite && for_application)
        lite_bufs_.insert(reinterpret_cast<uint64_t>(Base(b) + F::kPayload));
    OrState(b, kStateFromArea);
    // Fits 16 bits because longer messages have already gone to the heap.
    b->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    Announce(b, len + F::kHeader, nullptr);
    tx_in_use_.fetch_add(1, std::memory_order_relaxed);
    return Base(b) + F::kPayload;
}

// Makes a buffer with the same layout in front of the payload but outside the registered area, so
// the adapter cannot send from it.
template <bool kLite>
char* EfviUdpSocket::AllocPrivateMemory(uint32_t len) {
    const uint32_t offset = PayloadOffset(kLite);
    // aligned_alloc wants a size that is a multiple of the alignment: a total of 150 bytes becomes
    // (150 + 63) / 64 * 64 = 192.
    const size_t size = (size_t{len} + offset + 63) / 64 * 64;
    char* block = static_cast<char*>(std::aligned_alloc(64, size));
    if (!block) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "alloc heap buffer of %u bytes failed", len);
        return nullptr;
    }
    std::memset(block, 0, size);
    auto* b = reinterpret_cast<pkt_buf*>(block);
    StoreState(b, kHeapBufState);
    b->ip_sum_seed = len;  // the payload capacity; a heap buffer is never sent as it is
    const uint64_t payload = reinterpret_cast<uint64_t>(block + offset);
    // The set is keyed by payload address, the one the caller holds. Whoever frees the buffer must
    // also remove it here, as SendLoopMemUnsafeZerocopy does.
    private_bufs_.insert(uint64_t{payload});
    if (kLite) lite_bufs_.insert(uint64_t{payload});
    return block + offset;
}

// Returns the buffer start, unlike AllocMemory, with the lower headers complete and the RUDP
// header and payload still to be filled. It skips the tx_real_num_ limit, so internal sends go on
// when applications have used up their share. dest must have the peer's MAC right behind it.
template <bool kLite>
char* EfviUdpSocket::GetPrivateBuf(HistoryMessage& history, uint32_t len, sockaddr_in& dest) {
    using F = Frame<kLite>;
    if (!TxRingReady()) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "no transmit buffer before the ring is built");
        return nullptr;
    }
    pkt_buf* b = nullptr;
    if (free_tx_queue_->PopWait(&b) != 0) return nullptr;
    const uint8_t* mac = reinterpret_cast<const uint8_t*>(&dest) + sizeof(sockaddr_in);
    WriteHeader(b, len + F::kOverhead, dest, mac);
    Announce(b, len + F::kHeader, &history);
    tx_in_use_.fetch_add(1, std::memory_order_relaxed);
    return Base(b);
}

// Copies header and payload into a buffer of our own and numbers the frame. Needs the send lock,
// since seq is read and then stored. If no buffer is available it returns false and seq stays as
// it was.
template <bool kLite>
bool EfviUdpSocket::SendPrivate(const char* data, uint32_t len, uint32_t& seq,
                                HistoryMessage& history, const char* header, sockaddr_in& dest,
                                bool transmit) {
    using F = Frame<kLite>;
    __builtin_prefetch(tx_vi_);
    char* base = GetPrivateBuf<kLite>(history, len, dest);
    if (!base) return false;
    auto* b = reinterpret_cast<pkt_buf*>(base);
    const uint32_t next = seq + 1;
    // The atomic store is for readers in other threads; it does not make two writers safe
    // together.
    __atomic_store_n(&seq, next, __ATOMIC_RELAXED);
    std::memcpy(base + kPktRudpOffset, header, F::kHeader);
    std::memcpy(base + F::kPayload, data, len);
    // Must follow the header copy, which would otherwise overwrite the number with the one in the
    // template.
    std::memcpy(base + F::kSeq, &next, sizeof next);
    if (transmit) {
        // Set before the frame is handed over, so that the flag is there by the time a completion
        // can add kStateSent.
        OrState(b, kStateSending);
        Transmit(b);
    } else {
        // Never handed to the adapter: complete as it is, for the history to copy and recycle.
        OrState(b, kStateSending | kStateSent);
    }
    return true;
}

// Sends from the caller's buffer without a copy. Only sequence number, length and checksum are
// written, so the addresses, ip_sum_seed and the rest of the RUDP header must already be in place.
template <bool kLite>
void EfviUdpSocket::SendUnsafeZerocopy(pkt_buf* buf, uint32_t len, uint32_t seq) {
    using F = Frame<kLite>;
    std::memcpy(Base(buf) + F::kSeq, &seq, sizeof seq);
    buf->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    CompleteIpHeader(buf);
    OrState(buf, kStateSending);
    Transmit(buf);
}

// Sends a buffer that the application keeps and fills again. With cut-through the original goes
// out at once for low delay, and a copy made afterwards is what the descriptor and the history
// refer to. The application can then change its buffer without altering a queued frame. Needs the
// send lock.
template <bool kLite>
void EfviUdpSocket::SendLoopMemUnsafeZerocopy(pkt_buf* buf, uint32_t len, uint32_t& seq) {
    using F = Frame<kLite>;
    const uint32_t next = seq + 1;
    __atomic_store_n(&seq, next, __ATOMIC_RELAXED);
    std::memcpy(Base(buf) + F::kSeq, &next, sizeof next);
    buf->frame_len = static_cast<uint16_t>(len + F::kOverhead);
    CompleteIpHeader(buf);
    OrState(buf, kStateSending);
    if (ctpio_enabled_) {
        iovec iov{Base(buf) + kFrameOffset, buf->frame_len};
        transmit_ctpio_(tx_vi_, buf->frame_len, &iov, 1, ctpio_threshold_);
    }
    // The copy in a transmit buffer of our own carries the DMA descriptor and the history.
    HistoryMessage history;
    std::memset(&history, 0, sizeof history);
    if (const HistoryMessage* own = LoadHistoryLink(buf)) history = *own;
    pkt_buf* copy = nullptr;
    // An application sending the buffers it holds allocates nothing: past the limit
    // AllocMemory would make a heap buffer, only for it to be freed below, and a new address
    // recorded as lite would cost the set an allocation.
    char* payload = tx_in_use_.load(std::memory_order_relaxed) < tx_real_num_
                        ? AllocMemory<kLite>(len, false)
                        : nullptr;
    // The limit was tested before the allocation and other threads may have used it up since, so a
    // heap buffer can still come back. It is taken out of both sets and freed, and GetPrivateBuf
    // supplies the copy.
    if (!payload || (LoadState(PktFromPayload(payload, kLite)) & kStateHeap)) {
        if (payload) {
            private_bufs_.erase_if_find(reinterpret_cast<uint64_t>(payload));
            if (kLite) lite_bufs_.erase_if_find(reinterpret_cast<uint64_t>(payload));
            FreeHeapBuf(payload, kLite);
            payload = nullptr;
        }
        // Two elements, because GetPrivateBuf reads the MAC from behind the first. It stays zero
        // here, as the headers of the original are copied over it below.
        sockaddr_in peer[2];
        std::memset(peer, 0, sizeof peer);
        peer[0].sin_family = AF_INET;
        std::memcpy(&peer[0].sin_port, Base(buf) + kUdpDstAt, 2);
        std::memcpy(&peer[0].sin_addr, Base(buf) + kIpDstAt, 4);
        copy = reinterpret_cast<pkt_buf*>(GetPrivateBuf<kLite>(history, len, peer[0]));
    } else {
        copy = PktFromPayload(payload, kLite);
        *LoadHistoryLink(copy) = history;
    }
    if (!copy) return;
    // The copy has to match the frame already pushed out byte for byte, so length, seed, lower
    // headers, RUDP header and payload are all taken from the original.
    copy->frame_len = buf->frame_len;
    copy->ip_sum_seed = buf->ip_sum_seed;
    std::memcpy(Base(copy) + kFrameOffset, Base(buf) + kFrameOffset, kPktLowerHeaders);
    std::memcpy(RudpHeaderOf(copy), RudpHeaderOf(buf), len + F::kHeader);
    OrState(copy, kStateSending);
    const uint32_t id = LoadState(copy) & kTxStateIndex;
    for (;;) {
        int rc;
        if (ctpio_enabled_) {
            // The reverse of the order in Transmit: the cut-through write was already made from
            // the original, so only the descriptor is missing. When the queue is full the write is
            // repeated from the copy and completions are polled before the next try.
            rc = ctpio_fallback_(tx_vi_, copy->dma_addr, copy->frame_len, id);
            if (rc != kEagain) break;
            iovec iov{Base(copy) + kFrameOffset, copy->frame_len};
            transmit_ctpio_(tx_vi_, copy->frame_len, &iov, 1, ctpio_threshold_);
            DoTxEventPoll();
        } else {
            rc = transmit_(tx_vi_, copy->dma_addr, copy->frame_len, id);
            if (rc != kEagain) break;
        }
    }
}

char* EfviUdpSocket::AllocMemory(uint32_t len, int lite) {
    return lite ? AllocMemory<true>(len) : AllocMemory<false>(len);
}

char* EfviUdpSocket::AllocPrivateMemory(uint32_t len, int lite) {
    return lite ? AllocPrivateMemory<true>(len) : AllocPrivateMemory<false>(len);
}

// The length is checked here because the template trusts it: a longer frame would run past what
// one buffer is laid out for.
char* EfviUdpSocket::GetPrivateBuf(HistoryMessage& history, uint32_t len, sockaddr_in& dest,
                                   int lite) {
    if (len > kMaxFramePayload) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "frame payload %u is above 1444", len);
        return nullptr;
    }
    return lite ? GetPrivateBuf<true>(history, len, dest) : GetPrivateBuf<false>(history, len, dest);
}

// Shared body of SendPrivate and HoldPrivate. A false result means that the payload was too long
// or no buffer was available, and no sequence number was used.
bool EfviUdpSocket::SendOrHoldPrivate(const char* data, uint32_t len, uint32_t& seq,
                                      HistoryMessage& history, const char* header,
                                      sockaddr_in& dest, int lite, bool transmit) {
    if (len > kMaxFramePayload) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "frame payload %u is above 1444", len);
        return false;
    }
    // Under the send lock: a held frame is numbered in turn with those that leave at once.
    LockSend();
    const bool done = lite ? SendPrivate<true>(data, len, seq, history, header, dest, transmit)
                           : SendPrivate<false>(data, len, seq, history, header, dest, transmit);
    UnlockSend();
    return done;
}

// The result is dropped, so the caller can notice a frame that was not sent only by seq not having
// moved.
void EfviUdpSocket::SendPrivate(const char* data, uint32_t len, uint32_t& seq,
                                HistoryMessage& history, const char* header, sockaddr_in& dest,
                                int lite) {
    SendOrHoldPrivate(data, len, seq, history, header, dest, lite, true);
}

// Builds and numbers a frame as a send would but keeps it from the adapter. It still takes its
// place in the sequence and in the history.
bool EfviUdpSocket::HoldPrivate(const char* data, uint32_t len, uint32_t& seq,
                                HistoryMessage& history, const char* header, sockaddr_in& dest,
                                int lite) {
    return SendOrHoldPrivate(data, len, seq, history, header, dest, lite, false);
}

// Mode 2 takes the send lock here. In the other modes the caller must make sure that nobody else
// sends on this socket or changes seq at the same time.
void EfviUdpSocket::SendZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int mode, int lite) {
    // A heap buffer has no adapter address, and a longer frame would be read past its buffer.
    if (len > kMaxFramePayload || !IsAreaBuffer(buf)) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "frame payload %u is above 1444 or not ours", len);
        return;
    }
    if (mode == 2) LockSend();
    const uint32_t next = seq + 1;
    __atomic_store_n(&seq, next, __ATOMIC_RELAXED);
    if (lite)
        SendUnsafeZerocopy<true>(buf, len, next);
    else
        SendUnsafeZerocopy<false>(buf, len, next);
    if (mode == 2) UnlockSend();
}

// Takes the lock in each case and leaves the numbering to the template. A refused buffer uses no
// sequence number.
void EfviUdpSocket::SendLoopMemZeroCopy(pkt_buf* buf, uint32_t len, uint32_t& seq, int lite) {
    if (len > kMaxFramePayload || !IsAreaBuffer(buf)) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "frame payload %u is above 1444 or not ours", len);
        return;
    }
    LockSend();
    if (lite)
        SendLoopMemUnsafeZerocopy<true>(buf, len, seq);
    else
        SendLoopMemUnsafeZerocopy<false>(buf, len, seq);
    UnlockSend();
}

// Copies a control message into the next buffer in index order and sends it. It takes no lock and
// ignores the free queue, so it belongs on a socket with one sender and no data frames, where
// nobody else owns these buffers. Returns -1 for an unknown peer or a message that does not fit,
// otherwise the library's result.
int EfviUdpSocket::CtrlUnsafeSend(const char* data, uint32_t len, sockaddr_in& dest) {
    MacAddress mac;
    if (!FindDestMac(dest.sin_addr.s_addr, &mac)) return -1;
    if (!tx_area_ || len > ring_buffer_size_ - kPktRudpOffset) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "control message of %u bytes does not fit", len);
        return -1;
    }
    __builtin_prefetch(tx_vi_);
    pkt_buf* b = BufAt(tx_next_index_);
    WriteHeader(b, len + kPktLowerHeaders, dest, mac.data());
    std::memcpy(RudpHeaderOf(b), data, len);
    // Completions are reaped, not used: control buffers are reused strictly by index.
    ef_event evs[256];
    // Large enough for the most ids one completion can report.
    ef_request_id ids[kMaxUnbundle];
    // Twice the batch, held to the 256 entries of evs: a batch of 32 polls for up to 64 events.
    const int reap = static_cast<int>(2 * tx_batch_ < 256 ? 2 * tx_batch_ : 256);
    int rc;
    do {
        if (ctpio_enabled_) {
            iovec iov{Base(b) + kFrameOffset, b->frame_len};
            transmit_ctpio_(tx_vi_, b->frame_len, &iov, 1, ctpio_threshold_);
            rc = ctpio_fallback_(tx_vi_, b->dma_addr, b->frame_len, tx_next_index_);
        } else {
            rc = transmit_(tx_vi_, b->dma_addr, b->frame_len, tx_next_index_);
        }
        // Polled on each pass, even after a successful send, so completions do not pile up and a
        // full queue gets room before the retry. Unbundling is needed although the ids are
        // ignored, as it is how the library takes back the slots.
        const int n = tx_poll_(tx_vi_, evs, reap);
        for (int i = 0; i < n; ++i)
            if (evs[i].type == kEventTx) g_lib.ef_vi_transmit_unbundle(tx_vi_, &evs[i], ids);
    } while (rc == kEagain);
    tx_next_index_ = (tx_next_index_ + 1) & tx_mask_;
    return rc;
}

// Marks finished frames as sent and recycles nothing itself. The flag works as a try-lock: a
// thread that finds another one polling returns at once instead of waiting.
void EfviUdpSocket::DoTxEventPoll() {
    if (!tx_area_ || tx_poll_flag_.exchange(1, std::memory_order_acquire) != 0) return;
    const uint32_t max = 4 * tx_batch_;
    ef_event evs[256];
    ef_request_id ids[256];
    // Four batches, held to the size of evs: a batch of 32 gives 128.
    const int cap = static_cast<int>(max < 256 ? max : 256);
    const int n = tx_poll_(tx_vi_, evs, cap);
    for (int i = 0; i < n; ++i) {
        if (evs[i].type != kEventTx) continue;
        const int k = g_lib.ef_vi_transmit_unbundle(tx_vi_, &evs[i], ids);
        // The id is the index Transmit passed in, and OrState adds the flag without disturbing the
        // index.
        for (int j = 0; j < k; ++j) OrState(BufAt(ids[j] & tx_mask_), kStateSent);
    }
    tx_poll_flag_.store(0, std::memory_order_release);
}

// Wipes the RUDP part and puts the buffer back in the free queue. The lower headers keep their
// constant fields, so those need not be written again. The caller must be the last user of the
// buffer and call this once per use.
void EfviUdpSocket::RecycleRingBuf(pkt_buf* buf) {
    if (!free_tx_queue_ || !IsAreaBuffer(buf)) {
        TUK_RUDP_LOG(kError, kLogSourceEfvi, "%p is not a transmit buffer of this socket",
                     static_cast<void*>(buf));
        return;
    }
    // The bytes to clear are those the frame used beyond its lower headers: 500 bytes of frame
    // leave 458. A buffer with an in-place flag gets the fixed kMaxFramePayload instead.
    int64_t clear = (LoadState(buf) & kStateInPlaceMask)
                        ? int64_t{kMaxFramePayload}
                        : int64_t{buf->frame_len} - kPktLowerHeaders;
    // The limits keep the memset inside the buffer: a frame_len below the lower headers would give
    // a negative count, and the upper bound is what is left after the RUDP offset.
    const int64_t room = int64_t{ring_buffer_size_} - kPktRudpOffset;
    if (clear < 0) clear = 0;
    if (clear > room) clear = room;
    std::memset(RudpHeaderOf(buf), 0, static_cast<size_t>(clear));
    // Comes after the wipe because another thread may pop the buffer right away. The count drops
    // only afterwards, so for a moment it can read high but the buffer is not lost.
    free_tx_queue_->PushWait(buf, FreeTxQueue::OnClosed::kStopWaiting);
    tx_in_use_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace rudp
}  // namespace tuk_impl
