// The list-wide sweeps over every class of client/wire/queries_cash/.

#include "tests/client/wire/queries_cash/query_cash_messages.h"
#include "tests/client/wire/list_sweeps.h"

namespace zor_test {
namespace query_cash_list_test {

ZOR_WIRE_LIST_TESTS(QueryCashListTest, QueryCashWireMessages)

}  // namespace query_cash_list_test
}  // namespace zor_test
