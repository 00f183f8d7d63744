// Values whose session type differs from their wire field keep every bit on the wire.

#include "client/session/wire_values.h"

#include <gtest/gtest.h>

#include <string>

#include "client/wire/registration_messages.h"
#include "client/wire/session_login_messages.h"
#include "client/wire/sync_messages.h"

namespace zor::api {
namespace wire_values_test {

std::string BytesAt(const vob::ExternalMessageBase& m, uint32_t offset, uint32_t n) {
    // The explicit length keeps zero bytes, which would otherwise end the string.
    return std::string(m.Data() + offset, n);
}

TEST(WireValuesTest, ValuesOutsideTheOtherTypesRangeKeepTheirBits) {
    vob::VobMsgSync sync;
    sync.AddNoPartitionArray();
    sync.AddNoPartitionArray();
    sync.SetPartition(0, 0);
    sync.SetIndex(0, WireSyncIndex(0xFFFFFFFFu));
    sync.SetPartition(1, 3);
    sync.SetIndex(1, WireSyncIndex(0x80000000u));
    // Each entry is one partition byte followed by a four-byte big-endian index: 00 ffffffff, then
    // 03 80000000. The length 10 is needed because the literal contains zero bytes.
    EXPECT_EQ(BytesAt(sync, 20, 10), std::string("\x00\xff\xff\xff\xff\x03\x80\x00\x00\x00", 10));
    // The wire field is signed, so 0xFFFFFFFF reads back as -1 until SessionSyncIndex restores the
    // unsigned value.
    EXPECT_EQ(sync.GetIndex(0), -1);
    EXPECT_EQ(SessionSyncIndex(sync.GetIndex(0)), 0xFFFFFFFFu);
    EXPECT_EQ(SessionSyncIndex(sync.GetIndex(1)), 0x80000000u);

    vob::VobMsgFunctionFlagRegister flags;
    // The set top bit makes this value negative as int64_t, and all eight bytes must still arrive
    // unchanged.
    const int64_t top_bit = static_cast<int64_t>(0x8000000000000005ull);
    flags.SetFunctionFlag(WireFunctionFlag(top_bit));
    EXPECT_EQ(BytesAt(flags, 20, 8), std::string("\x80\x00\x00\x00\x00\x00\x00\x05", 8));
    flags.SetFunctionFlag(WireFunctionFlag(5));
    EXPECT_EQ(flags.GetFunctionFlag(), 5u);

    vob::VobMsgLogin login;
    // Milliseconds become whole seconds, rounded down: 2999 gives 2 and 999 gives 0. The largest
    // input, 4294967295, gives 4294967, which fits the signed field.
    for (auto [milli, seconds] : {std::pair<uint32_t, int32_t>{2999, 2}, {999, 0},
                                  {0xFFFFFFFFu, 4294967}}) {
        login.SetHeartBtInt(WireHeartBtInt(milli));
        EXPECT_EQ(login.GetHeartBtInt(), seconds) << milli;
    }
}

}  // namespace wire_values_test
}  // namespace zor::api
