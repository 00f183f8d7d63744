// The information lists. The four paged ones: total_num widths (a 32-bit count widens without
// sign, a 64-bit one is compared whole), an error code pages on, the ETF head repeated in each
// component's callback and the byte form cut to that component, the warning texts of a number
// without a kept query, an empty page and a group cut short. The OPU answer: one callback per
// OPU under the answer's own client_seq_id, the last flagged, delivered with or without a query
// waiting, no journal record, its byte form cut to the OPU delivered.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/messages/responses/info_results.h"
#include "client/wire/codec.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace info_lists_test {

namespace zz = zor::zovuv_ori;
namespace vob = zor::vob;
using zor::api::LogLevel;
using zz::RequestCache;

constexpr int64_t kSeq = (int64_t{7} << 32) | 12;  // the kept query's number
constexpr int64_t kRequestId = 501;

template <class Wire>
std::string Bytes(const Wire& w) {
    return std::string(w.Data(), w.Size());
}

// The frame without the last `k` bytes of its body, its body length told so.
std::string CutBody(std::string frame, uint32_t k) {
    const auto body = vob::LoadBE<uint32_t>(frame.data() + 12);
    frame.erase(frame.size() - 4 - k, k);
    vob::StoreBE<uint32_t>(&frame[12], body - k);
    return frame;
}

// `whole` with the length word of the record that begins where `before` (the same answer
// without that record and what follows it) ends its body set to 2: a short record, which ends
// the group.
std::string ShortRecordAfter(std::string whole, const std::string& before) {
    vob::StoreBE<uint32_t>(&whole[before.size() - 4], 2);
    return whole;
}

// An OPU answer under `seq` with `opus` OPUs, opu_id 10 + i, server port "P<i>".
std::string OpuAnswer(int64_t seq, uint32_t opus, uint16_t code = 0) {
    vob::VobMsgOpuQueryResult_v8 m;
    m.SetCustId("C001", 4);
    m.SetClientSeqId(seq);
    m.SetQueryResultCode(code);
    m.SetAccountId("A1", 2);
    m.SetMarketId(102);
    for (uint32_t i = 0; i < opus; ++i) {
        m.AddOpuIDArray();
        m.SetOpuId(i, static_cast<uint16_t>(10 + i));
        const std::string port = "P" + std::to_string(i);
        m.SetServerPort(i, port.data(), static_cast<uint32_t>(port.size()));
    }
    return Bytes(m);
}

// A page under kSeq: `records` records, last_index and total_num, the result code.
template <class Wire, class Total>
Wire Page(uint32_t records, int64_t last_index, Total total_num, uint16_t code = 0) {
    Wire w;
    w.SetCustId("C001", 4);
    w.SetClientSeqId(kSeq);
    w.SetQueryResultCode(code);
    for (uint32_t i = 0; i < records; ++i) w.template AppendRecord<Wire::kCursorGroup>();
    w.SetLastIndex(last_index);
    w.SetTotalNum(total_num);
    return w;
}

struct ListRig : DispatchRig {
    ListRig() {
        app.Inspect<zz::ZORRspExtQueryResultETFComponentInfoMsg>(
            [](HandlerCall& c, const zz::ZORRspExtQueryResultETFComponentInfoMsg* m) {
                c.fields["etf"] = std::to_string(m->GetMarketId()) + "/" + m->GetSecurityId() +
                                  "/" + m->GetSecuritySymbol() + "/" +
                                  std::to_string(m->GetPrType());
                c.fields["component"] = m->GetComponentSecurityId();
                const zz::ZORSerializedMsg bytes = m->Serialize();
                c.bytes.assign(bytes.data != nullptr ? bytes.data : "", bytes.size);
            });
        app.Inspect<zz::ZORRspOpuQueryResultMsg>(
            [](HandlerCall& c, const zz::ZORRspOpuQueryResultMsg* m) {
                c.fields["account_id"] = m->GetAccountId();
                c.fields["opu_id"] = std::to_string(m->GetOpuId());
                c.fields["server_port"] = m->GetServerPort();
                const zz::ZORSerializedMsg bytes = m->Serialize();
                c.bytes.assign(bytes.data != nullptr ? bytes.data : "", bytes.size);
            });
    }
    std::vector<bool> Flags() const {
        std::vector<bool> flags;
        for (const HandlerCall& c : app.Calls()) flags.push_back(c.is_last);
        return flags;
    }
    // Journal records other than the raw frames received.
    size_t Typed() const { return recorder.Entries().size() - recorder.OfKind(0).size(); }
    // Keeps a query of class Request under kSeq, as its sender does.
    template <class Request>
    void Keep(RequestCache cache, int64_t query_index = 0, int64_t return_num = 0) {
        Request query;
        query.SetClientSeqId(kSeq);
        query.SetQueryIndex(query_index);
        query.SetReturnNum(return_num);
        services.SaveRequest(cache, static_cast<uint64_t>(kSeq), kRequestId, query);
    }
    // The follow-up sent, as its request class reads it: (query_index, return_num).
    template <class Request>
    std::vector<std::pair<int64_t, int64_t>> FollowUps() const {
        std::vector<std::pair<int64_t, int64_t>> asked;
        for (const std::string& frame : services.Sent()) {
            Request r(frame.data(), static_cast<uint32_t>(frame.size()));
            EXPECT_EQ(r.GetClientSeqId(), kSeq);
            asked.emplace_back(r.GetQueryIndex(), r.GetReturnNum());
        }
        return asked;
    }
};

