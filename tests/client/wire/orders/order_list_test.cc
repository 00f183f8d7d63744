// The list-wide sweeps over every class of client/wire/orders/.

#include "tests/client/wire/orders/order_messages.h"
#include "tests/client/wire/list_sweeps.h"

namespace zor_test {
namespace order_list_test {

ZOR_WIRE_LIST_TESTS(OrderListTest, OrderWireMessages)

}  // namespace order_list_test
}  // namespace zor_test
