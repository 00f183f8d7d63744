// The journal file of a day's orders, line for line: 100,000 orders, each with its request, the
// frames both ways, its acknowledgement and now and then a fill, go through the journal and its
// writer into the file. Everything but the time stamps is compared with what the journal wrote
// when its lines were last settled (a hash of all of them, their count, and the first order's
// lines in full), so a faster journal that changes a byte of a line, the order of lines within
// a ring or the way the two rings take turns is caught.
//
// The records are put from this thread and written by BatchConsumeMsg from it too, in batches,
// so the order of lines is fixed and the file the same at every run.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "client/instrumentation/recorder.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "kit/foundation/record_msg_binary.h"
#include "tests/support/temp_dir.h"

namespace zor {
namespace zovuv_ori {
namespace journal_file_test {

constexpr int kOrders = 100000;
// Orders put before the writer takes its turn: far fewer than the rings hold.
constexpr int kBatch = 1000;

template <class M>
void Text(M& m, void (M::*set)(const char*, uint32_t), const std::string& text) {
    (m.*set)(text.data(), static_cast<uint32_t>(text.size()));
}

const char* const kSecurities[] = {"600000", "600519", "000001", "300750", "688981"};

// The i-th order of the day and what the gateway answers to it; every field that varies in a
// real day varies here, from i alone.
struct Day {
    vob::VobMsgCashAuctionOrder_v8 order;
    vob::VobMsgOrderStatusAck_v8 ack;
    vob::VobMsgCashAuctionTradeER_v8 fill;

