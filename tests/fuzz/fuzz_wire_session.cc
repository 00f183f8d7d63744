// Fuzz part over the session and push classes and the test-only shapes.

#include "tests/client/wire/all_messages.h"
#include "tests/fuzz/fuzz_wire_messages.h"

namespace zor_fuzz {

const FuzzPart kSessionPart = MakeFuzzPart<zor_test::SessionWireMessages>();

}  // namespace zor_fuzz
