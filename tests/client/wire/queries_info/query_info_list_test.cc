// The list-wide sweeps over every class of client/wire/queries_info/.

#include "tests/client/wire/queries_info/query_info_messages.h"
#include "tests/client/wire/list_sweeps.h"

namespace zor_test {
namespace {

ZOR_WIRE_LIST_TESTS(QueryInfoListTest, QueryInfoWireMessages)

}  // namespace
}  // namespace zor_test
