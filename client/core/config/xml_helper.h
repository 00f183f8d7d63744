#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

namespace zor {
namespace api {

// One XML file read into a tree. Element names may begin with a digit, and element text is
// kept exactly as written (blanks and line ends included).
class XMLHelper {
public:
    // Loads the file at `path`, made absolute with "." and ".." resolved. False, with a warning
    // in the common log, when no regular file is there or it cannot be opened for reading. False
    // too for a file that is not well-formed XML, one without any element (an empty file) among
    // them: error() then says why and on which line.
    bool Init(const std::string& path);

    // Why the last Init could not parse the file ("" when it could, or found no file).
    const std::string& error() const { return error_; }
    // The top-level elements of the loaded file, comments left out.
    std::vector<std::string> RootElements() const;

    // The text of the element at the dot-separated `path` ("zovuv_ori.log_level"); nothing when
    // there is no such element, an empty text for an empty one.
    std::optional<std::string> Get(const std::string& path) const;
    // How many elements the dot-separated `path` names: Get takes the first of them.
    size_t Count(const std::string& path) const;

private:
    boost::property_tree::ptree tree_;
    std::string error_;
};

}  // namespace api
}  // namespace zor
