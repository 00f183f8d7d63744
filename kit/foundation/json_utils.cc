/*
 * Compares two JSON values while ignoring the order of array elements, and writes a property tree
 * out as JSON text. The CompareTwoJson overloads parse text where needed and call CompareValues,
 * which recurses through CompareObjects and CompareArrays. The walk stops at the first difference,
 * and each enclosing object or array adds its own lines on the way out, so the innermost mismatch
 * is printed first. Exceptions raised while comparing end in the overloads and come back as false.
 */
#include "kit/foundation/json_utils.h"

#include <algorithm>
#include <iostream>
#include <sstream>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/property_tree/json_parser.hpp>

namespace tuk_impl {

namespace {

using json = nlohmann::json;

// Call it only inside a catch block: it describes the exception being handled, also one not
// derived from std::exception.
void ReportCaught() {
    std::cerr << "catch exception in function CompareTwoJson(), what <"
              << boost::current_exception_diagnostic_information() << ">" << std::endl;
}

// dump() throws on strings that are not valid UTF-8; CompareTwoJson catches that and returns
// false.
void PrintKeyLines(const std::string& key1, const json& value1, const std::string& key2,
                   const json& value2) {
    std::cout << "json_key_1: " << key1 << " json_value_1: " << value1.dump() << "\n"
              << "json_key_2: " << key2 << " json_value_2: " << value2.dump() << std::endl;
}

bool CompareValues(const json& a, const json& b);

// nlohmann::json keeps object keys sorted, so one parallel walk is enough and the key order of the
// source text has no effect. A key present on one side only shows up as a key mismatch, or as a
// leftover when it sorts last: {"a":1} against {"a":1,"b":2} leaves "b".
bool CompareObjects(const json& a, const json& b) {
    auto ia = a.begin();
    auto ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
        if (ia.key() != ib.key()) {
            std::cout << "two json key are different" << std::endl;
            PrintKeyLines(ia.key(), ia.value(), ib.key(), ib.value());
            return false;
        }
        if (!CompareValues(ia.value(), ib.value())) {
            std::cout << "two json element value are different" << std::endl;
            PrintKeyLines(ia.key(), ia.value(), ib.key(), ib.value());
            return false;
        }
    }
    if (ia == a.end() && ib == b.end()) return true;
    if (ia == a.end()) {
        std::cout << "two json element value are different, json_value_2 has more elements: "
                  << std::endl
                  << ib.key() << " " << ib.value().dump() << std::endl;
    } else {
        std::cout << "two json element value are different, json_value_1 has more elements: "
                  << ia.key() << " " << ia.value().dump() << std::endl;
    }
    return false;
}

bool CompareArrays(const json& a, const json& b) {
    // Sorting copies leaves the caller's arrays alone; [2,1] and [1,2] both become [1,2] and
    // match.
    std::vector<json> sa(a.begin(), a.end());
    std::vector<json> sb(b.begin(), b.end());
    std::sort(sa.begin(), sa.end());
    std::sort(sb.begin(), sb.end());
    if (sa == sb) return true;
    auto ia = sa.begin();
    auto ib = sb.begin();
    for (; ia != sa.end() && ib != sb.end(); ++ia, ++ib) {
        if (*ia == *ib) continue;
        // type_name() is "number" for integers and floats alike, so 1 against 1.5 is reported as a
        // value difference.
        const std::string type1 = ia->type_name();
        const std::string type2 = ib->type_name();
        if (type1 != type2) {
            std::cout << "two array element type name are different" << std::endl;
        } else if (!ia->is_object() && !ia->is_array()) {
            std::cout << "two array element value are different" << std::endl;
        } else {
            // Elements unequal by == may differ only in the order of a nested array, as [1,2] and
            // [2,1] do, so containers get a second, recursive comparison.
            if (CompareValues(*ia, *ib)) continue;
            std::cout << "two array element value(object or array) are different" << std::endl;
        }
        std::cout << " type_name_1: " << type1 << " array_1_iter value: " << ia->dump() << "\n"
                  << " type_name_2: " << type2 << " array_2_iter value: " << ib->dump()
                  << std::endl;
        return false;
    }
    if (ia == sa.end() && ib == sb.end()) return true;
    if (ia == sa.end()) {
        std::cout << "two array element value are different, array_2 has more elements" << std::endl
                  << ib->dump() << std::endl;
    } else {
        std::cout << "two array element value are different, array_1 has more elements: "
                  << ia->dump() << std::endl;
    }
    return false;
}

bool CompareValues(const json& a, const json& b) {
    if (a == b) return true;
    if (a.is_array() && b.is_array()) return CompareArrays(a, b);
    if (a.is_object() && b.is_object()) return CompareObjects(a, b);
    std::cout << "two json value are different" << std::endl
              << "type_name_1: " << a.type_name() << " json_value_1: " << a.dump() << "\n"
              << "type_name_2: " << b.type_name() << " json_value_2: " << b.dump() << std::endl;
    return false;
}

}  // namespace

// A property tree holds its values as text, so a 5 is written in quotes. Exceptions of the writer
// pass on to the caller.
std::string PtreeToString(const boost::property_tree::ptree& tree, bool pretty) {
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, pretty);
    return out.str();
}

bool CompareTwoJson(const nlohmann::json& a, const nlohmann::json& b) {
    try {
        return CompareValues(a, b);
    } catch (...) {
        ReportCaught();
        return false;
    }
}

// False also stands for text that does not parse; the message on standard error tells this from a
// real difference.
bool CompareTwoJson(const std::string& a, const std::string& b) {
    try {
        return CompareValues(json::parse(a), json::parse(b));
    } catch (...) {
        ReportCaught();
        return false;
    }
}

bool CompareTwoJson(const std::string& a, const nlohmann::json& b) {
    try {
        return CompareValues(json::parse(a), b);
    } catch (...) {
        ReportCaught();
        return false;
    }
}

}  // namespace tuk_impl
