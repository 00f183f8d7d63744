// Fuzzes the gateway connection's message handler: the input, less its last byte, is one
// received frame, handed over under its own msg_type or, when the last byte names a row of the
// dispatch table, under that row's type. Every log line is built, so the print forms run too;
// the client core answers the FPGA tables as on or off by the last byte's top bit.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/session/log_sink.h"
#include "client/wire/codec.h"
#include "zor_zovuv_ori/zor_quant_handler.h"

namespace {

using namespace zor::zovuv_ori;

class DropEveryLine : public zor::api::LogSink {
public:
    bool Enabled(zor::api::LogLevel) const override { return true; }
    void Write(zor::api::LogLevel, const std::string& text) override {
        if (text.size() > (1u << 30)) __builtin_trap();
    }
};

class ClientCore : public DispatchServices {
public:
    int32_t GetInstanceId() const override { return 1; }
    int32_t GetVersionWaitingTime() const override { return 0; }
    zor::api::SaveMessageMap* GetMessageCache(RequestCache) override { return &cache_; }
    bool FindOrderMessageCache(uint64_t, char*) override { return false; }
    int32_t Send(const char*, uint32_t) override { return 0; }
    void SetFpgaMode(bool) override {}
    bool SetFpgaSecurityInfo(uint32_t code, uint32_t) override {
        if (code > 999999) __builtin_trap();  // no code outside the security table
        return fpga_mode;
    }
    bool SetFpgaAccountInfo(const char*) override { return fpga_mode; }
    void SaveCustLoginResp(const char*, uint32_t) override {}
    void SetSubscribeResult(uint8_t) override {}
    void SetVersion(const std::string&) override {}

    bool fpga_mode = false;

private:
    zor::api::SaveMessageMap cache_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DropEveryLine* log = [] {
        auto* sink = new DropEveryLine;
        zor::api::SetLogSink(sink);
        return sink;
    }();
    (void)log;
    if (size == 0 || size > UINT32_MAX) return 0;
    const uint8_t pick = data[size - 1];
    const size_t len = size - 1;
    // Exactly the frame's bytes on the heap: a read past them is caught.
    std::unique_ptr<char[]> frame(new char[len > 0 ? len : 1]);
    std::memcpy(frame.get(), data, len);

    ClientCore core;
    core.fpga_mode = (pick & 0x80) != 0;
    ZORQuantHandler application;
    MessageHandlerExt handler;
    handler.Init({&application, &core, nullptr});

    const uint32_t row = pick & 0x7f;
    uint32_t msg_type = len >= 4 ? zor::vob::LoadBE<uint32_t>(frame.get()) : 0;
    if (row < dispatch_table::RowCount()) msg_type = dispatch_table::RowAt(row).msg_type;
    const uint16_t msg_ver = len >= 6 ? zor::vob::LoadBE<uint16_t>(frame.get() + 4) : 0;
    handler.OnMessage(msg_ver, msg_type, len > 0 ? frame.get() : nullptr,
                      static_cast<uint32_t>(len));
    return 0;
}
