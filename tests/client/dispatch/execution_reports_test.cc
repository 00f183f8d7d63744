// The execution reports: which returns each report gives, in which order, under which journal
// kind; the ETF redemption walk over its constituent records; positions, counters, a throwing
// application and short reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/orders/etf_redemption_report_message.h"
#include "client/wire/orders/execution_report_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/support/heap_count.h"
#include "zor_zovuv_ori/zor_rtn_messages.h"

namespace zor_test {
namespace execution_reports_test {

namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;

constexpr uint32_t kCashAuction = 2001015;
constexpr uint32_t kRepo = 2002015;
constexpr uint32_t kBond = 2003015;
constexpr uint32_t kEtf = 2012015;
constexpr uint32_t kTib = 2097015;
constexpr uint32_t kCredit = 2099015;
constexpr uint32_t kRepay = 2101015;

// Keeps what a return shows of itself.
template <class T>
void InspectReturn(RecordingQuantHandler& app) {
    // Values are copied as text inside the callback, so the checks made after the feed do not need
    // the message any more. Quantities are floating point, and std::to_string writes them with six
    // decimals, for example 3.000000.
    app.Inspect<T>([](HandlerCall& c, const T* m) {
        c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
        c.fields["exec_id"] = m->GetExecId();
        c.fields["last_qty"] = std::to_string(m->GetLastQty());
        c.fields["security_id"] = m->GetSecurityId();
    });
}

// Installs the inspectors before any frame is fed. Both kinds of return give the same four fields,
// so one table of cases can check either callback.
struct ReportRig : DispatchRig {
    ReportRig() {
        InspectReturn<zz::ZORRtnMarginOrderMsg>(app);
        app.Inspect<zz::ZORRtnCashAuctionOrderMsg>([](HandlerCall& c,
                                                       const zz::ZORRtnCashAuctionOrderMsg* m) {
            c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
            c.fields["exec_id"] = m->GetExecId();
            c.fields["last_qty"] = std::to_string(m->GetLastQty());
            c.fields["security_id"] = m->GetSecurityId();
            // Only the cash return keeps its byte form, which the ETF test searches for the
            // security ids of the records.
            const zz::ZORSerializedMsg bytes = m->Serialize();
            c.bytes.assign(bytes.data != nullptr ? bytes.data : "", bytes.size);
        });
    }
    // The typed journal records (kind 0 is the raw frame of every message received).
    std::vector<uint8_t> Kinds() const {
        std::vector<uint8_t> kinds;
        for (const auto& e : recorder.Entries()) {
            if (e.kind != 0) kinds.push_back(e.kind);
        }
        return kinds;
    }
};

// Picks the wire class that belongs to the type and fills it from the same facts, so the cases
// differ only in type. The ETF redemption is not among them, because its builder also needs the
// constituent records; a type not listed gives an empty string.
std::string Report(uint32_t type, const sim::OrderFacts& order, const sim::FillFacts& fill) {
    switch (type) {
        case kCashAuction:
            return sim::ExecutionReport<zor::vob::VobMsgCashAuctionTradeER_v8>(order, fill);
        case kRepo:
            return sim::ExecutionReport<zor::vob::VobMsgRepoAuctionTradeER_v8>(order, fill);
        case kBond:
            return sim::ExecutionReport<zor::vob::VobMsgBondDistributionTradeER_v8>(order, fill);
        case kTib:
            return sim::ExecutionReport<zor::vob::VobMsgTibAfterHourAuctionTradeER_v8>(order,
                                                                                        fill);
        case kCredit:
            return sim::ExecutionReport<zor::vob::VobMsgCreditTradeER_v8>(order, fill);
        case kRepay:
            return sim::ExecutionReport<zor::vob::VobMsgMarginRepayTradeER_v8>(order, fill);
        default:
            return {};
    }
}

TEST(ExecutionReports, EachMemberAndFamilyGivesItsReturnsInItsOrder) {
    // One expected return: the callback, the order number it shows and the kind of the journal
    // record written before it.
    struct Step {
        const char* callback;
        int64_t cl_ord_no;
        uint8_t kind;
    };
    struct Case {
        uint32_t type;
        uint8_t business_abstract_type;
        int64_t client_order_no;
        int64_t orig;
        std::vector<Step> steps;
    };
    const char* cash = "OnRtnCashAuctionOrder";
    const char* margin = "OnRtnMarginOrder";
    // Cash returns use kind 9 for the order itself and 10 for the earlier order; margin returns
    // use 59 and 60. With order 9 and orig 5, a cash auction report in family 0 gives 5 under kind
    // 10 first and then 9 under kind 9, while the other two-return rows start with 9. Families 2
    // and 255 turn cash auction reports into margin returns, but repo reports stay cash. An orig
    // of 0 or one equal to the order number gives a single return.
    const std::vector<Case> cases = {
        {kCashAuction, 0, 9, 0, {{cash, 9, 9}}},
        {kCashAuction, 0, 9, 5, {{cash, 5, 10}, {cash, 9, 9}}},
        {kCashAuction, 1, 5, 5, {{cash, 5, 10}}},
        {kCashAuction, 2, 9, 5, {{margin, 9, 59}, {margin, 5, 60}}},
        {kCashAuction, 255, 5, 5, {{margin, 5, 59}}},
        {kCashAuction, 2, 9, 0, {{margin, 9, 59}}},
        {kTib, 0, 9, 5, {{cash, 9, 9}, {cash, 5, 10}}},
        {kTib, 1, 5, 5, {{cash, 5, 9}}},
        {kTib, 2, 9, 5, {{margin, 9, 59}, {margin, 5, 60}}},
        {kRepo, 2, 9, 5, {{cash, 9, 9}, {cash, 5, 10}}},
        {kRepo, 255, 5, 5, {{cash, 5, 9}}},
        {kBond, 0, 9, 5, {{margin, 9, 59}, {margin, 5, 60}}},
        {kCredit, 1, 9, 0, {{margin, 9, 59}}},
        {kCredit, 0, 9, 5, {{margin, 9, 59}, {margin, 5, 60}}},
        {kRepay, 0, 5, 5, {{margin, 5, 59}}},
        {kRepay, 2, 9, 5, {{margin, 9, 59}, {margin, 5, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " family " +
                     std::to_string(c.business_abstract_type) + " no " +
                     std::to_string(c.client_order_no) + " orig " + std::to_string(c.orig));
        // A new rig for each case starts the counters at zero and leaves only this frame in the
        // journal and the timeline.
        ReportRig rig;
        rig.handler.set_business_abstract_type(c.business_abstract_type);
        sim::OrderFacts order;
        order.client_order_no = c.client_order_no;
        order.cust_id = "C1";
        sim::FillFacts fill;
        fill.orig_cl_ord_no = c.orig;
        fill.exec_id = "E77";
        fill.last_qty = 300;
        const std::string frame = Report(c.type, order, fill);
        rig.Feed(frame);

        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), c.steps.size());
        // The raw record comes before everything else. For a margin pair the full list is journal
        // 0, journal 59, OnRtnMarginOrder, journal 60, OnRtnMarginOrder.
        std::vector<std::string> expected_timeline = {"journal 0"};
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].name, c.steps[i].callback) << i;
            EXPECT_EQ(calls[i].fields.at("cl_ord_no"), std::to_string(c.steps[i].cl_ord_no)) << i;
            expected_timeline.push_back("journal " + std::to_string(c.steps[i].kind));
            expected_timeline.push_back(c.steps[i].callback);
        }
        // Each return is journalled, with the whole report, just before its callback.
        EXPECT_EQ(rig.timeline.Entries(), expected_timeline);
        for (const auto& e : rig.recorder.Entries()) EXPECT_EQ(e.bytes, frame);
        // The counters count returns, not reports: one report that names an earlier order adds
        // two.
        EXPECT_EQ(rig.handler.rtn_order_nr.load(), c.steps.size());
        EXPECT_EQ(rig.handler.rtn_order_success_nr.load(), c.steps.size());
    }
}

