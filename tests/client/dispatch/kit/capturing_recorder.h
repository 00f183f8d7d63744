#pragma once

// A message journal that keeps what it is given instead of writing it: the raw frames (kind 0)
// and the typed records, in one list and, with a Timeline, as "journal <kind>" among the other
// events of a delivery.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "client/instrumentation/recorder.h"
#include "tests/support/timeline.h"

namespace zor_test {

class CapturingRecorder : public zor::zovuv_ori::Recorder {
public:
    struct Entry {
        uint8_t kind;
        std::string bytes;
    };

    CapturingRecorder() : Recorder(NoRings{}) {}

    void RecordExternalMsg(const void* data, uint32_t length) override { Keep(0, data, length); }
    void RecordAPIMsg(const void* data, uint32_t length, uint8_t kind) override {
        Keep(kind, data, length);
    }

    std::vector<Entry> Entries() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::vector<Entry> OfKind(uint8_t kind) const {
        std::vector<Entry> out;
        for (const Entry& e : Entries()) {
            if (e.kind == kind) out.push_back(e);
        }
        return out;
    }

    Timeline* timeline = nullptr;

private:
    void Keep(uint8_t kind, const void* data, uint32_t length) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            entries_.push_back(
                {kind, data != nullptr ? std::string(static_cast<const char*>(data), length)
                                       : std::string()});
        }
        if (timeline != nullptr) timeline->Add("journal " + std::to_string(kind));
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace zor_test
