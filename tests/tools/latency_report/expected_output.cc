/*
 * Assembles the stdout text that tests compare against. ConfigReport joins Banner and TableText,
 * and Header supplies a first row for the table. Rows are rendered by the tool's own Table class,
 * so a change in its layout moves the expected text along with the real output.
 */
#include "tests/tools/latency_report/expected_output.h"

#include "tools/latency_report/table.h"

namespace lr_test {

std::string Banner(const std::vector<std::string>& points) {
    std::string line(57, '=');
    std::string names;
    // The separator is added only once names has text: A1 and A2 give "A1, A2".
    for (const std::string& p : points) names += (names.empty() ? "" : ", ") + p;
    return line + "\nvalid timepoints: \n    " + names + "\n" + line + "\n";
}

std::string Prompt() {
    return "\nindicator calculate rule format: \n"
           "   \" indicator_name = timepoint_name_1 - timepoint_name_2 , ... \"\n\n"
           "please input the indicator calculate rules:  ";
}

Row Header(bool us, const std::vector<std::string>& percent_labels) {
    Row row{us ? "Indicators (us)" : "Indicators (ns)", "avg", "min"};
    if (percent_labels.empty()) {
        row.insert(row.end(), {"50%", "90%", "95%", "99%"});
    } else {
        row.insert(row.end(), percent_labels.begin(), percent_labels.end());
    }
    // Custom labels change only the middle of the row: {"75%"} gives avg, min, 75%, max, count.
    row.insert(row.end(), {"max", "count"});
    return row;
}

std::string TableText(const std::vector<Row>& rows, const std::vector<std::string>& left_out) {
    latency_report::Table table;
    for (const Row& r : rows) table.AddRow(r);
    std::string text = table.Render(false) + "\n";
    for (const std::string& line : left_out) text += line + "\n";
    // The closing empty line is there even when left_out is empty.
    return text + "\n";
}

std::string ConfigReport(const std::vector<std::string>& points, const std::vector<Row>& rows,
                         const std::vector<std::string>& left_out) {
    return Banner(points) + "\n" + TableText(rows, left_out);
}

}  // namespace lr_test
