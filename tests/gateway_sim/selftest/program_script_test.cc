// The simulator program's script (every key, and the line a bad one is reported at) and the order
// numbering it keeps in a file across runs.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/wire/codec.h"
#include "client/wire/framing.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "tests/gateway_sim/program_script.h"
#include "tests/support/temp_dir.h"

namespace zor_test::gateway_sim {
namespace program_script_test {

namespace vob = zor::vob;

bool ReadText(const std::string& text, ProgramSettings& s, std::string& error) {
    std::istringstream in(text);
    return ReadProgramScript(in, "demo.txt", s, error);
}

TEST(ProgramScript, EveryKeyIsRead) {
    ProgramSettings s;
    EXPECT_TRUE(s.desk.confirm_orders);
    EXPECT_EQ(s.client_timeout_milli, 0);
    EXPECT_EQ(s.script.config.business_abstract_type, 0);
    std::string error;
    ASSERT_TRUE(
        ReadText("# the demo\n"
                 "vob_user = gw\nvob_password = pw\ncust_id = C001\ncustomer_password = cpw\n"
                 "software_version = V1\ngranted_version = 1.4.0\nheartbeat_milli = 0\n"
                 "query_records = 7\nfill_percent = 50\nconfirm_orders = 0\n"
                 "business_abstract_type = 2\nclient_timeout_milli = 20000\n"
                 "fund_account = F001 B01 A0001:101 A0002:102\n"
                 "trade = 100001 600000 101 1 10.5 50\n"
                 "trade = 100002 000001 102 2 9.87 1.5\n"
                 "position = 600000 101 1000 800 10.2\n",
                 s, error))
        << error;
    EXPECT_EQ(s.script.vob_user, "gw");
    EXPECT_EQ(s.script.vob_password, "pw");
    EXPECT_EQ(s.script.customer.cust_id, "C001");
    EXPECT_EQ(s.script.customer_password, "cpw");
    EXPECT_EQ(s.script.software_version, "V1");
    EXPECT_EQ(s.script.granted_version, "1.4.0");
    EXPECT_EQ(s.heartbeat_milli, 0);
    EXPECT_EQ(s.query_records, 7);
    EXPECT_EQ(s.desk.fill_percent, 50);
    EXPECT_FALSE(s.desk.confirm_orders);
    EXPECT_EQ(s.script.config.business_abstract_type, 2);
    EXPECT_EQ(s.client_timeout_milli, 20000);
    ASSERT_EQ(s.script.customer.fund_accounts.size(), 1u);
    EXPECT_EQ(s.script.customer.fund_accounts[0].accounts.size(), 2u);
    ASSERT_EQ(s.trades.size(), 2u);
    EXPECT_EQ(s.trades[1].cl_ord_no, 100002);
    EXPECT_EQ(s.trades[1].security_id, "000001");
    EXPECT_EQ(s.trades[1].market_id, 102);
    EXPECT_EQ(s.trades[1].side, '2');
    EXPECT_EQ(s.trades[1].price, 98700);  // scaled by 10000
    EXPECT_EQ(s.trades[1].qty, 150);      // scaled by 100
    ASSERT_EQ(s.positions.size(), 1u);
    EXPECT_EQ(s.positions[0].security_id, "600000");
    EXPECT_EQ(s.positions[0].qty, 100000);
    EXPECT_EQ(s.positions[0].available_qty, 80000);
    EXPECT_EQ(s.positions[0].cost_price, 102000);
}

TEST(ProgramScript, ABadLineIsReportedWithItsNumber) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no_such_key = 1", "unknown key no_such_key"},
        {"just words", "expected key = value"},
        {"confirm_orders = 2", "confirm_orders: 0 or 1"},
        {"client_timeout_milli = 999", "client_timeout_milli: 1000 to 10800000"},
        {"trade = 100001 600000 101 1 10.5", "trade = <cl_ord_no>"},
        {"trade = 100001 600000 101 12 10.5 50", "trade = <cl_ord_no>"},
        {"trade = 0 600000 101 1 10.5 50", "trade = <cl_ord_no>"},
        {"trade = 100001 600000 101 1 -1 50", "trade = <cl_ord_no>"},
        {"trade = 100001 600000 70000 1 10.5 50", "trade = <cl_ord_no>"},
        {"position = 600000 101 1000 800", "position = <security_id>"},
        {"position = 600000 101 1000 800 nan", "position = <security_id>"},
        {"position = 123456789 101 1000 800 1", "position = <security_id>"},
    };
    for (const auto& [line, why] : cases) {
        SCOPED_TRACE(line);
        ProgramSettings s;
        std::string error;
        EXPECT_FALSE(ReadText("cust_id = C001\n\n" + line + "\n", s, error));
        EXPECT_EQ(error.rfind("demo.txt:3: " + why, 0), 0u) << error;
    }
}

