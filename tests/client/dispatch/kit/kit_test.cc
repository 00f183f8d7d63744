// The dispatch test kit's own checks: the frame builder writes what the wire classes read, the
// FPGA record builder lays its records out as the FPGA path's tables say, and the fake client
// core keeps the order table at the real slots.

#include <gtest/gtest.h>

#include <string>

#include "client/wire/config_info_messages.h"
#include "client/wire/fpga_security_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/dispatch/kit/frame_builder.h"
#include "tests/gateway_sim/session_answers.h"

namespace zor_test {
namespace kit_test {

TEST(DispatchKit, TheFrameBuilderWritesWhatTheWireClassesBuild) {
    // The version answer: a 32-character text and an empty string.
    EXPECT_EQ(FrameBuilder(8100024).Text("V3.2.3.3", 32).Str("").Build(),
              gateway_sim::VersionQueryAnswer("V3.2.3.3"));
    // A group of two length-led records after the query result head.
    const std::string built = gateway_sim::FpgaSecurityAnswer("C1", 9, {{"600000", 1}, {"1", 2}});
    FrameBuilder f(3100060);
    f.Text("C1", 16).Text("", 16).Text("", 12).I64(9).U16(0).Text("", 16).Str("");
    f.Group(2).Record().Text("600000", 8).U16(1).End().Record().Text("1", 8).U16(2).End();
    f.U8(0);  // request_source
    EXPECT_EQ(f.Build(), built);
    // A declared length and a cut.
    const std::string lying = FrameBuilder(1).U8(1).DeclareBodyLength(100).Build();
    EXPECT_EQ(lying.size(), 21u);
    EXPECT_EQ(zor::vob::LoadBE<uint32_t>(lying.data() + 12), 100u);
    EXPECT_EQ(Cut(lying, 5).size(), 5u);
}

TEST(DispatchKit, FpgaRecordsHaveTheFrameHeaderAndALittleEndianBody) {
    fpga::Record<fpga::TestFRspOrder> rsp(fpga::kRspOrderType);
    rsp.Put<fpga::TestFRspOrder::request_id>(uint64_t{0x0102030405060708});
    rsp.Put<fpga::TestFRspOrder::cust_id>("C001");
    ASSERT_EQ(rsp.size(), 214u);
    EXPECT_EQ(zor::vob::LoadBE<uint32_t>(rsp.data()), 2107102u);
    EXPECT_EQ(zor::vob::LoadBE<uint16_t>(rsp.data() + 4), 8u);
    EXPECT_EQ(zor::vob::LoadBE<uint32_t>(rsp.data() + 12), 194u);
    EXPECT_EQ(rsp.bytes().substr(188, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    EXPECT_EQ(rsp.bytes().substr(16, 5), std::string("C001\0", 5));

    fpga::Record<fpga::TestFRtnOrder> rtn(fpga::kRtnOrderTradeType);
    rtn.Put<fpga::TestFRtnOrder::exec_type>('F');
    rtn.Put<fpga::TestFRtnOrder::market_rej_code>("12345");
    ASSERT_EQ(rtn.size(), 246u);
    EXPECT_EQ(zor::vob::LoadBE<uint32_t>(rtn.data() + 12), 226u);
    EXPECT_EQ(rtn.bytes()[237], 'F');
    EXPECT_EQ(rtn.bytes().substr(232, 5), "12345");
    EXPECT_EQ(rtn.Get<fpga::TestFRtnOrder::market_rej_code>(), "12345");
}

TEST(DispatchKit, TheFakeKeepsEachOrderAtItsSlotAndEachRequestUntilItsExchangeEnds) {
    FakeDispatchServices services;
    OrderRecordFacts first;
    first.request_id = 5;
    first.cust_id = "C001";
    OrderRecordFacts second;
    second.request_id = 6;
    second.cust_id = "C002";
    services.SaveOrder(1024001, first);
    services.SaveOrder(1, second);  // the same slot: the later order overwrites
    char record[zor::zovuv_ori::fast::OrderCacheEntry::kSize];
    EXPECT_FALSE(services.FindOrderMessageCache(1024001, record));
    ASSERT_TRUE(services.FindOrderMessageCache(1, record));
    // A request kept and never answered is freed with the fake (the leak check sees it).
    zor::vob::VobMsgVOBVersionQuery_v8 request;
    services.SaveRequest(zor::zovuv_ori::RequestCache::kMarginOrder, 9, 1, request);
    services.SaveRequest(zor::zovuv_ori::RequestCache::kMarginOrder, 9, 2, request);  // refused
    EXPECT_EQ(services.CacheCount(zor::zovuv_ori::RequestCache::kMarginOrder), 1);
}

}  // namespace kit_test
}  // namespace zor_test
