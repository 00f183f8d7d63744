// Every request operation of ZORZovuvORI, as its public header declares them, driven against
// the gateway simulator on 127.0.0.1 with the TE order mode and with the FPGA order mode (its
// channel over reliable UDP to the simulator's FPGA side): a request whose double was given
// +-inf, NaN or a value past its range is refused with kBasicFieldsError, nothing of it reaches
// the gateway or the FPGA peer, and the monitor counts no request sent; the same request in
// range goes out. The list of operations and of each request's double setters comes from the
// public headers, so an operation or a setter the table lacks fails the test. The FPGA run also
// walks the security codes an order may carry on both FPGA entry points.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "client/wire/orders/cash_auction_order.h"
#include "kit/foundation/monitor_face.h"
#include "kit/foundation/monitor_sinker.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/fpga_answers.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace refused_values_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using boost::property_tree::ptree;
using zz::ZORErrorCode;
using zz::ZORErrorCodeType;
using zz::ZORZovuvORI;

// ---- What the public headers declare ----------------------------------------------------------

std::string Source(const std::string& relative) {
    return ReadFile(std::string(ZOR_SOURCE_DIR) + "/" + relative);
}

// Every ZORErrorCodeType Req...(...) of the API class: the operation and its request class ("" for
// one that takes none).
std::map<std::string, std::string> DeclaredOperations() {
    std::string text;
    for (char c : Source("client/core/include/zor_zovuv_ori/zor_api.h")) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank || (!text.empty() && text.back() != ' ')) text += blank ? ' ' : c;
    }
    std::map<std::string, std::string> ops;
    const std::string head = "ZORErrorCodeType Req";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const size_t open = text.find('(', at);
        const size_t close = text.find(')', open);
        const std::string name = text.substr(at + head.size() - 3, open - at - head.size() + 3);
        const std::string params = text.substr(open + 1, close - open - 1);
        std::string cls;
        const size_t konst = params.find("const ");
        if (konst != std::string::npos) {
            const size_t from = konst + 6;
            cls = params.substr(from, params.find_first_of(" *", from) - from);
        }
        ops[name] = cls;
    }
    return ops;
}

// The double setters of every public request class ("virtual void SetX(double"), by class.
std::map<std::string, std::set<std::string>> DeclaredDoubleSetters() {
    std::map<std::string, std::set<std::string>> setters;
    const std::string dir = std::string(ZOR_SOURCE_DIR) + "/client/messages/include/zor_zovuv_ori";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("zor_req_", 0) != 0) continue;
        const std::string text = ReadFile(entry.path().string());
        const std::string head = "class ZOR_API ";
        for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
            const size_t from = at + head.size();
            const std::string cls = text.substr(from, text.find_first_of(" {", from) - from);
            const std::string body = text.substr(from, text.find("\n};", from) - from);
            setters[cls];
            const std::string setter = "virtual void Set";
            for (size_t s = body.find(setter); s != std::string::npos;
                 s = body.find(setter, s + 1)) {
                const size_t open = body.find('(', s);
                if (body.compare(open + 1, 6, "double") == 0) {
                    setters[cls].insert(body.substr(s + 13, open - s - 13));
                }
            }
        }
    }
    return setters;
}

// ---- The table --------------------------------------------------------------------------------

// How one operation is tried: a request made and filled in range, then one of its double
// setters given a value.
struct Row {
    std::string op;
    std::string cls;
    std::vector<std::string> setters;  // the double setters, by name
    bool fast = false;                 // an object of NewMessageFast, on the FPGA channel only
    bool order = false;                // moves the order counters (else the query ones, or none)
    // A fresh request, in range, with setter `which` (-1: none) given `value`, sent as
    // `request_id`; its result, or kNoObject when no request object could be made.
    std::function<ZORErrorCodeType(ZORZovuvORI&, int which, double value, int64_t request_id)> send;
};
constexpr ZORErrorCodeType kNoObject = 1;

// The simulator's customer C001 on cash account A0001 of fund account F001, market 101.
template <class C>
void FillOrder(C* m) {
    FillCustomerBuy(m, "600000", 10.5, 100);
}
template <class C>
void FillCustomer(C* m) {
    m->SetCustId("C001");
}
template <class C>
C* Make(ZORZovuvORI&) {
    return C::NewMessage();
}
template <class C>
C* MakeAuction(ZORZovuvORI&) {
    return C::NewMessage(1);
}
zz::ZORReqCashAuctionOrderMsg* MakeFast(ZORZovuvORI& api) {
    return zz::ZORReqCashAuctionOrderMsg::NewMessageFast(&api);
}

