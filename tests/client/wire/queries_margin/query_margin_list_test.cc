// The list-wide sweeps over every class of client/wire/queries_margin/.

#include "tests/client/wire/queries_margin/query_margin_messages.h"
#include "tests/client/wire/list_sweeps.h"

namespace zor_test {
namespace query_margin_list_test {

ZOR_WIRE_LIST_TESTS(QueryMarginListTest, QueryMarginWireMessages)

}  // namespace query_margin_list_test
}  // namespace zor_test
