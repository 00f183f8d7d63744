// The list-wide sweeps over every class of client/wire/queries_info/.

#include "tests/client/wire/queries_info/query_info_messages.h"
#include "tests/client/wire/list_sweeps.h"

namespace zor_test {
namespace query_info_list_test {

ZOR_WIRE_LIST_TESTS(QueryInfoListTest, QueryInfoWireMessages)

}  // namespace query_info_list_test
}  // namespace zor_test