    void Fill(int i) {
        const std::string security = kSecurities[i % 5];
        const int64_t seq = 1000000 + i;
        const int64_t price = 101000 + (i % 977) * 10;
        const int64_t qty = 100 * (1 + i % 50);
        const char side = i % 2 == 0 ? '1' : '2';
        const int64_t time = 20240305093000000 + i;

        order.SetBusinessType(1);
        Text(order, &vob::VobMsgCashAuctionOrder_v8::SetSecurityId, security);
        order.SetMarketId(i % 5 < 2 || i % 5 == 4 ? 101 : 102);
        order.SetClientOrderTime(time);
        Text(order, &vob::VobMsgCashAuctionOrder_v8::SetCustId, "C0001");
        Text(order, &vob::VobMsgCashAuctionOrder_v8::SetFundAccountId, "F0001");
        Text(order, &vob::VobMsgCashAuctionOrder_v8::SetAccountId, "A000000001");
        order.SetSide(side);
        order.SetOrderType('2');
        order.SetPrice(price);
        order.SetOrderQty(qty);
        order.SetClientSeqId(seq);
        order.SetOrderWay('7');
        Text(order, &vob::VobMsgCashAuctionOrder_v8::SetPassword, "pw" + std::to_string(i % 7));
        Text(order, &vob::VobMsgCashAuctionOrder_v8::SetBranchId, "B01");
        order.SetCashMargin('1');

        ack.SetPartition(static_cast<uint8_t>(i % 4));
        ack.SetIndex(static_cast<uint32_t>(i + 1));
        ack.SetBusinessType(1);
        ack.SetClientOrderNo(500000 + i);
        Text(ack, &vob::VobMsgOrderStatusAck_v8::SetSecurityId, security);
        ack.SetMarketId(101);
        Text(ack, &vob::VobMsgOrderStatusAck_v8::SetCustId, "C0001");
        Text(ack, &vob::VobMsgOrderStatusAck_v8::SetAccountId, "A000000001");
        ack.SetPrice(price);
        ack.SetOrderQty(qty);
        ack.SetLeavesQty(qty);
        ack.SetSide(side);
        ack.SetTransactTime(time + 7);
        Text(ack, &vob::VobMsgOrderStatusAck_v8::SetOrderId, "O" + std::to_string(seq));
        ack.SetClientSeqId(seq);
        ack.SetExecType('1');
        ack.SetSubMessageFlag(1);
        ack.SetOrdType('2');
        ack.SetFrozenTradeValue(price * qty / 100);

        fill.SetPartition(static_cast<uint8_t>(i % 4));
        fill.SetIndex(static_cast<uint32_t>(i + 2));
        fill.SetBusinessType(1);
        fill.SetClientOrderNo(500000 + i);
        Text(fill, &vob::VobMsgCashAuctionTradeER_v8::SetSecurityId, security);
        fill.SetMarketId(101);
        fill.SetPrice(price);
        fill.SetOrderQty(qty);
        fill.SetCumQty(qty);
        fill.SetSide(side);
        fill.SetClientSeqId(seq);
        fill.SetExecType('F');
        fill.SetOrderStatus(2);
        Text(fill, &vob::VobMsgCashAuctionTradeER_v8::SetExecId, "E" + std::to_string(i));
        fill.SetLastPx(price);
        fill.SetLastQty(qty);
        fill.SetTotalValueTraded(price * qty / 100);
        fill.SetCashMargin('1');
    }
};

// FNV-1a, 64 bits: the same value on every machine and build.
uint64_t Fnv(uint64_t hash, const std::string& text) {
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string OnlyFile(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        }
        closedir(d);
    }
    return files.size() == 1 ? files[0] : std::string();
}

// The first order's lines, time stamps aside.
const std::vector<std::string>& FirstOrderLines() {
    static const std::vector<std::string> lines = {
        R"( msg : [3] ZORReqCashAuctionOrderMsg: <cust_id=C0001|fund_account_id=F0001|branch_id=B01|account_id=A000000001|password=******|security_id=600000|market_id=101|side=1|order_qty=1.00|price=10.1000|order_type=2|batch_cl_ord_no=0|opu_id=0|>)",
        R"( msg : [3] VobMsgCashAuctionOrder_v8: <business_type=1|security_id=600000|market_id=101|client_order_time=20240305093000000|cust_id=C0001|fund_account_id=F0001|account_id=A000000001|side=1|order_type=2|price=101000|order_qty=100|client_seq_id=1000000|client_feature_code=|order_way=7|user_info=|password=******|yeb_info=|enforce_flag= |branch_id=B01|stop_px=0|min_qty=0|max_price_levels=0|time_in_force= |cash_margin=1|batch_cl_ord_no=0|order_way_ext=|opu_id=0|particular_flags=0|extra_data=|force_close_flag=0|share_unit=|trader_id=|> )",
        R"( msg : [3] ZORRspCashAuctionOrderMsg: <cust_id=C0001|fund_account_id=|account_id=A000000001|security_id=600000|security_symbol=|market_id=101|cl_ord_no=500000|batch_cl_ord_no=0|price=10.1000|order_qty=1.00|side=1|business_type=1|order_type=2|transact_time=20240305093000007|>)",
        R"( msg : [3] VobMsgOrderStatusAck_v8: <partition=0|index=1|business_type=1|client_order_no=500000|security_id=600000|market_id=101|exec_type=1|order_status=0|cust_id=C0001|fund_account_id=|account_id=A000000001|price=101000|order_qty=100|leaves_qty=100|cum_qty=0|side=1|transact_time=20240305093000007|user_info=|order_id=O1000000|cl_ord_id=|yeb_info=|client_seq_id=1000000|orig_cli_ord_no=0|frozen_trade_value=101000|frozen_fee=0|reject_reason_code=0|ord_rej_reason=|ord_type=2|time_in_force= |position_effect= |covered_or_uncovered=0|account_sub_code=|security_symbol=|secondary_order_id=|parent_cl_ord_no=0|particular_flags=0|sub_message_flag=1|batch_cl_ord_no=0|extra_data=|exec_id=|orig_cl_ord_id=|opu_id=0|external_rej_code=|share_unit=|trader_id=|offer_account_id=|trade_account_id=|orig_client_seq_id=0|> )",
        R"( msg : [3] ZORRtnCashAuctionOrderMsg: <cust_id=|fund_account_id=|account_id=|business_type=1|cl_ord_no=500000|batch_cl_ord_no=0|security_id=600000|market_id=101|ord_status=2|ord_sign=0|price=10.1000|order_qty=1.00|leaves_qty=0.00|cum_qty=1.00|side=1|transact_time=0|order_id=|cl_ord_id=|frozen_trade_value=0.0000|frozen_fee=0.0000|exec_id=E0|confirm_exec_id=|last_px=10.1000|last_qty=1.00|total_value_traded=10.1000|etf_trade_report_type=255|cash_margin=1|maturity_date=0|orig_cl_ord_no=0|parent_cl_ord_no=0|reject_reason_code=0|ord_rej_reason=成功|opu_id=0|etf_report_component_num=0|>)",
        R"( msg : [3] VobMsgCashAuctionTradeER_v8: <partition=0|index=2|business_type=1|client_order_no=500000|security_id=600000|market_id=101|exec_type=F|order_status=2|cust_id=|fund_account_id=|account_id=|price=101000|order_qty=100|leaves_qty=0|cum_qty=100|side=1|transact_time=0|user_info=|order_id=|cl_ord_id=|client_seq_id=1000000|yeb_info=|exec_id=E0|last_px=101000|last_qty=100|total_value_traded=101000|fee=0|cash_margin=1|orig_cl_ord_no=0|reject_reason_code=0|ord_rej_reason=|parent_cl_ord_no=0|particular_flags=0|batch_cl_ord_no=0|net_total_value_traded=0|opu_id=0|order_type= |share_unit=|trader_id=|offer_account_id=|trade_account_id=|> )",
    };
    return lines;
}
constexpr uint64_t kLines = 420000;
constexpr uint64_t kHash = 0xe73aab10c8f82cb1;

TEST(JournalFileTest, ADaysOrdersGiveTheSameLines) {
    zor_test::TempDir dir;
    {
        Recorder journal;
        Recorder::InitParam param;
        param.tag = 3;
        param.path = dir.File("io_log.log");
        ASSERT_EQ(journal.Init(param), 0);
        Day day;
        for (int first = 0; first < kOrders; first += kBatch) {
            for (int i = first; i < first + kBatch; ++i) {
                day.Fill(i);
                journal.RecordAPIMsg(day.order.Data(), day.order.Size(), kCashOrderReq);
                journal.RecordExternalMsg(day.order.Data(), day.order.Size());
                journal.RecordExternalMsg(day.ack.Data(), day.ack.Size());
                journal.RecordAPIMsg(day.ack.Data(), day.ack.Size(), kCashOrderRsp);
                if (i % 10 == 0) {
                    journal.RecordExternalMsg(day.fill.Data(), day.fill.Size());
                    journal.RecordAPIMsg(day.fill.Data(), day.fill.Size(), kCashOrderRtn);
                }
            }
            ASSERT_EQ(journal.kit_recorder()->BatchConsumeMsg(0), 5);
        }
    }

    const std::string file = OnlyFile(dir.path());
    ASSERT_FALSE(file.empty());
    std::ifstream in(file);
    constexpr size_t kStamp = 26;  // "YYYY-MM-DD HH:MM:SS.uuuuuu"
    // Checked by hand: a regular expression over 420,000 lines takes minutes in the sanitizer
    // build on a busy machine.
    const auto stamped = [](const std::string& l) {
        static const char kShape[] = "dddd-dd-dd dd:dd:dd.dddddd msg : ";
        for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
            const char c = l[i];
            if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return false;
        }
        return true;
    };
    uint64_t hash = 14695981039346656037ull;
    uint64_t count = 0;
    std::vector<std::string> first;
    std::string line;
    while (std::getline(in, line)) {
        ASSERT_GT(line.size(), kStamp + 7) << "line " << count;
        ASSERT_TRUE(stamped(line)) << line;
        const std::string rest = line.substr(kStamp);
        hash = Fnv(hash, rest + "\n");
        if (count < FirstOrderLines().size()) first.push_back(rest);
        ++count;
    }
    EXPECT_EQ(first, FirstOrderLines());
    EXPECT_EQ(count, kLines);
    EXPECT_EQ(hash, kHash) << "hash 0x" << std::hex << hash;
}

}  // namespace journal_file_test
}  // namespace zovuv_ori
}  // namespace zor
