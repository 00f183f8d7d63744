// Fuzz part over the classes of client/wire/queries_cash/.

#include "tests/client/wire/queries_cash/query_cash_messages.h"
#include "tests/fuzz/fuzz_wire_messages.h"

namespace zor_fuzz {

const FuzzPart kQueryCashPart = MakeFuzzPart<zor_test::QueryCashWireMessages>();

}  // namespace zor_fuzz
