// The list-wide sweeps over every class of client/wire/transfers/.

#include "tests/client/wire/transfers/transfer_messages.h"
#include "tests/client/wire/list_sweeps.h"

namespace zor_test {
namespace transfer_list_test {

ZOR_WIRE_LIST_TESTS(TransferListTest, TransferWireMessages)

}  // namespace transfer_list_test
}  // namespace zor_test