using Asked = std::vector<std::pair<int64_t, int64_t>>;

// total_num is 32 bits wide in the security, component and new-share pages and widens without
// sign: with its top bit set it is a large count, not a negative one. The ETF page's is 64 bits
// wide and compared whole.
TEST(InfoLists, TotalNumWidths) {
    {
        ListRig rig;
        rig.Keep<vob::VobMsgExtQuerySecurityInfo_v8>(RequestCache::kCashSecurityInfoQuery);
        rig.Feed(Page<vob::VobMsgExtQueryResultSecurityInfo_v8>(2, 9, uint32_t{0x80000000}));
        EXPECT_EQ(rig.Flags(), (std::vector<bool>{false, false}));
        EXPECT_EQ(rig.FollowUps<vob::VobMsgExtQuerySecurityInfo_v8>(), (Asked{{10, 0}}));
        EXPECT_EQ(rig.services.CacheCount(RequestCache::kCashSecurityInfoQuery), 1);
    }
    {
        ListRig rig;
        rig.Keep<vob::VobMsgNewShareHitQuery_v8>(RequestCache::kNewShareHitQuery);
        rig.Feed(Page<vob::VobMsgNewShareHitQueryResult_v8>(1, 9, uint32_t{0xFFFFFFFF}));
        EXPECT_EQ(rig.FollowUps<vob::VobMsgNewShareHitQuery_v8>(), (Asked{{10, 0}}));
    }
    struct EtfCase {
        int64_t total_num;
        bool followed_up;
    };
    for (const EtfCase& c : {EtfCase{(int64_t{1} << 32) + 5, true}, EtfCase{10, false}}) {
        SCOPED_TRACE(c.total_num);
        ListRig rig;
        rig.Keep<vob::VobMsgExtQueryETFInfo_v8>(RequestCache::kExtQueryETFInfo);
        rig.Feed(Page<vob::VobMsgExtQueryResultETFInfo_v8>(2, 9, c.total_num));
        EXPECT_EQ(rig.Flags(), (std::vector<bool>{false, !c.followed_up}));
        EXPECT_EQ(rig.FollowUps<vob::VobMsgExtQueryETFInfo_v8>(),
                  (c.followed_up ? Asked{{10, 0}} : Asked{}));
        EXPECT_EQ(rig.services.CacheCount(RequestCache::kExtQueryETFInfo), c.followed_up ? 1 : 0);
        EXPECT_EQ(rig.app.Calls()[0].request_id, kRequestId);
    }
}

