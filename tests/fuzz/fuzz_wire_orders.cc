// Fuzz part over the classes of client/wire/orders/.

#include "tests/client/wire/orders/order_messages.h"
#include "tests/fuzz/fuzz_wire_messages.h"

namespace zor_fuzz {

const FuzzPart kOrderPart = MakeFuzzPart<zor_test::OrderWireMessages>();

}  // namespace zor_fuzz