TEST(ExecutionReports, TheMappingReturnShowsTheEarlierOrderWithoutTheFill) {
    ReportRig rig;
    sim::OrderFacts order;
    order.client_order_no = 9;
    sim::FillFacts fill;
    fill.orig_cl_ord_no = 5;
    fill.exec_id = "E77";
    // The wire quantity is in hundredths, so 300 is shown as 3.0.
    fill.last_qty = 300;
    rig.Feed(Report(kCashAuction, order, fill));
    const auto calls = rig.app.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // In the cash family the return for the earlier order 5 comes first, so it is calls[0] and the
    // order that was filled is calls[1].
    EXPECT_EQ(calls[0].fields.at("exec_id"), "");
    EXPECT_EQ(calls[0].fields.at("last_qty"), std::to_string(0.0));
    EXPECT_EQ(calls[1].fields.at("exec_id"), "E77");
    EXPECT_EQ(calls[1].fields.at("last_qty"), std::to_string(3.0));
}

TEST(ExecutionReports, AnEtfRedemptionGivesOneReturnPerRecordAndNoJournalRecord) {
    // Zero records is the edge case: the report still gives one return, with an empty security id.
    for (const size_t records : {0u, 1u, 3u}) {
        SCOPED_TRACE(records);
        ReportRig rig;
        rig.handler.set_business_abstract_type(2);  // ignored: always cash
        sim::OrderFacts order;
        order.client_order_no = 9;
        sim::FillFacts fill;
        fill.orig_cl_ord_no = 5;  // not read: no Mapping return
        std::vector<sim::ConstituentFacts> units;
        const char* ids[] = {"510001", "510002", "510003"};
        for (size_t i = 0; i < records; ++i) {
            sim::ConstituentFacts unit;
            unit.security_id = ids[i];
            unit.qty = 100;
            units.push_back(unit);
        }
        rig.Feed(sim::EtfRedemptionReport(order, fill, units));

        const auto calls = rig.app.Calls();
        ASSERT_EQ(calls.size(), records == 0 ? 1u : records);
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].name, "OnRtnCashAuctionOrder");
            EXPECT_EQ(calls[i].fields.at("cl_ord_no"), "9");
            EXPECT_EQ(calls[i].fields.at("security_id"), records == 0 ? "" : ids[i]);
            // Each return's byte form is the tag and the report cut to its own record.
            ASSERT_GT(calls[i].bytes.size(), 1u);
            // The first byte is the tag; the report follows it.
            EXPECT_EQ(calls[i].bytes[0], 3);
            if (records > 0) {
                // With three records, the second return must contain 510002 and neither 510001 nor
                // 510003. A return that carried the whole report would fail in the inner loop.
                EXPECT_NE(calls[i].bytes.find(ids[i]), std::string::npos);
                for (size_t j = 0; j < records; ++j) {
                    if (j == i) continue;
                    EXPECT_EQ(calls[i].bytes.find(ids[j]), std::string::npos);
                }
            }
        }
        // Kinds leaves out the raw frame, so an empty list means that no typed record was written.
        // The returns are still counted as successful.
        EXPECT_TRUE(rig.Kinds().empty());
        EXPECT_EQ(rig.handler.rtn_order_success_nr.load(), calls.size());
    }
}

