#include "client/messages/returns/order_returns.h"

#include <memory>

namespace zor {
namespace zovuv_ori {

ZORRtnCashAuctionOrderMsg::~ZORRtnCashAuctionOrderMsg() = default;
ZORRtnMarginOrderMsg::~ZORRtnMarginOrderMsg() = default;

ZORRtnCashAuctionOrderMsg* ZORRtnCashAuctionOrderMsg::NewMessage() {
    auto empty = std::make_unique<ZORRtnCashAuctionOrderMsgImpl::Impl>();
    auto* msg = new ZORRtnCashAuctionOrderMsgImpl(empty.get());
    empty.release();
    return msg;
}

void ZORRtnCashAuctionOrderMsg::DeleteMessage(ZORRtnCashAuctionOrderMsg* msg) {
    msg::DeleteResponse<ZORRtnCashAuctionOrderMsgImpl>(msg);
}

namespace {

// A new converter of class Converter over a copy of the frame behind the tag, with its own wire
// message; null when the class has no byte form or the copy is refused.
template <class Converter>
ZORRtnCashAuctionOrderMsgImpl::Impl* Rebuild(const ZORSerializedMsg& bytes) {
    if constexpr (!Converter::kByteForm) {
        return nullptr;
    } else {
        using Wire = typename Converter::WireMessage;
        // Over the given bytes at first; the converter's Deserialize makes the wire message copy
        // them into storage of its own.
        auto wire = std::make_unique<Wire>(bytes.data + rtn::kTagSize, bytes.size - rtn::kTagSize);
        auto view = std::make_unique<Converter>(wire.get());
        view->ServeWholeMessage();
        if (!view->Deserialize(bytes)) return nullptr;
        wire.release();
        return view.release();
    }
}

}  // namespace

bool ZORRtnCashAuctionOrderMsgImpl::Deserialize(const ZORSerializedMsg& bytes) {
    if (!rtn::IsReturnFrame(bytes)) return false;
    const auto tag = static_cast<uint8_t>(bytes.data[0]);
    if (inner != nullptr && tag == inner->GetTag()) return inner->Deserialize(bytes);
    Impl* next = nullptr;
    switch (tag) {
#define ZOR_RTN_REBUILD_CASE(Name, Sources) \
    case rtn::Sources::kTag:                \
        next = Rebuild<Name>(bytes);        \
        break;
        ZOR_RTN_CASH_CONVERTERS(ZOR_RTN_REBUILD_CASE)
#undef ZOR_RTN_REBUILD_CASE
        default:
            break;
    }
    if (next == nullptr) return false;
    if (inner != nullptr) {
        delete inner->GetWireMsg();
        delete inner;
    }
    inner = next;
    return true;
}

}  // namespace zovuv_ori
}  // namespace zor
