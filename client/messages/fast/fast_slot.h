#pragma once

// Where a fast request's record lives: a send slot borrowed from the FPGA connection of the API
// object that made the request, written in place by the setters and sent without a copy.
//
// Lifetime rule: the client core owns each instance's pool as a shared_ptr, and closes and drops
// it before the FPGA connection goes; a fast request holds only a weak_ptr. Closing waits for
// the pool's calls inside the connection and turns later ones away, so a request made or deleted
// while its API object is released (or after) borrows nothing and gives its slot back to no one
// instead of to a freed connection.

#include <atomic>
#include <cstdint>
#include <memory>

#include "client/common/grace_period.h"

#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace api {
class Connection;
namespace impl {
class UDPConnectionImpl;
}  // namespace impl
}  // namespace api

namespace zovuv_ori {
namespace fast {

// Send slots of one FPGA connection.
class FpgaSlotPool {
public:
    virtual ~FpgaSlotPool() = default;
    // A slot of `size` bytes, or null (connection not open, no free slot).
    virtual char* NewLiteBuffer(uint32_t size) = 0;
    virtual void DeleteBuffer(char* slot) = 0;
    // From here on the pool reaches its connection no more; returns once no call is inside it.
    virtual void Close() {}
};

// The pool of a reliable-UDP FPGA connection, which must outlive it or be closed before it goes.
class UdpFpgaSlotPool final : public FpgaSlotPool {
public:
    explicit UdpFpgaSlotPool(api::impl::UDPConnectionImpl* connection) : connection_(connection) {}
    char* NewLiteBuffer(uint32_t size) override;
    void DeleteBuffer(char* slot) override;
    void Close() override;

private:
    std::atomic<api::impl::UDPConnectionImpl*> connection_;
    GracePeriod calls_;
};

// The pool of a session's FPGA connection (SessionFacade::fpga_connection); null when there is
// none or it is not a reliable-UDP connection.
std::shared_ptr<FpgaSlotPool> MakeFpgaSlotPool(api::Connection* fpga_connection);

// What a fast request needs of the API object that makes it.
struct FastSlotSource {
    int32_t instance_id = -1;
    std::weak_ptr<FpgaSlotPool> pool;  // empty without an FPGA connection
};

// The client core tells NewMessageFast how to reach an API object's instance id and pool.
using FastSlotResolver = FastSlotSource (*)(ZORZovuvORI* api);
void SetFastSlotResolver(FastSlotResolver resolver);
// The source of `api`; empty for null or while no resolver is set.
FastSlotSource ResolveFastSlotSource(ZORZovuvORI* api);

// One borrowed slot. Given back by Release (or the destructor), once.
class FastSlot {
public:
    FastSlot() = default;
    ~FastSlot() { Release(); }
    FastSlot(const FastSlot&) = delete;
    FastSlot& operator=(const FastSlot&) = delete;

    // False when the source has no pool or the pool has no slot of `size` bytes.
    bool Borrow(const FastSlotSource& source, uint32_t size);
    // Gives the slot back to its pool if the pool still exists; the record pointer becomes null.
    void Release();
    char* data() const { return record_; }
    bool borrowed() const { return borrowed_; }

private:
    char* record_ = nullptr;
    std::weak_ptr<FpgaSlotPool> pool_;
    bool borrowed_ = false;
};

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