TEST(ExecutionReports, AnEtfCountWordBeyondTheRecordsPresentIsNotTrusted) {
    ReportRig rig;
    std::vector<sim::ConstituentFacts> units(2);
    units[0].security_id = "510001";
    units[1].security_id = "510002";
    std::string frame = sim::EtfRedemptionReport({}, {}, units);
    // The group's count word (after an empty yeb_info) claims 1000 records.
    constexpr size_t kCountAt = 245;
    // Confirms that the offset really points at the count, a big-endian 2, before it is
    // overwritten; a change in the layout before it would stop the test here. The explicit length
    // is needed because the literal holds zero bytes.
    ASSERT_EQ(frame.substr(kCountAt, 4), std::string("\0\0\0\2", 4));
    // 0x03e8 is 1000. The replacement is also four bytes, so the frame keeps its length and still
    // holds just two records.
    frame.replace(kCountAt, 4, std::string("\0\0\x03\xe8", 4));
    rig.Feed(frame);
    const auto calls = rig.app.Calls();
    // The walk has to end with the bytes of the frame, giving two returns and not 1000.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].fields.at("security_id"), "510002");
}

TEST(ExecutionReports, TheLatestIndexOfAPartitionIsKeptEvenFromShortReports) {
    ReportRig rig;
    sim::OrderFacts order;
    order.partition = 2;
    order.index = 10;
    rig.Feed(Report(kCashAuction, order, {}));
    // A lower index, sent in a report of another type. The expected 7 shows that the last arrival
    // wins, not the highest index, and that both types write the same entry.
    order.index = 7;
    rig.Feed(Report(kBond, order, {}));
    EXPECT_EQ(rig.handler.partition_last_index.at(2), 7u);

    // A report whose body ends inside index: partition stored, index 0, one empty return.
    rig.Feed(FrameBuilder(kCashAuction).U8(3).U16(0xFFFF).Build());
    // The two bytes after the partition are too few for the index, so it reads as 0 and not as
    // 65535 from the bytes that are there.
    EXPECT_EQ(rig.handler.partition_last_index.at(3), 0u);
    const auto calls = rig.app.Calls();
    // One return from each of the two full reports, which name no earlier order, and one from the
    // short report.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].fields.at("cl_ord_no"), "0");
}

