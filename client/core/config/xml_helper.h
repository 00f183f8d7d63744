#pragma once

#include <optional>
#include <string>

#include <boost/property_tree/ptree.hpp>

namespace zor {
namespace api {

// One XML file read into a tree. Element names may begin with a digit, and element text is
// kept exactly as written (blanks and line ends included).
class XMLHelper {
public:
    // Loads the file at `path`, made absolute with "." and ".." resolved. False, with a warning
    // in the common log, when no regular file is there or it cannot be opened for reading. A
    // file that is not well-formed XML throws boost::property_tree::xml_parser_error.
    bool Init(const std::string& path);

    // The text of the element at the dot-separated `path` ("zovuv_ori.log_level"); nothing when
    // there is no such element, an empty text for an empty one.
    std::optional<std::string> Get(const std::string& path) const;

private:
    boost::property_tree::ptree tree_;
};

}  // namespace api
}  // namespace zor