// A component page with an error code is delivered with the error and paged on by the counts
// alone. Each callback shows the ETF's head fields and, in its byte form, only its component.
TEST(InfoLists, EtfComponentsPageOnAfterAnErrorAndShowTheirOwnComponent) {
    ListRig rig;
    rig.Keep<vob::VobMsgExtQueryETFComponentInfo_v8>(RequestCache::kExtQueryETFComponentInfo);
    auto page = Page<vob::VobMsgExtQueryResultETFComponentInfo_v8>(2, 4, uint32_t{20}, 9);
    page.SetMarketId(101);
    page.SetSecurityId("510050", 6);
    page.SetSecuritySymbol("ETF50", 5);
    page.SetPrType(2);
    page.SetComponentSecurityId(0, "600000", 6);
    page.SetComponentSecurityId(1, "600036", 6);
    rig.Feed(page);

    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 2u);
    const std::vector<std::string> components = {"600000", "600036"};
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].name, "OnRspExtQueryResultETFComponentInfo");
        EXPECT_EQ(calls[i].request_id, kRequestId);
        EXPECT_EQ(calls[i].error_id, 100009);
        EXPECT_FALSE(calls[i].is_last);
        EXPECT_EQ(calls[i].fields.at("etf"), "101/510050/ETF50/2");
        EXPECT_EQ(calls[i].fields.at("component"), components[i]);
        // The byte form loaded again shows that callback's component and no other.
        zz::ZORRspExtQueryResultETFComponentInfoMsg* loaded =
            zz::ZORRspExtQueryResultETFComponentInfoMsg::NewMessage();
        zz::ZORSerializedMsg bytes;
        bytes.data = calls[i].bytes.data();
        bytes.size = static_cast<uint32_t>(calls[i].bytes.size());
        ASSERT_TRUE(loaded->Deserialize(bytes));
        EXPECT_EQ(std::string(loaded->GetComponentSecurityId()), components[i]);
        EXPECT_EQ(loaded->GetPrType(), 2);
        zz::ZORRspExtQueryResultETFComponentInfoMsg::DeleteMessage(loaded);
        vob::VobMsgExtQueryResultETFComponentInfo_v8 cut(
            calls[i].bytes.data(), static_cast<uint32_t>(calls[i].bytes.size()));
        EXPECT_EQ(cut.GetETFComponentInfoArrayPresentCount(), 1u);
    }
    EXPECT_EQ(rig.FollowUps<vob::VobMsgExtQueryETFComponentInfo_v8>(), (Asked{{5, 0}}));
    EXPECT_EQ(rig.Typed(), 0u);  // nothing delivered is journalled
    EXPECT_EQ(rig.recorder.OfKind(0).size(), 2u);  // the page received and the follow-up sent
}

// A number without a kept query: one warning with the list's own text, no callback.
TEST(InfoLists, AnAnswerWithoutItsQueryIsOneWarning) {
    struct Case {
        std::string frame;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Bytes(Page<vob::VobMsgExtQueryResultSecurityInfo_v8>(1, 0, uint32_t{1})),
         "[7] [C001]Cannot Find CashSecurityInfoQueryMessageCache, ClientSeqId: 30064771084"},
        {Bytes(Page<vob::VobMsgExtQueryResultETFInfo_v8>(1, 0, int64_t{1})),
         "[7] [C001]Cannot Find ExtQueryETFInfoMessageCache, ClientSeqId: 30064771084"},
        {Bytes(Page<vob::VobMsgExtQueryResultETFComponentInfo_v8>(1, 0, uint32_t{1})),
         "[7] [C001]Cannot Find ExtQueryETFComponentInfoMessageCache, ClientSeqId: 30064771084"},
        {Bytes(Page<vob::VobMsgNewShareHitQueryResult_v8>(1, 0, uint32_t{1})),
         "[7] [C001]Cannot Find NewShareHitQueryMessageCache, ClientSeqId: 30064771084"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ListRig rig;
        rig.Feed(c.frame);
        EXPECT_TRUE(rig.app.Calls().empty());
        std::vector<std::string> warnings;
        for (const auto& line : rig.log.Lines()) {
            if (line.level == LogLevel::kWarning) warnings.push_back(line.text);
        }
        EXPECT_EQ(warnings, std::vector<std::string>{c.text});
    }
}

// An empty last page is one flagged callback with empty record fields; a group that ends early
// at a short record gives the records before it, and pages on from the page's last_index.
TEST(InfoLists, AnEmptyPageAndAGroupCutShort) {
    {
        ListRig rig;
        rig.Keep<vob::VobMsgNewShareHitQuery_v8>(RequestCache::kNewShareHitQuery);
        rig.Feed(Page<vob::VobMsgNewShareHitQueryResult_v8>(0, -1, uint32_t{0}));
        ASSERT_EQ(rig.Flags(), (std::vector<bool>{true}));
        EXPECT_EQ(rig.app.Calls()[0].name, "OnRspNewShareHitQueryResult");
        EXPECT_EQ(rig.services.CacheCount(RequestCache::kNewShareHitQuery), 0);
        EXPECT_TRUE(rig.services.Sent().empty());
    }
    {
        ListRig rig;
        rig.Keep<vob::VobMsgExtQuerySecurityInfo_v8>(RequestCache::kCashSecurityInfoQuery);
        using Result = vob::VobMsgExtQueryResultSecurityInfo_v8;
        rig.Feed(ShortRecordAfter(Bytes(Page<Result>(3, 2, 9u)), Bytes(Page<Result>(2, 2, 9u))));
        EXPECT_EQ(rig.Flags(), (std::vector<bool>{false, false}));
        EXPECT_EQ(rig.FollowUps<vob::VobMsgExtQuerySecurityInfo_v8>(), (Asked{{3, 0}}));
    }
}