template <class C>
using DoubleSetter = std::pair<const char*, void (C::*)(double)>;

template <class C>
Row Flaggable(const char* op, const char* cls,
              ZORErrorCodeType (ZORZovuvORI::*call)(const C*, int64_t),
              std::vector<DoubleSetter<C>> setters, C* (*make)(ZORZovuvORI&) = &Make<C>,
              void (*fill)(C*) = &FillCustomer<C>) {
    Row row;
    row.op = op;
    row.cls = cls;
    for (const auto& setter : setters) row.setters.push_back(setter.first);
    row.send = [=](ZORZovuvORI& api, int which, double value, int64_t request_id) {
        C* m = make(api);
        if (m == nullptr) return kNoObject;
        fill(m);
        if (which >= 0) (m->*setters[static_cast<size_t>(which)].second)(value);
        const ZORErrorCodeType code = (api.*call)(m, request_id);
        C::DeleteMessage(m);
        return code;
    };
    return row;
}

// A row names its operation and request class once: the compiler holds them to the API's
// declaration, the coverage test to the header's text.
#define ZOR_REFUSED_PLAIN(op, cls) \
    Row { #op, #cls, {}, false, false, nullptr }
#define ZOR_REFUSED_ROW(op, cls, ...) Flaggable<zz::cls>(#op, #cls, &ZORZovuvORI::op, __VA_ARGS__)
#define ZOR_REFUSED_SET(cls, name) \
    { #name, &zz::cls::name }

std::vector<Row> Table() {
    using zz::ZORReqCashAuctionOrderMsg;
    using zz::ZORReqMarginOrderMsg;
    std::vector<Row> rows = {
        ZOR_REFUSED_ROW(ReqCashAuctionOrder, ZORReqCashAuctionOrderMsg,
                        {ZOR_REFUSED_SET(ZORReqCashAuctionOrderMsg, SetOrderQty),
                         ZOR_REFUSED_SET(ZORReqCashAuctionOrderMsg, SetPrice)},
                        &MakeAuction<ZORReqCashAuctionOrderMsg>,
                        &FillOrder<ZORReqCashAuctionOrderMsg>),
        ZOR_REFUSED_ROW(ReqCashAuctionOrderFast, ZORReqCashAuctionOrderMsg,
                        {ZOR_REFUSED_SET(ZORReqCashAuctionOrderMsg, SetOrderQty),
                         ZOR_REFUSED_SET(ZORReqCashAuctionOrderMsg, SetPrice)},
                        &MakeFast, &FillOrder<ZORReqCashAuctionOrderMsg>),
        ZOR_REFUSED_PLAIN(ReqCashCancelOrder, ZORReqCashCancelOrderMsg),
        ZOR_REFUSED_PLAIN(ReqCashCancelOrderFast, ZORReqCashCancelOrderMsg),
        ZOR_REFUSED_ROW(ReqMarginOrder, ZORReqMarginOrderMsg,
                        {ZOR_REFUSED_SET(ZORReqMarginOrderMsg, SetPrice),
                         ZOR_REFUSED_SET(ZORReqMarginOrderMsg, SetOrderQty)},
                        &MakeAuction<ZORReqMarginOrderMsg>, &FillOrder<ZORReqMarginOrderMsg>),
        ZOR_REFUSED_ROW(ReqMarginExtRepay, ZORReqMarginExtRepayMsg,
                        {ZOR_REFUSED_SET(ZORReqMarginExtRepayMsg, SetRepayValue)}),
        ZOR_REFUSED_PLAIN(ReqMarginCancelOrder, ZORReqMarginCancelOrderMsg),
        ZOR_REFUSED_ROW(ReqCashMaxOrderQtyQuery, ZORReqCashMaxOrderQtyQueryMsg,
                        {ZOR_REFUSED_SET(ZORReqCashMaxOrderQtyQueryMsg, SetPrice)}),
        ZOR_REFUSED_ROW(ReqMarginMaxOrderQtyQuery, ZORReqMarginMaxOrderQtyQueryMsg,
                        {ZOR_REFUSED_SET(ZORReqMarginMaxOrderQtyQueryMsg, SetPrice)}),
        ZOR_REFUSED_ROW(
            ReqCashBankSecuritiesFundTransferOther, ZORReqCashBankSecuritiesFundTransferOtherMsg,
            {ZOR_REFUSED_SET(ZORReqCashBankSecuritiesFundTransferOtherMsg, SetTransferValue)}),
        ZOR_REFUSED_ROW(ReqCashExtFundTransferOther, ZORReqCashExtFundTransferOtherMsg,
                        {ZOR_REFUSED_SET(ZORReqCashExtFundTransferOtherMsg, SetTransferValue)}),
        ZOR_REFUSED_ROW(ReqCashExternalInsTETransFundReq, ZORReqCashExternalInsTETransFundReqMsg,
                        {ZOR_REFUSED_SET(ZORReqCashExternalInsTETransFundReqMsg, SetValue)}),
        ZOR_REFUSED_ROW(ReqMarginExternalInsTETransFundReq,
                        ZORReqMarginExternalInsTETransFundReqMsg,
                        {ZOR_REFUSED_SET(ZORReqMarginExternalInsTETransFundReqMsg, SetValue)}),
        ZOR_REFUSED_ROW(ReqMarginExtFundTransferOther, ZORReqMarginExtFundTransferOtherMsg,
                        {ZOR_REFUSED_SET(ZORReqMarginExtFundTransferOtherMsg, SetTransferValue)}),
        ZOR_REFUSED_ROW(ReqExternalInsTETransCrdbuyAmountReq,
                        ZORReqExternalInsTETransCrdbuyAmountReqMsg,
                        {ZOR_REFUSED_SET(ZORReqExternalInsTETransCrdbuyAmountReqMsg, SetValue)}),
        ZOR_REFUSED_ROW(
            ReqExternalInsTETransCreditAmountReq, ZORReqExternalInsTETransCreditAmountReqMsg,
            {ZOR_REFUSED_SET(ZORReqExternalInsTETransCreditAmountReqMsg, SetTotalValue),
             ZOR_REFUSED_SET(ZORReqExternalInsTETransCreditAmountReqMsg, SetFundValue),
             ZOR_REFUSED_SET(ZORReqExternalInsTETransCreditAmountReqMsg, SetStocksValue)}),
        ZOR_REFUSED_PLAIN(ReqSubsPlatFormState, ),
        ZOR_REFUSED_PLAIN(ReqCashOrderQuery, ZORReqCashOrderQueryMsg),
        ZOR_REFUSED_PLAIN(ReqCashShareQuery, ZORReqCashShareQueryMsg),
        ZOR_REFUSED_PLAIN(ReqCashTradeOrderQuery, ZORReqCashTradeOrderQueryMsg),
        ZOR_REFUSED_PLAIN(ReqCashExtQuerySecurityInfo, ZORReqCashExtQuerySecurityInfoMsg),
        ZOR_REFUSED_PLAIN(ReqCashFundQuery, ZORReqCashFundQueryMsg),
        ZOR_REFUSED_PLAIN(ReqCashAssetQuery, ZORReqCashAssetQueryMsg),
        ZOR_REFUSED_PLAIN(ReqCashTradeCollectQuery, ZORReqCashTradeCollectQueryMsg),
        ZOR_REFUSED_PLAIN(ReqExtQueryETFInfo, ZORReqExtQueryETFInfoMsg),
        ZOR_REFUSED_PLAIN(ReqExtQueryETFComponentInfo, ZORReqExtQueryETFComponentInfoMsg),
        ZOR_REFUSED_PLAIN(ReqOpuQuery, ZORReqOpuQueryMsg),
        ZOR_REFUSED_PLAIN(ReqExtShareTransfer, ZORReqExtShareTransferMsg),
        ZOR_REFUSED_PLAIN(ReqNewShareHitQuery, ZORReqNewShareHitQueryMsg),
        ZOR_REFUSED_PLAIN(ReqMarginShareQuery, ZORReqMarginShareQueryMsg),
        ZOR_REFUSED_PLAIN(ReqMarginTradingAvailableAmtQuery,
                          ZORReqMarginTradingAvailableAmtQueryMsg),
        ZOR_REFUSED_PLAIN(ReqMarginOrderQuery, ZORReqMarginOrderQueryMsg),
        ZOR_REFUSED_PLAIN(ReqMarginTradeOrderQuery, ZORReqMarginTradeOrderQueryMsg),
        ZOR_REFUSED_PLAIN(ReqMarginFundQuery, ZORReqMarginFundQueryMsg),
        ZOR_REFUSED_PLAIN(ReqMarginTradingAvailableQtyQuery,
                          ZORReqMarginTradingAvailableQtyQueryMsg),
        ZOR_REFUSED_PLAIN(ReqExtQueryMarginUseable, ZORReqMarginExtQueryMarginUseableMsg),
        ZOR_REFUSED_PLAIN(ReqMarginExtQueryFundLiability, ZORReqMarginExtQueryFundLiabilityMsg),
        ZOR_REFUSED_PLAIN(ReqMarginExtQueryContractSpecifications,
                          ZORReqMarginExtQueryContractSpecificationsMsg),
        ZOR_REFUSED_PLAIN(ReqMarginExtQueryCreditAmount, ZORReqMarginExtQueryCreditAmountMsg),
        ZOR_REFUSED_PLAIN(ReqMarginExtQueryShareLiability, ZORReqMarginExtQueryShareLiabilityMsg),
        ZOR_REFUSED_PLAIN(ReqMarginExtQueryMarginUnderlying,
                          ZORReqMarginExtQueryMarginUnderlyingMsg),
        ZOR_REFUSED_PLAIN(ReqCashOrderFlowQuery, ZORReqCashOrderFlowQueryMsg),
        ZOR_REFUSED_PLAIN(ReqCashExtRealtimeFundQuery, ZORReqCashExtRealtimeFundQueryMsg),
    };
    for (Row& row : rows) {
        row.fast = row.op.size() > 4 && row.op.compare(row.op.size() - 4, 4, "Fast") == 0;
        row.order = row.op == "ReqCashAuctionOrder" || row.op == "ReqMarginOrder" ||
                    row.op == "ReqMarginExtRepay" || row.fast;
    }
    return rows;
}

#undef ZOR_REFUSED_SET
#undef ZOR_REFUSED_ROW
#undef ZOR_REFUSED_PLAIN

// The values no request may carry: beyond every range (a price's 1e9, an amount's 1e11, a
// quantity's 1e13), infinite, or not a number.
const double kRefused[] = {1e13, -1e13, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};

// The header and the table name the same operations, classes and double setters: a new
// operation or setter the table does not try fails here.
TEST(RefusedValues, TheTableCoversEveryDeclaredOperationAndDoubleSetter) {
    const std::map<std::string, std::string> declared = DeclaredOperations();
    const std::map<std::string, std::set<std::string>> doubles = DeclaredDoubleSetters();
    EXPECT_EQ(declared.size(), 43u);  // 40 requests, the subscription, the two fast entry points
    std::set<std::string> tried;
    for (const Row& row : Table()) {
        SCOPED_TRACE(row.op);
        tried.insert(row.op);
        const auto op = declared.find(row.op);
        ASSERT_NE(op, declared.end()) << "not declared";
        EXPECT_EQ(row.cls, op->second);
        const std::set<std::string> setters(row.setters.begin(), row.setters.end());
        if (!row.cls.empty()) {
            ASSERT_EQ(doubles.count(row.cls), 1u) << "no public class " << row.cls;
            EXPECT_EQ(setters, doubles.at(row.cls));
        }
        EXPECT_EQ(setters.size(), row.setters.size());
        EXPECT_EQ(!setters.empty(), static_cast<bool>(row.send));
    }
    for (const auto& [op, cls] : declared) EXPECT_EQ(tried.count(op), 1u) << op << " untried";
}

// ---- End to end -------------------------------------------------------------------------------

// The instance's monitor counters, as its snapshots give them.
class Snapshots : public tuk::IMonitorSinker {
public:
    void Receive(Type type, uint64_t, const ptree& data) override {
        if (type != kIndicator || data.get<std::string>("class_name", "") != "ZORZovuvORI") return;
        const auto objects = data.get_child_optional("class_objects");
        if (!objects || objects->empty()) return;
        std::lock_guard<std::mutex> hold(mutex_);
        latest_ = objects->front().second;
        ++count_;
        cv_.notify_all();
    }
    // A snapshot collected after this call.
    ptree Next() {
        std::unique_lock<std::mutex> hold(mutex_);
        const uint64_t after = count_ + 2;  // the next one may have been collected already
        EXPECT_TRUE(cv_.wait_for(hold, Scaled(10s), [&] { return count_ >= after; }));
        return latest_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    uint64_t count_ = 0;
    ptree latest_;
};

uint64_t Count(const ptree& t, const char* key) { return t.get<uint64_t>(key, 0); }

enum class Mode { kTe, kFpga };

sim::Script GatewayScript(Mode mode, uint16_t fpga_port) {
    sim::Script s = LoopbackGatewayScript();
    if (mode == Mode::kFpga) AddFpgaTables(s, fpga_port);
    return s;
}

// The frames the gateway received that are requests: any type the login did not send.
std::vector<sim::Received> Requests(const sim::GatewaySimulator& gateway,
                                    const std::set<uint32_t>& session_types) {
    std::vector<sim::Received> out;
    for (const sim::Received& r : gateway.received()) {
        if (r.msg_type != 0 && session_types.count(r.msg_type) == 0) out.push_back(r);
    }
    return out;
}

void RefusedThenSent(Mode mode) {
    const bool fpga = mode == Mode::kFpga;
    // The FPGA peer: records only, answered by nobody.
    sim::GatewaySimulator fpga_sim;
    std::unique_ptr<sim::RudpGatewayServer> peer;
    if (fpga) {
        peer = std::make_unique<sim::RudpGatewayServer>(SimulatorEngineProperty("127.0.0.1"));
        ASSERT_TRUE(peer->running()) << peer->error();
        peer->set_record_mode(true);
        peer->SetGateway(&fpga_sim);
    }
    ApiRig rig(GatewayScript(mode, fpga ? peer->port() : 0));
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_TRUE(rig.Start(Overlay({{"log_level", "4"},
                                   {"is_enable_indicator", "1"},
                                   {"55_collect_interval_milli", "20"}},
                                  fpga ? FpgaObjectSettings() : Settings{})));
    Snapshots snapshots;
    ASSERT_EQ(tuk::Monitor::PluginSinker(&snapshots), 0);

    RecordingQuantHandler app;
    zz::ZORProperties own;
    {
        ZORZovuvORI api(&app, &own);
        ASSERT_EQ(LogIn(api, {"B01", fpga ? 1 : 0}), 0);
        std::set<uint32_t> session_types;
        for (const sim::Received& r : gateway.received()) session_types.insert(r.msg_type);

        const std::vector<Row> rows = Table();
        const ptree before = snapshots.Next();
        int64_t request_id = 1000;
        int refused = 0;
        for (const Row& row : rows) {
            if (!row.send || (row.fast && !fpga)) continue;
            for (size_t which = 0; which < row.setters.size(); ++which) {
                for (double value : kRefused) {
                    SCOPED_TRACE(row.op + " " + row.setters[which] + "(" + std::to_string(value) +
                                 ")");
                    EXPECT_EQ(row.send(api, static_cast<int>(which), value, ++request_id),
                              ZORErrorCode::kBasicFieldsError);
                    ++refused;
                }
            }
        }
        EXPECT_GT(refused, 0);
        const ptree after_refused = snapshots.Next();
        for (const char* key : {"msg_nr.tx_business_msg_nr", "inf_nr.req_order_success_nr",
                                "inf_nr.req_query_success_nr"}) {
            EXPECT_EQ(Count(after_refused, key), Count(before, key)) << key;
        }

        // The same requests in range go out, behind anything the refusals might have sent.
        size_t to_gateway = 0;
        size_t to_peer = 0;
        for (const Row& row : rows) {
            if (!row.send || (row.fast && !fpga)) continue;
            SCOPED_TRACE(row.op);
            // A cash gateway: a margin order's answer would reach no callback.
            if (row.op == "ReqMarginOrder") {
                EXPECT_EQ(row.send(api, -1, 0, ++request_id), ZORErrorCode::kRRejBusinessType);
                continue;
            }
            EXPECT_EQ(row.send(api, -1, 0, ++request_id), 0);
            const bool on_fpga = fpga && (row.fast || row.op == "ReqCashAuctionOrder");
            ++(on_fpga ? to_peer : to_gateway);
        }
        ASSERT_TRUE(WaitUntil(
            [&] {
                return Requests(gateway, session_types).size() >= to_gateway &&
                       fpga_sim.received().size() >= to_peer;
            },
            10s))
            << Requests(gateway, session_types).size()
            << " at the gateway, " << fpga_sim.received().size() << " at the FPGA peer";
        EXPECT_EQ(Requests(gateway, session_types).size(), to_gateway);
        EXPECT_EQ(fpga_sim.received().size(), to_peer);
        const ptree after_sent = snapshots.Next();
        EXPECT_GT(Count(after_sent, "msg_nr.tx_business_msg_nr"),
                  Count(after_refused, "msg_nr.tx_business_msg_nr"));
        EXPECT_GT(Count(after_sent, "inf_nr.req_order_success_nr"),
                  Count(after_refused, "inf_nr.req_order_success_nr"));
        if (!fpga) {
            // The refused cash orders drew no order numbers: the first sent has the first. (The
            // margin order after it carries the senders' count, which refusals use up.)
            const std::vector<sim::Received> sent = Requests(gateway, session_types);
            ASSERT_FALSE(sent.empty());
            ASSERT_EQ(sent[0].msg_type, 1001001u);
            const zor::vob::VobMsgCashAuctionOrder_v8 order(
                sent[0].bytes.data(), static_cast<uint32_t>(sent[0].bytes.size()));
            EXPECT_EQ(static_cast<uint64_t>(order.GetClientSeqId()) & 0xFFFFFFFFu, 0u);
        }

        if (fpga) {
            // Only six digits, blank-padded, name a security; whatever else the code holds is
            // refused on both FPGA entry points, never read as a neighbouring code.
            struct Code {
                const char* code;
                ZORErrorCodeType result;
            };
            const Code codes[] = {{"600000", 0},
                                  {"60000@", ZORErrorCode::kSecurityIdxNotExist},
                                  {"60000P", ZORErrorCode::kSecurityIdxNotExist},
                                  {"6000 0", ZORErrorCode::kSecurityIdxNotExist},
                                  {"60000", ZORErrorCode::kSecurityIdxNotExist},
                                  {"6000000", ZORErrorCode::kSecurityIdxNotExist},
                                  {"", ZORErrorCode::kSecurityIdxNotExist}};
            const size_t at_peer = fpga_sim.received().size();
            for (const Code& c : codes) {
                SCOPED_TRACE(c.code);
                zz::ZORReqCashAuctionOrderMsg* fast = MakeFast(api);
                zz::ZORReqCashAuctionOrderMsg* normal =
                    zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
                ASSERT_NE(fast, nullptr);
                for (zz::ZORReqCashAuctionOrderMsg* m : {fast, normal}) {
                    FillOrder(m);
                    m->SetSecurityId(c.code);
                }
                EXPECT_EQ(api.ReqCashAuctionOrderFast(fast, ++request_id), c.result);
                EXPECT_EQ(api.ReqCashAuctionOrder(normal, ++request_id), c.result);
                zz::ZORReqCashAuctionOrderMsg::DeleteMessage(fast);
                zz::ZORReqCashAuctionOrderMsg::DeleteMessage(normal);
            }
            // Two records for the one known code, behind them nothing.
            EXPECT_TRUE(WaitUntil([&] { return fpga_sim.received().size() >= at_peer + 2; }, 10s));
            const std::vector<sim::Received> records = fpga_sim.received();
            EXPECT_EQ(records.size(), at_peer + 2);
            for (size_t i = at_peer; i < records.size(); ++i) {
                EXPECT_EQ(sim::ReadFpgaRequest(records[i].bytes).security_id, "600000  ");
            }
            EXPECT_EQ(Requests(gateway, session_types).size(), to_gateway);
            EXPECT_TRUE(fpga_sim.problems().empty()) << fpga_sim.problems()[0];
        }
        EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
        EXPECT_EQ(api.Logout(), 0);
        EXPECT_EQ(api.Release(), 0);
    }
    EXPECT_EQ(tuk::Monitor::PlugoutSinker(&snapshots), 0);
    EXPECT_EQ(ZORZovuvORI::Stop(), 0);
    if (peer) peer->SetGateway(nullptr);
}

TEST(RefusedValues, NoFlaggedRequestLeavesWithTheTeOrderMode) {
    InOwnProcess([] { RefusedThenSent(Mode::kTe); });
}

TEST(RefusedValues, NoFlaggedRequestLeavesWithTheFpgaOrderMode) {
    InOwnProcess([] { RefusedThenSent(Mode::kFpga); });
}

}  // namespace refused_values_test
}  // namespace zor_test
