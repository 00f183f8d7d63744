// Fuzz part over the classes of client/wire/transfers/.

#include "tests/client/wire/transfers/transfer_messages.h"
#include "tests/fuzz/fuzz_wire_messages.h"

namespace zor_fuzz {

const FuzzPart kTransferPart = MakeFuzzPart<zor_test::TransferWireMessages>();

}  // namespace zor_fuzz
