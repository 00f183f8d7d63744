// The information lists end to end: one API object's parts against the gateway simulator on
// 127.0.0.1, over TCP and (seven records) over reliable UDP. The security, ETF, ETF component
// and new-share queries go out through the request path and page to completion (every record
// once, in order, only the last flagged), also when the gateway answers with nothing or with
// pages whose count word claims more records (only the records a page holds are delivered,
// whatever its count word claims); the OPU answer comes back under the request id the query
// carried, and an OPU answer no query asked for is delivered too.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <type_traits>
#include <vector>

#include "client/core/facade/business_facade.h"
#include "client/session/properties_impl.h"
#include "client/wire/codec.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"

namespace zor_test {
namespace info_lists_end_to_end_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace vob = zor::vob;
namespace zz = zor::zovuv_ori;

// What the simulated gateway holds: `total` records of each list, served `kPageSize` a page.
struct Scenario {
    const char* name;
    int64_t total;
    bool overcounted;  // every page's count word claims two records more than it holds
    Transport transport;
};
constexpr uint32_t kPageSize = 3;

// Record n of every list is "S<n>" (ETF components: the component's code); OPU n has id 10 + n.
std::string Code(int64_t n) { return "S" + std::to_string(n); }

// `inner`'s pages with their count word (at `count_at`: the strings before it are empty)
// raised by 2.
sim::Responder Overcount(sim::Responder inner, bool overcount, size_t count_at) {
    if (!overcount) return inner;
    return [inner, count_at](const std::string& frame) {
        std::vector<std::string> answers = inner(frame);
        for (std::string& a : answers) {
            const auto count = vob::LoadBE<uint32_t>(a.data() + count_at);
            vob::StoreBE<uint32_t>(&a[count_at], count + 2);
        }
        return answers;
    };
}

std::string OpuAnswer(int64_t seq, int64_t opus) {
    vob::VobMsgOpuQueryResult_v8 a;
    a.SetClientSeqId(seq);
    for (uint32_t i = 0; i < opus; ++i) {
        a.AddOpuIDArray();
        a.SetOpuId(i, static_cast<uint16_t>(10 + i));
    }
    return std::string(a.Data(), a.Size());
}

sim::Script GatewayScript(const Scenario& sc) {
    sim::Script s = LoopbackGatewayScript();

    auto& r = s.responders;
    r[3000045] = Overcount(
        sim::PagedResponder<vob::VobMsgExtQuerySecurityInfo_v8,
                            vob::VobMsgExtQueryResultSecurityInfo_v8>(
            sc.total, kPageSize,
            [](vob::VobMsgExtQueryResultSecurityInfo_v8& a, uint32_t i, int64_t n) {
                const std::string code = Code(n);
                a.SetSecurityId(i, code.data(), static_cast<uint32_t>(code.size()));
            }),
        sc.overcounted, 102);
    r[3000053] = Overcount(
        sim::PagedResponder<vob::VobMsgExtQueryETFInfo_v8, vob::VobMsgExtQueryResultETFInfo_v8>(
            sc.total, kPageSize,
            [](vob::VobMsgExtQueryResultETFInfo_v8& a, uint32_t i, int64_t n) {
                const std::string code = Code(n);
                a.SetSecurityId(i, code.data(), static_cast<uint32_t>(code.size()));
            }),
        sc.overcounted, 106);
    r[3000054] = Overcount(
        sim::PagedResponder<vob::VobMsgExtQueryETFComponentInfo_v8,
                            vob::VobMsgExtQueryResultETFComponentInfo_v8>(
            sc.total, kPageSize,
            [](vob::VobMsgExtQueryResultETFComponentInfo_v8& a, uint32_t i, int64_t n) {
                const std::string code = Code(n);
                a.SetComponentSecurityId(i, code.data(), static_cast<uint32_t>(code.size()));
            },
            [](const vob::VobMsgExtQueryETFComponentInfo_v8&,
               vob::VobMsgExtQueryResultETFComponentInfo_v8& a) { a.SetSecurityId("510050", 6); }),
        sc.overcounted, 152);
    r[3000055] = Overcount(
        sim::PagedResponder<vob::VobMsgNewShareHitQuery_v8, vob::VobMsgNewShareHitQueryResult_v8>(
            sc.total, kPageSize,
            [](vob::VobMsgNewShareHitQueryResult_v8& a, uint32_t i, int64_t n) {
                const std::string code = Code(n);
                a.SetSecurityId(i, code.data(), static_cast<uint32_t>(code.size()));
            }),
        sc.overcounted, 106);
    const int64_t opus = sc.total == 0 ? 0 : 3;
    r[3000058] = [opus](const std::string& frame) -> std::vector<std::string> {
        vob::VobMsgOpuQuery_v8 q(frame.data(), static_cast<uint32_t>(frame.size()));
        return {OpuAnswer(q.GetClientSeqId(), opus)};
    };
    return s;
}

// Sends a new request of class Msg through `method` under `request_id`, asking for `return_num`
// records (0: all).
template <class Msg>
std::function<int32_t(zz::ProxyClient&, int64_t)> Ask(
    int32_t (zz::ProxyClient::*method)(Msg*, int64_t), int64_t return_num = 0) {
    return [method, return_num](zz::ProxyClient& proxy, int64_t request_id) {
        Msg* msg = Msg::NewMessage();
        if constexpr (!std::is_same_v<Msg, zz::ZORReqOpuQueryMsg>) {
            msg->SetReturnNum(return_num);
        } else {
            (void)return_num;  // the OPU list query carries no count
        }
        const int32_t result = (proxy.*method)(msg, request_id);
        Msg::DeleteMessage(msg);
        return result;
    };
}

class InfoListsEndToEnd : public ::testing::TestWithParam<Scenario> {};

TEST_P(InfoListsEndToEnd, EveryListPagesToItsEnd) {
    const Scenario sc = GetParam();
    LoopbackFacade api(sc.transport, GatewayScript(sc));
    sim::GatewaySimulator& gateway = api.gateway;
    RecordingQuantHandler& app = api.app;
    const CaptureLogSink& log = api.log;
    app.Inspect<zz::ZORRspCashExtQueryResultSecurityInfoMsg>(
        [](HandlerCall& c, const zz::ZORRspCashExtQueryResultSecurityInfoMsg* m) {
            c.text = m->GetSecurityId();
        });
    app.Inspect<zz::ZORRspExtQueryResultETFInfoMsg>(
        [](HandlerCall& c, const zz::ZORRspExtQueryResultETFInfoMsg* m) {
            c.text = m->GetSecurityId();
        });
    app.Inspect<zz::ZORRspExtQueryResultETFComponentInfoMsg>(
        [](HandlerCall& c, const zz::ZORRspExtQueryResultETFComponentInfoMsg* m) {
            c.text = m->GetComponentSecurityId();
            c.fields["etf"] = m->GetSecurityId();
        });
    app.Inspect<zz::ZORRspNewShareHitQueryResultMsg>(
        [](HandlerCall& c, const zz::ZORRspNewShareHitQueryResultMsg* m) {
            c.text = m->GetSecurityId();
        });
    app.Inspect<zz::ZORRspOpuQueryResultMsg>(
        [](HandlerCall& c, const zz::ZORRspOpuQueryResultMsg* m) {
            c.text = std::to_string(m->GetOpuId());
        });
    zz::ProxyClient& proxy = api.proxy();
    ASSERT_TRUE(api.Login());

    // The records each list delivers: the first `wanted` (0: all), each once; a list with
    // nothing gives one callback with empty fields.
    const auto paged = [&](int64_t wanted) {
        std::vector<std::string> codes;
        const int64_t n = wanted != 0 ? std::min(wanted, sc.total) : sc.total;
        for (int64_t k = 0; k < n; ++k) codes.push_back(Code(k));
        if (codes.empty()) codes.push_back("");
        return codes;
    };
    struct Row {
        std::function<int32_t(zz::ProxyClient&, int64_t)> ask;
        std::string callback;
        std::vector<std::string> records;
    };
    std::vector<Row> rows = {
        {Ask(&zz::ProxyClient::ReqCashExtQuerySecurityInfo), "OnRspCashExtQueryResultSecurityInfo",
         paged(0)},
        {Ask(&zz::ProxyClient::ReqExtQueryETFInfo), "OnRspExtQueryResultETFInfo", paged(0)},
        {Ask(&zz::ProxyClient::ReqExtQueryETFComponentInfo), "OnRspExtQueryResultETFComponentInfo",
         paged(0)},
        {Ask(&zz::ProxyClient::ReqNewShareHitQuery), "OnRspNewShareHitQueryResult", paged(0)},
        {Ask(&zz::ProxyClient::ReqOpuQuery), "OnRspOpuQueryResult",
         sc.total == 0 ? std::vector<std::string>{"0"}
                       : std::vector<std::string>{"10", "11", "12"}},
    };
    // A query for 5 of the 7 records: the second page asks for the 2 still wanted.
    rows.push_back({Ask(&zz::ProxyClient::ReqCashExtQuerySecurityInfo, 5),
                    "OnRspCashExtQueryResultSecurityInfo", paged(5)});
    size_t expected = 1;  // OnLogin
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].ask(proxy, 7000 + static_cast<int64_t>(i)), 0) << rows[i].callback;
        expected += rows[i].records.size();
        ASSERT_TRUE(app.WaitForCalls(expected, Scaled(5s))) << rows[i].callback << log.All();
    }
    // An OPU answer nobody asked for.
    const uint64_t connection = gateway.received().back().connection;
    gateway.Push(connection, OpuAnswer(99, 2));
    expected += 2;
    ASSERT_TRUE(app.WaitForCalls(expected, Scaled(5s))) << log.All();

    const auto calls = app.Calls();
    ASSERT_EQ(calls.size(), expected);
    size_t at = 1;
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].callback + " " + std::to_string(i));
        std::vector<std::string> got;
        for (size_t k = 0; k < rows[i].records.size(); ++k) {
            const HandlerCall& c = calls[at++];
            EXPECT_EQ(c.name, rows[i].callback);
            EXPECT_EQ(c.request_id, 7000 + static_cast<int64_t>(i));
            EXPECT_EQ(c.error_id, 0);
            EXPECT_EQ(c.is_last, k + 1 == rows[i].records.size()) << k;
            // The ETF's head fields come with each of its components.
            if (c.fields.count("etf") != 0) {
                EXPECT_EQ(c.fields.at("etf"), "510050");
            }
            got.push_back(c.text);
        }
        EXPECT_EQ(got, rows[i].records);
    }
    for (int k = 0; k < 2; ++k, ++at) {
        EXPECT_EQ(calls[at].name, "OnRspOpuQueryResult");
        EXPECT_EQ(calls[at].request_id, 99);
        EXPECT_EQ(calls[at].is_last, k == 1);
    }
    // Every paged query has left its cache.
    for (zz::RequestCache cache :
         {zz::RequestCache::kCashSecurityInfoQuery, zz::RequestCache::kExtQueryETFInfo,
          zz::RequestCache::kExtQueryETFComponentInfo, zz::RequestCache::kNewShareHitQuery}) {
        EXPECT_EQ(proxy.GetMessageCache(cache)->Count(), 0) << static_cast<int>(cache);
    }
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
}

INSTANTIATE_TEST_SUITE_P(Gateways, InfoListsEndToEnd,
                         ::testing::Values(Scenario{"SevenRecords", 7, false, Transport::kTcp},
                                           Scenario{"Nothing", 0, false, Transport::kTcp},
                                           Scenario{"Overcounted", 7, true, Transport::kTcp},
                                           Scenario{"SevenRecordsReliableUdp", 7, false,
                                                    Transport::kRudp}),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace info_lists_end_to_end_test
}  // namespace zor_test
