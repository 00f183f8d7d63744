// The list-wide sweeps over every class of client/wire/queries_margin/.

#include "tests/client/wire/queries_margin/query_margin_messages.h"
#include "tests/client/wire/list_sweeps.h"

namespace zor_test {
namespace {

ZOR_WIRE_LIST_TESTS(QueryMarginListTest, QueryMarginWireMessages)

}  // namespace
}  // namespace zor_test