TEST(ExecutionReports, AThrowingCallbackEndsTheReportBeforeItsSecondReturn) {
    ReportRig rig;
    // Orders 9 and 5 would normally give two returns. The first callback throws, the exception
    // stays inside the handler, and the second return is never made.
    rig.app.ThrowOn("OnRtnCashAuctionOrder");
    sim::OrderFacts order;
    order.client_order_no = 9;
    sim::FillFacts fill;
    fill.orig_cl_ord_no = 5;
    rig.Feed(Report(kCashAuction, order, fill));
    EXPECT_EQ(rig.app.Calls().size(), 1u);
    // The first counter includes a return whose callback threw; the success counter goes up only
    // for a callback that came back normally.
    EXPECT_EQ(rig.handler.rtn_order_nr.load(), 1u);
    EXPECT_EQ(rig.handler.rtn_order_success_nr.load(), 0u);
}

// Reads every return it is given, and keeps nothing.
class ReadingApp : public zz::ZORQuantHandler {
public:
    // Touches a number, a quantity and a text field, so that the allocation check covers the
    // getters as well. Index 0 is valid for an empty text too, where it reads the terminating
    // zero.
    void OnRtnCashAuctionOrder(const zz::ZORRtnCashAuctionOrderMsg* m) override {
        sum += m->GetClOrdNo() + static_cast<int64_t>(m->GetLastQty()) + m->GetSecurityId()[0];
    }
    void OnRtnMarginOrder(const zz::ZORRtnMarginOrderMsg* m) override {
        sum += m->GetClOrdNo() + static_cast<int64_t>(m->GetLastQty()) + m->GetCustId()[0];
    }
    // Gives the values read a visible use; the test checks at its end that it is not zero.
    int64_t sum = 0;
};

TEST(ExecutionReports, AReportAllocatesNothingOnceItsPartitionIsKnown) {
    if (!HeapCount::Available()) GTEST_SKIP() << "no allocation hook in this build";
    sim::OrderFacts order;
    order.client_order_no = 9;
    order.cust_id = "C001";
    sim::FillFacts fill;
    fill.orig_cl_ord_no = 5;
    fill.exec_id = "E1";
    fill.last_qty = 100;
    // All frames are built before counting starts, so their own allocations do not matter.
    std::vector<std::string> frames;
    for (uint32_t type : {kCashAuction, kRepo, kBond, kTib, kCredit, kRepay}) {
        frames.push_back(Report(type, order, fill));
    }
    std::vector<sim::ConstituentFacts> units(3);
    for (auto& u : units) u.security_id = "510001";
    frames.push_back(sim::EtfRedemptionReport(order, fill, units));

    // Used with ReadingApp in place of the recording rig, whose kept calls and journal entries
    // would themselves allocate.
    FakeDispatchServices services;
    ReadingApp app;
    // Family 0 sends cash auction and Tib reports down the cash path and family 2 down the margin
    // path, so both are measured. Each round has a new handler, whose table of positions starts
    // empty.
    for (uint8_t family : {0, 2}) {
        zz::MessageHandlerExt handler;
        handler.Init({&app, &services, nullptr});
        handler.set_business_abstract_type(family);
        auto feed = [&] {
            for (const std::string& f : frames) {
                const uint32_t type = zor::vob::LoadBE<uint32_t>(f.data());
                handler.OnMessage(8, type, f.data(), static_cast<uint32_t>(f.size()));
            }
        };
        // Inserting a new key into the position map allocates, so this pass has to run before
        // HeapCount exists. The frames all use the same default partition, and later passes only
        // overwrite its entry.
        feed();  // the partition's entry
        const uint32_t before = handler.rtn_order_success_nr.load();
        {
            // The inner block limits the life of the counter to the repeated feeds and the check
            // on it.
            HeapCount count;
            for (int i = 0; i < 50; ++i) feed();
            EXPECT_EQ(count.Allocations(), 0u);
        }
        // Each of the six reports names earlier order 5 and gives two returns, and the ETF report
        // gives one for each of its three records: 12 + 3 = 15 a pass, 750 in 50 passes. This
        // proves that the passes without allocations did deliver their returns.
        EXPECT_EQ(handler.rtn_order_success_nr.load() - before, 50u * (6 * 2 + 3));
    }
    EXPECT_NE(app.sum, 0);
}

}  // namespace execution_reports_test
}  // namespace zor_test
