// What every paged result shares: the last-record flag of a page across pages (last_index,
// total_num, the records present, return_num), whatever the count word claims; and the byte
// form of the list results that have a factory.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "client/messages/responses/cash_order_results.h"
#include "client/messages/responses/cash_share_results.h"
#include "client/messages/responses/info_results.h"
#include "tests/client/messages/rsp_byte_form_check.h"

namespace zor {
namespace zovuv_ori {
namespace paged_results_test {

template <class PublicImpl, class View>
struct Paged {
    using Impl = PublicImpl;
    using Converter = View;
};

// A page of `records` records (each with one nested record where the group nests), with
// last_index and total_num, and the group's count word replaced by `count_word` when not -1.
template <class View>
std::string Page(uint32_t records, int64_t last_index, int64_t total_num, int64_t count_word) {
    using Wire = typename View::WireMessage;
    using L = typename Wire::Layout;
    using Groups = msg::CursorGroups<Wire>;
    Wire wire;
    for (uint32_t i = 0; i < records; ++i) {
        wire.template AppendRecord<Groups::kGroup>();
        if constexpr (Groups::kNested) {
            wire.template AppendRecord2<Groups::kGroup, Groups::kNestedGroup>(i);
        }
    }
    wire.template WriteValue<L::k_last_index>(last_index);
    using TotalNum = typename vob::wire::KindAt<L, L::k_total_num>::Value;
    wire.template WriteValue<L::k_total_num>(static_cast<TotalNum>(total_num));
    std::string frame(wire.Data(), wire.Size());
    if (count_word >= 0) {
        const uint32_t body = vob::VobMsgHeader::kBodyLengthOffset;
        const uint32_t at =
            body + vob::wire::FieldOffset<L, Groups::kGroup>(
                       frame.data() + body, static_cast<uint32_t>(frame.size()) - body);
        EXPECT_EQ(vob::LoadBE<uint32_t>(&frame[at]), records);
        vob::StoreBE<uint32_t>(&frame[at], static_cast<uint32_t>(count_word));
    }
    return frame;
}

template <class T>
class PagedResult : public testing::Test {};

using PagedClasses = testing::Types<
    Paged<ZORRspCashOrderQueryResultMsgImpl,
          ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8>,
    Paged<ZORRspCashTradeOrderQueryResultMsgImpl,
          ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrder_v8>,
    Paged<ZORRspCashTradeOrderQueryResultMsgImpl,
          ZORRspCashTradeOrderQueryResultMsg_VobMsgETFQueryResultTradeOrder_v8>,
    Paged<ZORRspCashTradeOrderQueryResultMsgImpl,
          ZORRspCashTradeOrderQueryResultMsg_VobMsgExtQueryResultTradeOrderEnhanceEx_v8>,
    Paged<ZORRspCashShareQueryResultMsgImpl,
          ZORRspCashShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8>,
    Paged<ZORRspCashExtQueryResultSecurityInfoMsgImpl,
          ZORRspCashExtQueryResultSecurityInfoMsg_VobMsgExtQueryResultSecurityInfo_v8>,
    Paged<ZORRspExtQueryResultETFInfoMsgImpl,
          ZORRspExtQueryResultETFInfoMsg_VobMsgExtQueryResultETFInfo_v8>,
    Paged<ZORRspExtQueryResultETFComponentInfoMsgImpl,
          ZORRspExtQueryResultETFComponentInfoMsg_VobMsgExtQueryResultETFComponentInfo_v8>,
    Paged<ZORRspNewShareHitQueryResultMsgImpl,
          ZORRspNewShareHitQueryResultMsg_VobMsgNewShareHitQueryResult_v8>>;
TYPED_TEST_SUITE(PagedResult, PagedClasses);

// The flag dispatch gives each callback: true only at the end of a page that is the query's
// last (last_index + 1 >= total_num) or that holds at least the return_num asked for; the page's
// records are those its bytes hold, never more than the count word claims.
TYPED_TEST(PagedResult, FinalRecordAcrossPages) {
    using View = typename TypeParam::Converter;
    static_assert(View::kPaged && View::kFinal, "paged: IsFinal gives the flag");
    struct Case {
        uint32_t records;
        int64_t last_index;
        int64_t total_num;
        int64_t return_num;
        int64_t count_word;  // -1: as built
        std::vector<bool> flags;
    };
    const std::vector<bool> ten_last = {false, false, false, false, false,
                                        false, false, false, false, true};
    const std::vector<bool> ten_none(10, false);
    const std::vector<Case> cases = {
        {10, 9, 50, 10, -1, ten_last},            // return_num 10 of 50: the caller wants no more
        {10, 9, 50, 7, -1, ten_last},             // fewer asked than the page holds
        {10, 9, 50, 0, -1, ten_none},             // all asked for: the next page follows
        {10, 9, 50, 11, -1, ten_none},            // more asked than the page holds
        {3, 2, 7, 0, -1, {false, false, false}},  // a page of 3 of 7
        {3, 6, 7, 0, -1, {false, false, true}},   // the last page
        {3, 6, 7, 3, -1, {false, false, true}},
        {0, -1, 0, 0, -1, {true}},       // nothing matches: one callback, flagged
        {0, 9, 50, 0, -1, {false}},      // an empty page with more to come
        {2, 1, 2, 0, 5, {false, true}},  // the count word claims more than there is
        {2, 1, 2, 0, 0xFFFFFFFF, {false, true}},
        {2, 1, 2, 2, 0xFFFFFFFF, {false, true}},
        {3, 0, 1, 0, 1, {true}},  // and fewer: it bounds the records too
        {3, 2, 3, 0, 0, {true}},  // none claimed: one callback, head only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records, last_index " << c.last_index
                                        << ", total_num " << c.total_num << ", return_num "
                                        << c.return_num << ", count word " << c.count_word);
        const std::string frame = Page<View>(c.records, c.last_index, c.total_num, c.count_word);
        msg::ResponseOnStack<typename TypeParam::Impl, View> result(
            frame.data(), static_cast<uint32_t>(frame.size()));
        std::vector<bool> flags;
        std::vector<int32_t> cursors;
        msg::WalkResult(result.view, c.return_num, [&](bool last) {
            flags.push_back(last);
            cursors.push_back(result.view.record_cursor());
        });
        EXPECT_EQ(flags, c.flags);
        for (size_t i = 0; i < cursors.size(); ++i) EXPECT_EQ(cursors[i], static_cast<int32_t>(i));
    }
}

// total_num is unsigned 32 bits in the component, new-share and security-information answers:
// a count of 3000000000 is not negative there.
TEST(PagedResult, TotalNumOf32Bits) {
    using ComponentView =
        ZORRspExtQueryResultETFComponentInfoMsg_VobMsgExtQueryResultETFComponentInfo_v8;
    const std::string frame = Page<ComponentView>(1, 5, 3000000000LL, -1);
    msg::ResponseOnStack<ZORRspExtQueryResultETFComponentInfoMsgImpl, ComponentView> result(
        frame.data(), static_cast<uint32_t>(frame.size()));
    result.view.Next();
    EXPECT_FALSE(result.view.IsFinal(0));
}

TEST(PagedResult, ByteFormsRoundTrip){
    // clang-format off
    ZOR_CHECK_BYTE_FORM(ZORRspCashOrderQueryResultMsg,
                        ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspCashShareQueryResultMsg,
                        ZORRspCashShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspExtQueryResultETFInfoMsg,
                        ZORRspExtQueryResultETFInfoMsg_VobMsgExtQueryResultETFInfo_v8)
    ZOR_CHECK_BYTE_FORM(
        ZORRspExtQueryResultETFComponentInfoMsg,
        ZORRspExtQueryResultETFComponentInfoMsg_VobMsgExtQueryResultETFComponentInfo_v8)
    ZOR_CHECK_BYTE_FORM(ZORRspOpuQueryResultMsg, ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8)
    // clang-format on
}

TEST(PagedResult, ForeignFramesReadSafely) {
    std::mt19937 random(56);
    ::zor_test::ReadForeignFrames<ZORRspCashOrderQueryResultMsgImpl,
                                  ZORRspCashOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8>(
        random);
    ::zor_test::ReadForeignFrames<ZORRspCashShareQueryResultMsgImpl,
                                  ZORRspCashShareQueryResultMsg_VobMsgExtQueryResultShareEx_v8>(
        random);
    ::zor_test::ReadForeignFrames<
        ZORRspExtQueryResultETFComponentInfoMsgImpl,
        ZORRspExtQueryResultETFComponentInfoMsg_VobMsgExtQueryResultETFComponentInfo_v8>(random);
    ::zor_test::ReadForeignFrames<ZORRspOpuQueryResultMsgImpl,
                                  ZORRspOpuQueryResultMsg_VobMsgOpuQueryResult_v8>(random);
}

}  // namespace paged_results_test
}  // namespace zovuv_ori
}  // namespace zor