// The byte form a callback hands out: the answer with only OPU `i` in its group.
std::string OpuAlone(const std::string& frame, uint32_t i) {
    vob::VobMsgOpuQueryResult_v8 whole(frame.data(), static_cast<uint32_t>(frame.size()));
    vob::VobMsgOpuQueryResult_v8 one;
    one.SetCustId("C001", 4);
    one.SetClientSeqId(whole.GetClientSeqId());
    one.SetQueryResultCode(whole.GetQueryResultCode());
    one.SetAccountId("A1", 2);
    one.SetMarketId(102);
    one.AddOpuIDArray();
    one.SetOpuId(0, static_cast<uint16_t>(10 + i));
    const std::string port = "P" + std::to_string(i);
    one.SetServerPort(0, port.data(), static_cast<uint32_t>(port.size()));
    return Bytes(one);
}

// No OPU query is ever kept: each answer is delivered under its client_seq_id, which is the
// request id the query carried.
TEST(OpuList, EachOpuOnceUnderTheAnswersOwnNumberTheLastFlagged) {
    struct Case {
        uint32_t opus;
        uint16_t code;
        std::vector<bool> flags;
    };
    const std::vector<Case> cases = {
        {3, 0, {false, false, true}},
        {1, 0, {true}},
        {0, 0, {true}},  // one callback with empty OPU fields
        {2, 7, {false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opus);
        ListRig rig;
        const std::string frame = OpuAnswer(4242, c.opus, c.code);
        rig.Feed(frame);
        const auto calls = rig.app.Calls();
        ASSERT_EQ(rig.Flags(), c.flags);
        for (uint32_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].name, "OnRspOpuQueryResult");
            EXPECT_EQ(calls[i].request_id, 4242);
            EXPECT_EQ(calls[i].error_id, c.code == 0 ? 0 : 100000 + c.code);
            EXPECT_EQ(calls[i].fields.at("account_id"), "A1");
            EXPECT_EQ(calls[i].fields.at("opu_id"), c.opus == 0 ? "0" : std::to_string(10 + i));
            if (c.opus > 0) {
                EXPECT_EQ(calls[i].bytes, OpuAlone(frame, i)) << i;
            }
        }
        EXPECT_EQ(rig.Typed(), 0u);
        EXPECT_EQ(rig.handler.rsp_query_nr.load(), calls.size());
        EXPECT_EQ(rig.handler.rsp_query_success_nr.load(), calls.size());
    }
}

// A group whose third OPU is a short record gives the two OPUs before it, the second flagged;
// a count word claiming more OPUs than the answer holds gives those it holds; an answer without
// a body gives one callback under request id 0.
TEST(OpuList, ADamagedAnswerGivesOnlyWhatItHolds) {
    {
        ListRig rig;
        rig.Feed(ShortRecordAfter(OpuAnswer(7, 3), OpuAnswer(7, 2)));
        EXPECT_EQ(rig.Flags(), (std::vector<bool>{false, true}));
        EXPECT_EQ(rig.app.Calls()[1].fields.at("server_port"), "P1");
    }
    {
        ListRig rig;
        std::string frame = OpuAnswer(7, 2);
        vob::StoreBE<uint32_t>(&frame[102], 1000);  // the count word (the strings before empty)
        rig.Feed(frame);
        EXPECT_EQ(rig.Flags(), (std::vector<bool>{false, true}));
    }
    {
        ListRig rig;
        const std::string frame = OpuAnswer(7, 2);
        rig.Feed(CutBody(frame, vob::LoadBE<uint32_t>(frame.data() + 12)));
        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].request_id, 0);
        EXPECT_TRUE(calls[0].is_last);
        EXPECT_EQ(calls[0].fields.at("opu_id"), "0");
    }
}

}  // namespace info_lists_test
}  // namespace zor_test