uint32_t FrameType(const std::string& frame) {
    return vob::CutFrame(frame.data(), frame.size()).msg_type;
}

// The order number the desk of `s` gives the answer to `frame`.
int64_t DeskOrderNo(ProgramSettings& s, const std::string& frame) {
    const std::vector<std::string> out = s.script.responders.at(FrameType(frame))(frame);
    EXPECT_FALSE(out.empty());
    if (out.empty()) return 0;
    return vob::VobMsgOrderStatusAck_v8(out[0].data(), static_cast<uint32_t>(out[0].size()))
        .GetClientOrderNo();
}

std::string NewOrder() {
    vob::VobMsgCashAuctionOrder_v8 m;
    m.SetBusinessType(1);
    m.SetCustId("C001", 4);
    m.SetOrderQty(10000);
    return std::string(m.Data(), m.Size());
}

std::string NewCancel(int64_t orig) {
    vob::VobMsgCancelOrder_v8 m;
    m.SetCustId("C001", 4);
    m.SetOrigCliOrdNo(orig);
    return std::string(m.Data(), m.Size());
}

// The numbering file's text for `next`: right-aligned in its width, then a newline.
std::string NumberingText(int64_t next) {
    const std::string digits = std::to_string(next);
    return std::string(NumberingFile::kNumberingWidth - digits.size(), ' ') + digits + "\n";
}

// A gateway never gives an order number twice in a day: one started again on the same file goes
// on from the number after the last it gave, orders and cancels alike.
TEST(ProgramScript, TheOrderNumberingGoesOnAcrossARestart) {
    TempDir tmp;
    const std::string file = tmp.File("numbering");
    std::string error;
    {
        ProgramSettings first;
        ASSERT_TRUE(KeepOrderNumbering(file, first.desk, error)) << error;
        // Made at once: a file that cannot be is known at start.
        EXPECT_EQ(ReadFile(file), NumberingText(100001));
        InstallProgramAnswers(first);
        EXPECT_EQ(DeskOrderNo(first, NewOrder()), 100001);
        EXPECT_EQ(DeskOrderNo(first, NewCancel(100001)), 100002);
    }
    ProgramSettings again;
    ASSERT_TRUE(KeepOrderNumbering(file, again.desk, error)) << error;
    InstallProgramAnswers(again);
    EXPECT_EQ(DeskOrderNo(again, NewOrder()), 100003);
    EXPECT_EQ(ReadFile(file), NumberingText(100004));  // while the desk runs: a kill loses nothing

    // A file as earlier runs wrote it, or written by hand, goes on too.
    for (const char* text : {"500000\n", "500000", "  500000 \r\n", "500000\nmore\n"}) {
        SCOPED_TRACE(text);
        const std::string old = tmp.Write("old", text);
        ProgramSettings s;
        ASSERT_TRUE(KeepOrderNumbering(old, s.desk, error)) << error;
        InstallProgramAnswers(s);
        EXPECT_EQ(DeskOrderNo(s, NewOrder()), 500000);
        EXPECT_EQ(ReadFile(old), NumberingText(500001));
    }

    // Without the file the numbering starts over, as it always did.
    ProgramSettings fresh;
    InstallProgramAnswers(fresh);
    EXPECT_EQ(DeskOrderNo(fresh, NewOrder()), 100001);

    for (const char* text : {"", "next\n", "0\n", "-5\n"}) {
        SCOPED_TRACE(text);
        const std::string bad = tmp.Write("bad", text);
        ProgramSettings s;
        EXPECT_FALSE(KeepOrderNumbering(bad, s.desk, error));
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    ProgramSettings s;
    EXPECT_FALSE(KeepOrderNumbering(tmp.File("no/such/dir"), s.desk, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace program_script_test
}  // namespace zor_test::gateway_sim
