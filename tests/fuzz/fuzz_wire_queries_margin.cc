// Fuzz part over the classes of client/wire/queries_margin/.

#include "tests/client/wire/queries_margin/query_margin_messages.h"
#include "tests/fuzz/fuzz_wire_messages.h"

namespace zor_fuzz {

const FuzzPart kQueryMarginPart = MakeFuzzPart<zor_test::QueryMarginWireMessages>();

}  // namespace zor_fuzz
