/*
 * Names message types through the journal's row table, and tallies a list so each distinct type is
 * named once.
 */
#include "tests/gateway_sim/type_names.h"

#include <map>

#include "client/instrumentation/journal_rows.h"

namespace zor_test::gateway_sim {

std::string MessageTypeName(uint32_t msg_type) {
    // Decided before the lookup, so 0 never depends on the table.
    if (msg_type == 0) return "Heartbeat";
    const zor::zovuv_ori::journal::ExternalRow* row =
        zor::zovuv_ori::journal::FindExternalRow(msg_type);
    if (row == nullptr) return "type " + std::to_string(msg_type);
    return row->name;
}

std::string CountByName(const std::vector<uint32_t>& types) {
    // Sorted keys make the text independent of arrival order: {5, 0, 5} gives "Heartbeat x1", then
    // type 5 with x2.
    std::map<uint32_t, size_t> counts;
    for (uint32_t type : types) ++counts[type];
    std::string out;
    for (const auto& [type, n] : counts) {
        if (!out.empty()) out += ", ";
        out += MessageTypeName(type) + " x" + std::to_string(n);
    }
    return out;
}

}  // namespace zor_test::gateway_sim
