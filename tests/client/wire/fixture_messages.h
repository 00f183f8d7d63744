#pragma once

// Test-only messages with every shape the engine serves: a top-level string, a group whose
// records hold a string and a nested group, fields after the group, a credential, an absent
// default and a print override; fixed arrays of records that hold a nested array; and two
// groups whose records share field names with each other and with the body.

#include "client/wire/wire_message.h"

namespace zor::vob::wire_test {

#define ZOR_ROWS_VobTestInner(F, G)     \
    F(U16, inner_code, InnerCode, 4)    \
    F(String, inner_text, InnerText, 6) \
    F(Char, inner_flag, InnerFlag, 10)
ZOR_WIRE_GROUP_RECORD(VobTestInner)

#define ZOR_ROWS_VobTestOuter(F, G)      \
    F(CharN<8>, outer_id, OuterId, 4)    \
    F(String, outer_text, OuterText, 12) \
    G(Group, VobTestInner, Inner, 16)    \
    F(I32, outer_tail, OuterTail, 20)
ZOR_WIRE_GROUP_RECORD(VobTestOuter)

#define ZOR_ROWS_VobTestFixture(F, G)         \
    F(I64, seq, Seq, 16)                      \
    F(String, note, Note, 24)                 \
    G(Group, VobTestOuter, Outer, 28)         \
    F(U32::PrintSigned, after, After, 32)     \
    F(String::Secret, password, Password, 36) \
    F(U8::AbsentAs<255>, flag, Flag, 40)
ZOR_WIRE_MESSAGE(VobTestFixture, 9900001, 8, 25, ZOR_ROWS_VobTestFixture)

// Same layout under another type, as two classes sharing one table do.
ZOR_WIRE_MESSAGE(VobTestFixtureTwin, 9900002, 0, 25, ZOR_ROWS_VobTestFixture)

// A flat group with a field after it; its records are those nested in VobTestOuter.
#define ZOR_ROWS_VobTestFlat(F, G)    \
    F(String, note, Note, 16)         \
    G(Group, VobTestInner, Inner, 20) \
    F(U16, tail, Tail, 24)
ZOR_WIRE_MESSAGE(VobTestFlat, 9900004, 8, 10, ZOR_ROWS_VobTestFlat)

#define ZOR_ROWS_VobTestCode(F, G) F(U32, func_code, FuncCode, 0)
ZOR_WIRE_ARRAY_RECORD(VobTestCode)

#define ZOR_ROWS_VobTestCust(F, G)   \
    F(CharN<16>, cust_id, CustId, 0) \
    G(Array, VobTestCode, Code, 16)
ZOR_WIRE_ARRAY_RECORD(VobTestCust)

#define ZOR_ROWS_VobTestArrayFixture(F, G) \
    F(U8, is_last_one, IsLastOne, 16)      \
    G(Array, VobTestCust, Cust, 17)
ZOR_WIRE_MESSAGE(VobTestArrayFixture, 9900003, 0, 5, ZOR_ROWS_VobTestArrayFixture)

#define ZOR_ROWS_VobTestLeft(F, G)         \
    F(U16, market_id, MarketId, 4)         \
    F(CharN<12>, account_id, AccountId, 6) \
    F(U8, left_only, LeftOnly, 18)
ZOR_WIRE_GROUP_RECORD_FILLED(VobTestLeft)

#define ZOR_ROWS_VobTestRight(F, G)        \
    F(CharN<12>, account_id, AccountId, 4) \
    F(String, right_note, RightNote, 16)   \
    F(U16, market_id, MarketId, 20)
ZOR_WIRE_GROUP_RECORD_FILLED(VobTestRight)

#define ZOR_ROWS_VobTestTwoGroups(F, G)     \
    F(CharN<12>, account_id, AccountId, 16) \
    G(Group, VobTestLeft, Left, 28)         \
    G(Group, VobTestRight, Right, 32)       \
    F(U16, market_id, MarketId, 36)
ZOR_WIRE_MESSAGE(VobTestTwoGroups, 9900005, 8, 22, ZOR_ROWS_VobTestTwoGroups)

}  // namespace zor::vob::wire_test
