#include "client/core/config/xml_helper.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "client/core/log/client_log.h"

namespace zor {
namespace api {

bool XMLHelper::Init(const std::string& path) {
    error_.clear();
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(path), ec);
    if (ec) full = fs::absolute(path);
    const std::string name = full.string();
    if (!fs::is_regular_file(full, ec)) {
        ZOR_LOG_WARN << "File " << name << " not exist.";
        return false;
    }
    ZOR_LOG_INFO << "Load file from " << name;
    // Read only: a configuration deployed read-only is still a configuration.
    std::ifstream in(name, std::ios::in | std::ios::binary);
    if (!in) {
        ZOR_LOG_WARN << "Load file " << name << " Failure. what: Open file Failure";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream stream(text);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_xml(stream, tree, 0);  // flags 0: text is not trimmed
    } catch (const boost::property_tree::xml_parser_error& e) {
        // The parser read a stream: its own text names no file, the line is what counts.
        error_ = e.message() + " at line " + std::to_string(e.line());
        return false;
    }
    tree_.swap(tree);
    // The parser takes a file without any element (empty, blanks, a declaration or comments
    // only); XML does not: a document is one element.
    if (RootElements().empty()) {
        tree_.clear();
        size_t last = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        if (text.empty() || text.back() != '\n') ++last;
        error_ = "no element: the document ends at line " + std::to_string(last);
        return false;
    }
    return true;
}

std::vector<std::string> XMLHelper::RootElements() const {
    std::vector<std::string> names;
    for (const auto& [name, child] : tree_) {
        if (name != "<xmlcomment>") names.push_back(name);
    }
    return names;
}

std::optional<std::string> XMLHelper::Get(const std::string& path) const {
    boost::optional<const boost::property_tree::ptree&> node = tree_.get_child_optional(path);
    if (!node) return std::nullopt;
    return node->data();
}

size_t XMLHelper::Count(const std::string& path) const {
    const size_t dot = path.rfind('.');
    const std::string parent = dot == std::string::npos ? "" : path.substr(0, dot);
    const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
    boost::optional<const boost::property_tree::ptree&> node =
        parent.empty() ? boost::optional<const boost::property_tree::ptree&>(tree_)
                       : tree_.get_child_optional(parent);
    return node ? node->count(name) : 0;
}

}  // namespace api
}  // namespace zor
