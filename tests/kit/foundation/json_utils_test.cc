/*
 * Checks a JSON comparison that prints its differences to stdout and its parse errors to stderr,
 * and the conversion of a Boost property tree to text. The comparison tests capture these streams
 * around the calls and match the reports to the letter, so a change in wording or order shows up
 * here. The last test covers compact and indented output and a tree that JSON cannot express.
 */
#include "kit/foundation/json_utils.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>

#include "tests/support/capture.h"

namespace tuk_impl {
namespace json_utils_test {

TEST(JsonUtils, CompareTwoJsonReports) {
    struct Case {
        const char* what;
        std::string a, b;
        bool equal;
        std::string report;
    };
    // Nested reports run from the inside out: the values 1 and 2 come first, then their key x,
    // then the enclosing key a. Arrays are matched regardless of order and equal elements drop
    // out, so [1,2] against [3,1] pairs off the 1 and reports 2 and 3. When only one side has
    // elements left, as with [1] against [2,1], the report lists that remainder.
    const std::vector<Case> cases = {
        {"array order ignored", "[1,2,3]", "[3,2,1]", true, ""},
        {"nested array order ignored", "{\"k\":[[1,2],[3]]}", "{\"k\":[[3],[2,1]]}", true, ""},
        {"scalar types", "1", "\"1\"", false,
         "two json value are different\n"
         "type_name_1: number json_value_1: 1\n"
         "type_name_2: string json_value_2: \"1\"\n"},
        {"object keys", "{\"a\":1}", "{\"b\":1}", false,
         "two json key are different\n"
         "json_key_1: a json_value_1: 1\n"
         "json_key_2: b json_value_2: 1\n"},
        {"nested member value", "{\"a\":{\"x\":1}}", "{\"a\":{\"x\":2}}", false,
         "two json value are different\n"
         "type_name_1: number json_value_1: 1\n"
         "type_name_2: number json_value_2: 2\n"
         "two json element value are different\n"
         "json_key_1: x json_value_1: 1\n"
         "json_key_2: x json_value_2: 2\n"
         "two json element value are different\n"
         "json_key_1: a json_value_1: {\"x\":1}\n"
         "json_key_2: a json_value_2: {\"x\":2}\n"},
        {"second object longer", "{\"a\":1}", "{\"a\":1,\"b\":[2]}", false,
         "two json element value are different, json_value_2 has more elements: \n"
         "b [2]\n"},
        {"first object longer", "{\"a\":1,\"b\":2}", "{\"a\":1}", false,
         "two json element value are different, json_value_1 has more elements: b 2\n"},
        {"array values", "[1,2]", "[3,1]", false,
         "two array element value are different\n"
         " type_name_1: number array_1_iter value: 2\n"
         " type_name_2: number array_2_iter value: 3\n"},
        {"array element types", "[1]", "[\"1\"]", false,
         "two array element type name are different\n"
         " type_name_1: number array_1_iter value: 1\n"
         " type_name_2: string array_2_iter value: \"1\"\n"},
        {"array of objects", "[{\"a\":1}]", "[{\"a\":2}]", false,
         "two json value are different\n"
         "type_name_1: number json_value_1: 1\n"
         "type_name_2: number json_value_2: 2\n"
         "two json element value are different\n"
         "json_key_1: a json_value_1: 1\n"
         "json_key_2: a json_value_2: 2\n"
         "two array element value(object or array) are different\n"
         " type_name_1: object array_1_iter value: {\"a\":1}\n"
         " type_name_2: object array_2_iter value: {\"a\":2}\n"},
        {"second array longer", "[1]", "[2,1]", false,
         "two array element value are different, array_2 has more elements\n2\n"},
        {"first array longer", "[1,{\"z\":null}]", "[1]", false,
         "two array element value are different, array_1 has more elements: {\"z\":null}\n"},
    };
    for (const auto& c : cases) {
        zor_test::StdoutCapture out;
        bool equal = CompareTwoJson(c.a, c.b);
        // Taken before the expectations, since gtest prints its failures to stdout as well and
        // they must not mix with the report.
        std::string report = out.Finish();
        EXPECT_EQ(equal, c.equal) << c.what;
        EXPECT_EQ(report, c.report) << c.what;
    }
}

TEST(JsonUtils, CompareTwoJsonOverloadsAndParseErrors) {
    const nlohmann::json a = nlohmann::json::parse("{\"v\":[1,2]}");
    const nlohmann::json b = nlohmann::json::parse("{\"v\":[2,1]}");
    EXPECT_TRUE(CompareTwoJson(a, b));
    // The string has to be parsed as JSON text. Converted to a JSON string value instead, it could
    // not equal the object in a.
    EXPECT_TRUE(CompareTwoJson(std::string("{\"v\":[2,1]}"), a));

    zor_test::StdoutCapture out;
    zor_test::StderrCapture err;
    // One unfinished object and one array with a trailing comma: each call returns false and
    // writes one message to stderr, with no difference report on stdout.
    EXPECT_FALSE(CompareTwoJson(std::string("{"), std::string("{}")));
    EXPECT_FALSE(CompareTwoJson(std::string("[1,]"), a));
    std::string errors = err.Finish();
    EXPECT_EQ(out.Finish(), "");
    const std::string head = "catch exception in function CompareTwoJson(), what <";
    // Searching backwards from position 0 makes this a prefix test. It is an ASSERT because the
    // substr call below needs at least two characters.
    ASSERT_EQ(errors.rfind(head, 0), 0u) << errors;
    // The end of the first message followed directly by a second head shows that both failures
    // were reported, one after the other.
    EXPECT_NE(errors.find(">\n" + head), std::string::npos) << errors;
    EXPECT_EQ(errors.substr(errors.size() - 2), ">\n");
}

TEST(JsonUtils, PtreeToString) {
    boost::property_tree::ptree tree;
    // A property tree keeps its values as text, so the number 1 comes out quoted.
    tree.put("a", 1);
    // add_child returns the inserted node, and a child with an empty key is written as an array
    // element, which turns b into ["x"].
    tree.add_child("b", boost::property_tree::ptree())
        .push_back({"", boost::property_tree::ptree("x")});
    EXPECT_EQ(PtreeToString(tree, false), "{\"a\":\"1\",\"b\":[\"x\"]}\n");
    EXPECT_EQ(PtreeToString(tree, true),
              "{\n    \"a\": \"1\",\n    \"b\": [\n        \"x\"\n    ]\n}\n");

    // The children stay in place, so the root now has both text and members, and the writer's
    // exception must reach the caller.
    tree.put_value("root text");  // not representable in JSON
    EXPECT_THROW(PtreeToString(tree, false), boost::property_tree::json_parser_error);
}

}  // namespace json_utils_test
}  // namespace tuk_impl
