#pragma once

#include <string>

#include <boost/property_tree/ptree.hpp>
#include <nlohmann/json.hpp>

namespace tuk_impl {

// The tree through the property tree's JSON writer (which refuses trees JSON cannot hold
// and ends the text with a line end).
std::string PtreeToString(const boost::property_tree::ptree& tree, bool pretty);

// Equal up to the order of array elements. At the first difference a report goes to
// standard output and the result is false; parse and other errors go to standard error.
bool CompareTwoJson(const nlohmann::json& a, const nlohmann::json& b);
bool CompareTwoJson(const std::string& a, const std::string& b);
bool CompareTwoJson(const std::string& a, const nlohmann::json& b);

}  // namespace tuk_impl
