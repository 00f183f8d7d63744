// Keeps copies of the list results as an application does: an object from NewMessage takes the
// bytes a callback's Serialize gave (here, frames of empty answers made by hand), through the
// public headers and the library's exported factories only.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "zor_zovuv_ori/zor_rsp_messages.h"

using namespace zor::zovuv_ori;

namespace {
int failures = 0;
void Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("failed: %s\n", what);
        ++failures;
    }
}

void PutBE32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// A frame of message type `type`, version 8, with a body of `body` zero bytes: an answer
// without records.
std::string EmptyAnswer(uint32_t type, uint32_t body) {
    std::string frame(body + 20, '\0');
    PutBE32(frame, 0, type);
    frame[5] = 8;
    PutBE32(frame, 12, body);
    return frame;
}
ZORSerializedMsg View(const std::string& s) {
    return {static_cast<uint32_t>(s.size()), s.data()};
}

template <class T>
void Keep(const char* name, uint32_t type, uint32_t body) {
    T* msg = T::NewMessage();
    Check(msg != nullptr, name);
    if (msg == nullptr) return;
    const std::string frame = EmptyAnswer(type, body);
    Check(msg->Deserialize(View(frame)), name);
    const ZORSerializedMsg again = msg->Serialize();
    Check(std::string(again.data, again.size) == frame, name);
    Check(!msg->Deserialize(View(frame + "x")), name);
    T::DeleteMessage(msg);
    T::DeleteMessage(nullptr);
}
}  // namespace

int main() {
    Keep<ZORRspCashOrderQueryResultMsg>("order result", 3100002, 98);
    Keep<ZORRspCashShareQueryResultMsg>("share result", 3100017, 94);
    Keep<ZORRspExtQueryResultETFInfoMsg>("ETF result", 3100053, 94);
    Keep<ZORRspExtQueryResultETFComponentInfoMsg>("ETF component result", 3100054, 141);
    Keep<ZORRspOpuQueryResultMsg>("OPU result", 3100058, 90);

    // The trade result takes any of its three forms, and nothing else.
    ZORRspCashTradeOrderQueryResultMsg* trade = ZORRspCashTradeOrderQueryResultMsg::NewMessage();
    Check(trade->Serialize().size == 0, "trade result: nothing before a frame");
    Check(!trade->Deserialize(View(EmptyAnswer(3100002, 94))), "trade result: an order frame");
    for (const uint32_t type : {3100003u, 3100037u, 3100052u, 3100003u}) {
        const std::string frame = EmptyAnswer(type, 94);
        Check(trade->Deserialize(View(frame)), "trade result: a form");
        const ZORSerializedMsg again = trade->Serialize();
        Check(std::string(again.data, again.size) == frame, "trade result: its bytes");
        Check(std::strcmp(trade->GetExecId(), "") == 0 && !trade->GetCancelFlag(),
              "trade result: no record");
    }
    ZORRspCashTradeOrderQueryResultMsg::DeleteMessage(trade);

    if (failures != 0) return 1;
    std::printf("list results: ok\n");
    return 0;
}
