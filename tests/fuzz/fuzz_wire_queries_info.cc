// Fuzz part over the classes of client/wire/queries_info/.

#include "tests/client/wire/queries_info/query_info_messages.h"
#include "tests/fuzz/fuzz_wire_messages.h"

namespace zor_fuzz {

const FuzzPart kQueryInfoPart = MakeFuzzPart<zor_test::QueryInfoWireMessages>();

}  // namespace zor_fuzz
