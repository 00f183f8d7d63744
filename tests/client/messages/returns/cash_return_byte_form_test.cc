// The cash return's byte form: a tag byte naming the converter, then the report's frame. A
// return serialised in its callback comes back, in an object made by NewMessage, reading the
// same; anything else is refused and changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client/messages/returns/order_returns.h"
#include "client/wire/codec.h"
#include "tests/client/messages/returns/return_reports.h"

namespace zor {
namespace zovuv_ori {
namespace cash_return_byte_form_test {

using zor_test::returns::CancelFill;
using zor_test::returns::Frame;
using zor_test::returns::Report;
using Impl = ZORRtnCashAuctionOrderMsgImpl;
namespace gs = zor_test::gateway_sim;

// Any cash return's print form, through its public getters.
std::string PrintOf(const ZORRtnCashAuctionOrderMsg& rtn) {
    std::string out;
    msg::PrintView<Impl>(out, rtn);
    return out;
}

Impl::Impl* InnerOf(ZORRtnCashAuctionOrderMsg* msg) { return static_cast<Impl*>(msg)->inner; }

std::string Bytes(const ZORSerializedMsg& view) {
    return view.data == nullptr ? std::string() : std::string(view.data, view.size);
}

// A NewMessage object holding a copy of `kept`.
struct Kept {
    explicit Kept(const std::string& kept) {
        EXPECT_TRUE(msg->Deserialize({static_cast<uint32_t>(kept.size()), kept.data()}));
    }
    ~Kept() { ZORRtnCashAuctionOrderMsg::DeleteMessage(msg); }
    ZORRtnCashAuctionOrderMsg* msg = ZORRtnCashAuctionOrderMsg::NewMessage();
};

// The bytes a return of converter View over `frame` serialises to in its callback.
template <class View>
std::string Serialized(const std::string& frame) {
    msg::ResponseOnStack<Impl, View> received(frame.data(), static_cast<uint32_t>(frame.size()));
    if constexpr (View::kIterator) received.view.First();
    received.view.Next();
    return Bytes(static_cast<const ZORRtnCashAuctionOrderMsg&>(received.impl).Serialize());
}

TEST(CashReturnByteForm, NewMessageIsTheEmptyReturn) {
    ZORRtnCashAuctionOrderMsg* msg = ZORRtnCashAuctionOrderMsg::NewMessage();
    EXPECT_EQ(InnerOf(msg)->GetTag(), 0);
    EXPECT_EQ(PrintOf(*msg),
              "ZORRtnCashAuctionOrderMsg: <cust_id=|fund_account_id=|account_id=|business_type=0|"
              "cl_ord_no=0|batch_cl_ord_no=0|security_id=|market_id=0|ord_status=0|ord_sign=0|"
              "price=0.0000|order_qty=0.00|leaves_qty=0.00|cum_qty=0.00|side=|transact_time=0|"
              "order_id=|cl_ord_id=|frozen_trade_value=0.0000|frozen_fee=0.0000|exec_id=|"
              "confirm_exec_id=|last_px=0.0000|last_qty=0.00|total_value_traded=0.0000|"
              "etf_trade_report_type=0|cash_margin=|maturity_date=0|orig_cl_ord_no=0|"
              "parent_cl_ord_no=0|reject_reason_code=0|ord_rej_reason=|opu_id=0|"
              "etf_report_component_num=0|>");
    const ZORSerializedMsg none = msg->Serialize();
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_FALSE(msg->Deserialize(none));
    ZORRtnCashAuctionOrderMsg::DeleteMessage(msg);
    ZORRtnCashAuctionOrderMsg::DeleteMessage(nullptr);
}

// Returns of tags 1 to 5 as received: tag byte and frame (size L + 21, L at bytes 13-16), and
// a copy that reads and serialises the same after the given bytes are gone.
template <class View>
void RoundTrip(Report report, uint8_t tag) {
    const std::string frame = Frame(report, CancelFill());
    msg::ResponseOnStack<Impl, View> received(frame.data(), static_cast<uint32_t>(frame.size()));
    received.view.Next();
    const ZORRtnCashAuctionOrderMsg& rtn = received.impl;
    std::string kept = Bytes(rtn.Serialize());
    ASSERT_EQ(kept, std::string(1, static_cast<char>(tag)) + frame);
    EXPECT_EQ(vob::LoadBE<uint32_t>(kept.data() + 13) + 21, kept.size());

    ZORRtnCashAuctionOrderMsg* copy = ZORRtnCashAuctionOrderMsg::NewMessage();
    ASSERT_TRUE(copy->Deserialize({static_cast<uint32_t>(kept.size()), kept.data()}));
    const std::string sent = kept;
    kept.assign(kept.size(), '\x7f');
    EXPECT_EQ(InnerOf(copy)->GetTag(), tag);
    EXPECT_EQ(PrintOf(*copy), PrintOf(rtn));
    EXPECT_EQ(Bytes(copy->Serialize()), sent);
    ZORRtnCashAuctionOrderMsg::DeleteMessage(copy);
}

TEST(CashReturnByteForm, TagsOneToFiveRoundTrip) {
    RoundTrip<ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>(Report::kCash, 1);
    RoundTrip<ZORRtnCashAuctionOrderMsg_Mapping_VobMsgCashAuctionTradeER_v8>(Report::kCash, 2);
    RoundTrip<ZORRtnCashAuctionOrderMsg_VobMsgOrderStatusAck_v8>(Report::kAck, 4);
    RoundTrip<ZORRtnCashAuctionOrderMsg_Mapping_VobMsgOrderStatusAck_v8>(Report::kAck, 5);
}

// In its callback an ETF return serialises the report cut to the record it presents; the copy
// shows that record first. A whole report with its records comes back at its first record and
// serialises whole.
TEST(CashReturnByteForm, EtfReturnRoundTrips) {
    using View = ZORRtnCashAuctionOrderMsg_VobMsgETFRedemptionTradeER_v8;
    std::vector<gs::ConstituentFacts> units = zor_test::returns::Units();
    units.push_back(units[0]);
    units[2].security_id = "159919";
    const std::string frame = Frame(Report::kEtf, CancelFill(), zor_test::returns::Order(), units);

    msg::ResponseOnStack<Impl, View> received(frame.data(), static_cast<uint32_t>(frame.size()));
    const ZORRtnCashAuctionOrderMsg& rtn = received.impl;
    std::vector<std::string> securities;
    msg::WalkResult(received.view, 0, [&](bool) {
        const std::string kept = Bytes(rtn.Serialize());
        ASSERT_EQ(kept[0], 3);
        ASSERT_LT(kept.size(), frame.size() + 1);
        Kept copy(kept);
        EXPECT_EQ(PrintOf(*copy.msg), PrintOf(rtn));
        EXPECT_EQ(Bytes(copy.msg->Serialize()), kept);
        securities.push_back(copy.msg->GetSecurityId());
    });
    EXPECT_EQ(securities, (std::vector<std::string>{"510050", "000001", "159919"}));

    Kept whole(std::string(1, '\3') + frame);
    EXPECT_STREQ(whole.msg->GetSecurityId(), "510050");
    EXPECT_EQ(whole.msg->GetEtfReportComponentNum(), 3);
    EXPECT_EQ(Bytes(whole.msg->Serialize()), std::string(1, '\3') + frame);

    // Without records: the report itself.
    const std::string bare = Frame(Report::kEtf, CancelFill(), zor_test::returns::Order(), {});
    EXPECT_EQ(Serialized<View>(bare), std::string(1, '\3') + bare);
}

// Repo and after-hours returns have no byte form; their bytes are refused like any other tag
// outside 1 to 5.
TEST(CashReturnByteForm, TagsSixToNineHaveNone) {
    const std::string repo = Frame(Report::kRepo, CancelFill());
    const std::string tib = Frame(Report::kTib, CancelFill());
    for (const std::string& bytes :
         {Serialized<ZORRtnCashAuctionOrderMsg_VobMsgRepoAuctionTradeER_v8>(repo),
          Serialized<ZORRtnCashAuctionOrderMsg_Mapping_VobMsgRepoAuctionTradeER_v8>(repo),
          Serialized<ZORRtnCashAuctionOrderMsg_VobMsgTibAfterHourAuctionTradeER_v8>(tib),
          Serialized<ZORRtnCashAuctionOrderMsg_Mapping_VobMsgTibAfterHourAuctionTradeER_v8>(tib)}) {
        EXPECT_EQ(bytes, "");
    }
    msg::ResponseOnStack<Impl, ZORRtnCashAuctionOrderMsg_VobMsgRepoAuctionTradeER_v8> received(
        repo.data(), static_cast<uint32_t>(repo.size()));
    EXPECT_EQ(static_cast<const ZORRtnCashAuctionOrderMsg&>(received.impl).Serialize().data,
              nullptr);
}

// Every refusal leaves the object as it was: same converter, same reading, same bytes.
TEST(CashReturnByteForm, RefusalsChangeNothing) {
    const std::string frame = Frame(Report::kCash, CancelFill());
    const std::string kept =
        Serialized<ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>(frame);
    auto tagged = [&](uint8_t tag) {
        std::string bytes = kept;
        bytes[0] = static_cast<char>(tag);
        return bytes;
    };
    struct Refused {
        const char* name;
        std::string bytes;
        bool null_data = false;
    };
    const std::vector<Refused> refused = {
        {"20 bytes", kept.substr(0, 20)},
        {"one short", kept.substr(0, kept.size() - 1)},
        {"one over", kept + "x"},
        {"null", kept, true},
        {"tag 0", tagged(0)},
        {"tag 6", tagged(6)},
        {"tag 7", tagged(7)},
        {"tag 8", tagged(8)},
        {"tag 9", tagged(9)},
        {"tag 10", tagged(10)},
        {"tag 90", tagged(90)},
        {"tag 92", tagged(92)},
        {"tag 93", tagged(93)},
        {"tag 255", tagged(255)},
        {"length word",
         [&] {
             std::string bytes = kept;
             vob::StoreBE<uint32_t>(&bytes[13], vob::LoadBE<uint32_t>(&bytes[13]) + 1);
             return bytes;
         }()},
    };
    Kept loaded(kept);
    ZORRtnCashAuctionOrderMsg* fresh = ZORRtnCashAuctionOrderMsg::NewMessage();
    const std::string loaded_print = PrintOf(*loaded.msg);
    const std::string fresh_print = PrintOf(*fresh);
    Impl::Impl* loaded_inner = InnerOf(loaded.msg);
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const ZORSerializedMsg view{static_cast<uint32_t>(r.bytes.size()),
                                    r.null_data ? nullptr : r.bytes.data()};
        EXPECT_FALSE(loaded.msg->Deserialize(view));
        EXPECT_EQ(InnerOf(loaded.msg), loaded_inner);
        EXPECT_EQ(PrintOf(*loaded.msg), loaded_print);
        EXPECT_EQ(Bytes(loaded.msg->Serialize()), kept);
        EXPECT_FALSE(fresh->Deserialize(view));
        EXPECT_EQ(InnerOf(fresh)->GetTag(), 0);
        EXPECT_EQ(PrintOf(*fresh), fresh_print);
    }
    ZORRtnCashAuctionOrderMsg::DeleteMessage(fresh);
}

// The same tag only replaces the bytes; another tag with a byte form replaces the converter.
TEST(CashReturnByteForm, TagDecidesTheConverter) {
    gs::FillFacts fill = CancelFill();
    const std::string first = Serialized<ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>(
        Frame(Report::kCash, fill));
    fill.orig_cl_ord_no = 0;
    gs::OrderFacts other = zor_test::returns::Order();
    other.client_order_no = 7007;
    other.cust_id = "C0002";
    const std::string second = Serialized<ZORRtnCashAuctionOrderMsg_VobMsgCashAuctionTradeER_v8>(
        Frame(Report::kCash, fill, other));
    const std::string ack = Serialized<ZORRtnCashAuctionOrderMsg_VobMsgOrderStatusAck_v8>(
        Frame(Report::kAck, fill, other));

    Kept kept(first);
    Impl::Impl* inner = InnerOf(kept.msg);
    EXPECT_EQ(kept.msg->GetOrdSign(), 1);
    ASSERT_TRUE(kept.msg->Deserialize({static_cast<uint32_t>(second.size()), second.data()}));
    EXPECT_EQ(InnerOf(kept.msg), inner);
    EXPECT_EQ(kept.msg->GetClOrdNo(), 7007);
    EXPECT_STREQ(kept.msg->GetCustId(), "C0002");
    EXPECT_EQ(kept.msg->GetOrdSign(), 0);

    ASSERT_TRUE(kept.msg->Deserialize({static_cast<uint32_t>(ack.size()), ack.data()}));
    EXPECT_EQ(InnerOf(kept.msg)->GetTag(), 4);
    EXPECT_EQ(kept.msg->GetFrozenTradeValue(), 105.0);
    EXPECT_EQ(Bytes(kept.msg->Serialize()), ack);

    // A return kept twice settles on one serialise buffer.
    const char* at = kept.msg->Serialize().data;
    EXPECT_EQ(kept.msg->Serialize().data, at);
}

// Deserialize checks the length and the tag only: a frame of any type is taken, and reading,
// printing and serialising it stays inside its bytes (the sanitizers watch).
TEST(CashReturnByteForm, ForeignFramesReadSafely) {
    std::mt19937 random(54);
    ZORRtnCashAuctionOrderMsg* msg = ZORRtnCashAuctionOrderMsg::NewMessage();
    int taken = 0;
    for (int round = 0; round < 1000; ++round) {
        const uint32_t size = 21 + random() % 500;
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? random() : random() % 3);
        bytes[0] = static_cast<char>(random() % 7);
        vob::StoreBE<uint32_t>(&bytes[13], size - 21);
        taken += msg->Deserialize({size, bytes.data()}) ? 1 : 0;
        PrintOf(*msg);
        msg->Serialize();
    }
    EXPECT_GT(taken, 500);
    ZORRtnCashAuctionOrderMsg::DeleteMessage(msg);
}

}  // namespace cash_return_byte_form_test
}  // namespace zovuv_ori
}  // namespace zor
