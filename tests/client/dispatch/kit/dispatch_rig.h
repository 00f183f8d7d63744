#pragma once

// The dispatch test kit in one object: a MessageHandlerExt initialised with a recording
// application handler, the fake client core and a capturing journal, all writing one timeline.
// Feed hands it frames the way the session layer does, each in a heap buffer of exactly its
// size so a read past the end trips the address sanitizer.
//
//     DispatchRig rig;
//     rig.services.SaveRequest(RequestCache::kCashOrdQuery, seq, 42, request);
//     rig.Feed(result);                      // a built wire message, or a frame's bytes
//     rig.app.Calls(), rig.recorder.Entries(), rig.timeline.Entries(), rig.log.Lines()
//
// Per-row hooks: ScopedDispatchRow puts a test function in a row for its scope.
//
// The rest of the kit: frame_builder.h (a gateway frame written field by field, and the FPGA
// reply records), latency_hooks.h (the latency savers captured), fake_dispatch_services.h,
// capturing_recorder.h, tests/support/recording_quant_handler.h (inspectors, ThrowOn) and
// tests/gateway_sim/responders.h (the simulator's answers built from the request received).
// End to end: FacadeGateway and FacadeClient (tests/client/session/facade_rig.h) with
// `&rig.handler` as the client's message handler.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/dispatch/dispatch_table.h"
#include "client/dispatch/message_handler_ext.h"
#include "client/wire/codec.h"
#include "client/wire/external_message_base.h"
#include "tests/client/dispatch/kit/capturing_recorder.h"
#include "tests/client/dispatch/kit/fake_dispatch_services.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/timeline.h"

namespace zor_test {

struct DispatchRig {
    DispatchRig() {
        services.timeline = &timeline;
        recorder.timeline = &timeline;
        app.timeline = &timeline;
        handler.Init({&app, &services, &recorder});
    }

    // A frame: type and version are read from its header (0 when it is shorter).
    void Feed(const std::string& frame) {
        const uint32_t type =
            frame.size() >= 4 ? zor::vob::LoadBE<uint32_t>(frame.data()) : 0;
        const uint16_t ver = frame.size() >= 6 ? zor::vob::LoadBE<uint16_t>(frame.data() + 4) : 0;
        Feed(ver, type, frame);
    }
    // Any bytes under the given type and version.
    void Feed(uint16_t msg_ver, uint32_t msg_type, const std::string& bytes) {
        std::unique_ptr<char[]> exact(new char[bytes.size() > 0 ? bytes.size() : 1]);
        std::memcpy(exact.get(), bytes.data(), bytes.size());
        handler.OnMessage(msg_ver, msg_type, bytes.empty() ? nullptr : exact.get(),
                          static_cast<uint32_t>(bytes.size()));
    }
    void Feed(const zor::vob::ExternalMessageBase& message) {
        Feed(std::string(message.Data(), message.Size()));
    }

    // Lines of `level` that hold `text`.
    size_t LinesWith(zor::api::LogLevel level, const std::string& text) const {
        size_t n = 0;
        for (const auto& line : log.Lines()) {
            n += line.level == level && line.text.find(text) != std::string::npos;
        }
        return n;
    }

    CaptureLogSink log;
    Timeline timeline;
    FakeDispatchServices services;
    CapturingRecorder recorder;
    RecordingQuantHandler app;
    zor::zovuv_ori::MessageHandlerExt handler;
};

// Puts `deal` in the row of `msg_type` for the scope (the row's own function, or none,
// returns after it).
class ScopedDispatchRow {
public:
    ScopedDispatchRow(uint32_t msg_type, zor::zovuv_ori::DealFunc deal)
        : msg_type_(msg_type),
          previous_(zor::zovuv_ori::dispatch_table::ReplaceForTest(msg_type, deal)) {}
    ~ScopedDispatchRow() { zor::zovuv_ori::dispatch_table::ReplaceForTest(msg_type_, previous_); }
    ScopedDispatchRow(const ScopedDispatchRow&) = delete;
    ScopedDispatchRow& operator=(const ScopedDispatchRow&) = delete;

private:
    uint32_t msg_type_;
    zor::zovuv_ori::DealFunc previous_;
};

}  // namespace zor_test
