/*
 * Keeps configuration as text in a boost property tree and converts it to typed values on access.
 * Setters turn a value into text or a subtree and pass it to PutText or PutChild, which walk a
 * '.'-separated path and append missing nodes. Getters walk the same path with Find and parse the
 * text they reach; those without a default throw on a missing node or bad text. A Property owns
 * one heap-allocated root container, so copies of a bag are deep and share nothing.
 */
#include "kit/foundation/property.h"

#include <istream>
#include <locale>
#include <memory>
#include <sstream>

#include <boost/optional.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/stream_translator.hpp>

namespace tuk {

namespace {

using ptree = boost::property_tree::ptree;

// Text forms go through the stream translator, so they follow the global stream locale:
// bool as true/false, floating types with max_digits10 digits.
template <class T>
std::string ToText(const T& value) {
    ptree node;
    node.put_value(value);
    return node.data();
}

// Yields none unless the whole text converts: trailing whitespace is skipped and the end must
// follow, so "12 " reads as 12 while "12abc" fails.
template <class T>
boost::optional<T> FromText(const std::string& text) {
    return boost::property_tree::stream_translator<char, std::char_traits<char>,
                                                   std::allocator<char>, T>()
        .get_value(text);
}

// Takes the text as it is and cannot fail. Stream extraction would stop at the first space, so "a
// b" would count as unconverted.
template <>
boost::optional<std::string> FromText<std::string>(const std::string& text) {
    return text;
}

template <>
boost::optional<Pointer> FromText<Pointer>(const std::string& text) {
    boost::optional<uint64_t> address = FromText<uint64_t>(text);
    if (!address) return boost::none;
    return Pointer::FromAddress(*address);
}

// The result holds at least one name, which callers rely on when they take back(). Empty names are
// kept: "a..b" gives "a", "", "b", and an empty key gives one empty name.
std::vector<std::string> SplitPath(const std::string& key) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type dot = key.find('.', start);
        if (dot == std::string::npos) {
            names.push_back(key.substr(start));
            return names;
        }
        names.push_back(key.substr(start, dot - start));
        start = dot + 1;
    }
}

// Lookup by name is by child order, not by the tree's name index, so the first child added
// (or inserted) in sequence wins among repeated names.
const ptree* FirstChild(const ptree& node, const std::string& name) {
    for (const auto& child : node) {
        if (child.first == name) return &child.second;
    }
    return nullptr;
}

ptree* FirstChild(ptree& node, const std::string& name) {
    for (auto& child : node) {
        if (child.first == name) return &child.second;
    }
    return nullptr;
}

// Walks all names but the last, appending missing ones; returns the parent of the last.
ptree& ForceParent(ptree& root, const std::vector<std::string>& names) {
    ptree* node = &root;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        ptree* next = FirstChild(*node, names[i]);
        // The pointer must go to the child stored in the tree, which push_back's iterator gives,
        // or the next level would hang on a temporary.
        if (!next) next = &node->push_back(ptree::value_type(names[i], ptree()))->second;
        node = next;
    }
    return *node;
}

// Each element becomes an unnamed child, the form the JSON reader and writer use for arrays. An
// empty vector gives a node with neither children nor text, which is written as an empty string,
// not as [].
template <class T>
ptree ListNode(const std::vector<T>& values) {
    ptree list;
    for (const T& v : values) list.push_back(ptree::value_type(std::string(), ptree(ToText(v))));
    return list;
}

ptree ListNode(const std::vector<std::string>& values) {
    ptree list;
    for (const auto& v : values) list.push_back(ptree::value_type(std::string(), ptree(v)));
    return list;
}

ptree ListNode(const std::vector<Pointer>& values) {
    ptree list;
    for (const auto& v : values) {
        list.push_back(ptree::value_type(std::string(), ptree(ToText(v.address()))));
    }
    return list;
}

const ptree& Tree(const Property& p) { return Property::GetPtree(p); }

}  // namespace

// ---- PropertyContainer ----

PropertyContainer::PropertyContainer(const std::string& json) {
    // An empty string means an empty bag; the parser would reject it.
    if (json.empty()) return;
    std::istringstream in(json);
    try {
        boost::property_tree::read_json(in, static_cast<ptree&>(*this));
    } catch (const boost::property_tree::json_parser_error&) {
        throw Property::InvalidJsonString(json);
    }
}

// Gives up with null at the first missing name. SplitPath returns at least one name, so the root
// itself is never the result, even for an empty key.
const PropertyContainer::ptree* PropertyContainer::Find(const std::string& key) const {
    const ptree* node = this;
    for (const auto& name : SplitPath(key)) {
        node = FirstChild(*node, name);
        if (!node) return nullptr;
    }
    return node;
}

PropertyContainer::ptree* PropertyContainer::Find(const std::string& key) {
    return const_cast<ptree*>(static_cast<const PropertyContainer*>(this)->Find(key));
}

// An existing node keeps its place among its siblings while its text and children are both
// replaced; later siblings of the same name are left alone.
void PropertyContainer::PutChild(const std::string& key, const ptree& subtree) {
    std::vector<std::string> names = SplitPath(key);
    ptree& parent = ForceParent(*this, names);
    if (ptree* node = FirstChild(parent, names.back())) {
        *node = subtree;  // copy-then-swap: safe when subtree lies inside node
    } else {
        parent.push_back(ptree::value_type(names.back(), subtree));
    }
}

void PropertyContainer::PutText(const std::string& key, const std::string& text) {
    std::vector<std::string> names = SplitPath(key);
    ptree& parent = ForceParent(*this, names);
    if (ptree* node = FirstChild(parent, names.back())) {
        node->data() = text;
    } else {
        parent.push_back(ptree::value_type(names.back(), ptree(text)));
    }
}

void PropertyContainer::SetValue(const std::string& key, const std::vector<bool>& values) {
    PutChild(key, ListNode(values));
}

void PropertyContainer::SetValue(const std::string& key, const std::vector<Pointer>& values) {
    PutChild(key, ListNode(values));
}

// Reads the text of the direct children and ignores their names and the node's own text. An object
// {"a":1,"b":2} thus reads as 1, 2, and a plain scalar gives an empty vector, not an error.
template <class T>
std::vector<T> PropertyContainer::GetVectorValue(const std::string& key) const {
    const ptree* node = Find(key);
    if (!node) throw Property::InvalidKey(key);
    std::vector<T> out;
    out.reserve(node->size());
    for (const auto& child : *node) {
        boost::optional<T> v = FromText<T>(child.second.data());
        if (!v) throw Property::InvalidValue(child.second.data());
        out.push_back(*v);
    }
    return out;
}

// The template body is visible only here, so other source files link against these instantiations.
// A further element type needs its own line.
template std::vector<bool> PropertyContainer::GetVectorValue<bool>(const std::string&) const;
template std::vector<int> PropertyContainer::GetVectorValue<int>(const std::string&) const;
template std::vector<std::string> PropertyContainer::GetVectorValue<std::string>(
    const std::string&) const;

Pointer PropertyContainer::GetPointerValue(const std::string& key) const {
    const ptree* node = Find(key);
    if (!node) throw Property::InvalidKey(key);
    boost::optional<Pointer> v = FromText<Pointer>(node->data());
    if (!v) throw Property::InvalidValue(node->data());
    return *v;
}

std::vector<Pointer> PropertyContainer::GetPointerVectorValue(const std::string& key) const {
    return GetVectorValue<Pointer>(key);
}

std::vector<Property> PropertyContainer::GetPropertyVectorValue(const std::string& key) const {
    const ptree* node = Find(key);
    if (!node) throw Property::InvalidKey(key);
    std::vector<Property> out;
    // Property declares no move operations, so std::move below still copies the tree. Reserving
    // keeps the vector from copying those trees again as it grows.
    out.reserve(node->size());
    for (const auto& child : *node) {
        Property p;
        Property::SetPtree(&p, child.second);
        out.push_back(std::move(p));
    }
    return out;
}

std::string PropertyContainer::Dump(bool pretty) const {
    // The writer's level-0 step, not write_json: no validity check of data beside children,
    // and no line end after the text.
    std::ostringstream out;
    // At level 0 the writer emits an object and leaves out the root's own text. Values are stored
    // as text, so they come out quoted: a bag with "a" set to 5 dumps compactly as {"a":"5"}, an
    // empty one as {}.
    boost::property_tree::json_parser::write_json_helper(out, static_cast<const ptree&>(*this), 0,
                                                         pretty);
    return out.str();
}

// ---- Property ----

Property::Property() : container_(new PropertyContainer()) {}

Property::Property(const std::string& json) : container_(new PropertyContainer(json)) {}

Property::Property(std::istream& in) : container_(nullptr) {
    // Owns the container until parsing succeeds, because the destructor does not run for an object
    // whose constructor throws.
    auto container = std::make_unique<PropertyContainer>();
    // Taken before the parser consumes input. A stream that cannot report its position gives -1,
    // and the error text then starts where the parser stopped.
    std::istream::pos_type start = in.tellg();
    try {
        boost::property_tree::read_json(in, static_cast<ptree&>(*container));
    } catch (const boost::property_tree::json_parser_error&) {
        // Report what the stream held from the entry point on, without whitespace.
        in.clear();
        if (start != std::istream::pos_type(-1)) in.seekg(start);
        std::string rest;
        const std::locale loc = in.getloc();
        for (char c; in.get(c);) {
            if (!std::isspace(c, loc)) rest.push_back(c);
        }
        throw InvalidJsonString(rest);
    }
    container_ = container.release();
}

Property::Property(const Property& other) : container_(new PropertyContainer(*other.container_)) {}

Property& Property::operator=(const Property& other) {
    if (this != &other) {
        // The new tree is built before the old one is given up, so a copy that throws leaves this
        // bag unchanged. After the swap fresh points at the old tree, and delete frees that one.
        auto* fresh = new PropertyContainer(*other.container_);
        std::swap(container_, fresh);
        delete fresh;
    }
    return *this;
}

Property::~Property() { delete container_; }

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// standard conversion and std::string needs a user-defined one. A null pointer leaves an existing
// node as it was.
void Property::SetValue(const std::string& key, const char* value) {
    if (!value) return;  // no text to store
    container_->PutText(key, value);
}
void Property::SetValue(const std::string& key, const std::string& value) {
    container_->PutText(key, value);
}
void Property::SetValue(const std::string& key, short value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, unsigned short value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, int value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, unsigned int value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, long value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, unsigned long value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, long long value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, unsigned long long value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, bool value) {
    container_->PutText(key, ToText(value));
}
// The digits suffice to restore the same float: 0.1f is stored as 0.100000001.
void Property::SetValue(const std::string& key, float value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, double value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, long double value) {
    container_->PutText(key, ToText(value));
}
void Property::SetValue(const std::string& key, const Pointer& value) {
    container_->PutText(key, ToText(value.address()));
}
// A null void* is stored as address 0, whereas a literal nullptr picks the no-op overload in the
// header.
void Property::SetValue(const std::string& key, void* value) { SetValue(key, Pointer(value)); }

void Property::SetValue(const std::string& key, const Property& value) {
    container_->PutChild(key, *value.container_);
}
void Property::SetValue(const std::string& key, const std::vector<std::string>& values) {
    container_->PutChild(key, ListNode(values));
}
void Property::SetValue(const std::string& key, const std::vector<int>& values) {
    container_->PutChild(key, ListNode(values));
}
void Property::SetValue(const std::string& key, const std::vector<bool>& values) {
    container_->SetValue(key, values);
}
void Property::SetValue(const std::string& key, const std::vector<Pointer>& values) {
    container_->SetValue(key, values);
}
void Property::SetValue(const std::string& key, const std::vector<Property>& values) {
    ptree list;
    for (const auto& v : values) list.push_back(ptree::value_type(std::string(), Tree(v)));
    container_->PutChild(key, list);
}

namespace {

// InvalidKey carries the path, InvalidValue the offending text. A node with children but no text
// throws InvalidValue for a number, yet reads as an empty std::string.
template <class T>
T GetConverted(const PropertyContainer& c, const std::string& key) {
    const ptree* node = c.Find(key);
    if (!node) throw Property::InvalidKey(key);
    boost::optional<T> v = FromText<T>(node->data());
    if (!v) throw Property::InvalidValue(node->data());
    return *v;
}

// Same lookup and conversion as GetConverted, but both failures yield d: with text "abc" and a
// default of 7, an int read returns 7.
template <class T>
T GetOr(const PropertyContainer& c, const std::string& key, const T& d) {
    const ptree* node = c.Find(key);
    if (!node) return d;
    boost::optional<T> v = FromText<T>(node->data());
    return v ? *v : d;
}

}  // namespace

std::string Property::GetStringValue(const std::string& key) const {
    return GetConverted<std::string>(*container_, key);
}
int Property::GetIntValue(const std::string& key) const {
    return GetConverted<int>(*container_, key);
}
// The translator tries 0 or 1 first and then the words, so "1" and "true" both read as true, while
// "2" throws InvalidValue.
bool Property::GetBoolValue(const std::string& key) const {
    return GetConverted<bool>(*container_, key);
}
Pointer Property::GetPointerValue(const std::string& key) const {
    return container_->GetPointerValue(key);
}
Property Property::GetPropertyValue(const std::string& key) const {
    const ptree* node = container_->Find(key);
    if (!node) throw InvalidKey(key);
    Property out;
    static_cast<ptree&>(*out.container_) = *node;
    return out;
}
std::vector<std::string> Property::GetStringVectorValue(const std::string& key) const {
    return container_->GetVectorValue<std::string>(key);
}
std::vector<int> Property::GetIntVectorValue(const std::string& key) const {
    return container_->GetVectorValue<int>(key);
}
std::vector<bool> Property::GetBoolVectorValue(const std::string& key) const {
    return container_->GetVectorValue<bool>(key);
}
std::vector<Pointer> Property::GetPointerVectorValue(const std::string& key) const {
    return container_->GetPointerVectorValue(key);
}
std::vector<Property> Property::GetPropertyVectorValue(const std::string& key) const {
    return container_->GetPropertyVectorValue(key);
}

// The explicit std::string keeps T from being deduced as const char*. A null default is replaced
// first, as a std::string must not be built from a null pointer.
std::string Property::GetValue(const std::string& key, const char* d) const {
    return GetOr<std::string>(*container_, key, d ? d : "");
}
std::string Property::GetValue(const std::string& key, const std::string& d) const {
    return GetOr(*container_, key, d);
}
short Property::GetValue(const std::string& key, short d) const {
    return GetOr(*container_, key, d);
}
unsigned short Property::GetValue(const std::string& key, unsigned short d) const {
    return GetOr(*container_, key, d);
}
int Property::GetValue(const std::string& key, int d) const { return GetOr(*container_, key, d); }
unsigned int Property::GetValue(const std::string& key, unsigned int d) const {
    return GetOr(*container_, key, d);
}
long Property::GetValue(const std::string& key, long d) const { return GetOr(*container_, key, d); }
unsigned long Property::GetValue(const std::string& key, unsigned long d) const {
    return GetOr(*container_, key, d);
}
long long Property::GetValue(const std::string& key, long long d) const {
    return GetOr(*container_, key, d);
}
unsigned long long Property::GetValue(const std::string& key, unsigned long long d) const {
    return GetOr(*container_, key, d);
}
bool Property::GetValue(const std::string& key, bool d) const { return GetOr(*container_, key, d); }
float Property::GetValue(const std::string& key, float d) const {
    return GetOr(*container_, key, d);
}
double Property::GetValue(const std::string& key, double d) const {
    return GetOr(*container_, key, d);
}
long double Property::GetValue(const std::string& key, long double d) const {
    return GetOr(*container_, key, d);
}
Pointer Property::GetValue(const std::string& key, const Pointer& d) const {
    return GetOr(*container_, key, d);
}
// Any existing node converts to a Property, a scalar one included, so the default serves missing
// paths alone.
Property Property::GetValue(const std::string& key, const Property& d) const {
    if (!container_->Find(key)) return d;
    return GetPropertyValue(key);
}

namespace {

// Whole default on any failure, never a partial vector.
template <class T, class Fn>
std::vector<T> VectorOr(Fn&& get, const std::vector<T>& d) {
    // The getters report failure by throwing, so the default is chosen in the handlers. Other
    // exceptions, such as std::bad_alloc, pass through.
    try {
        return get();
    } catch (const Property::InvalidKey&) {
        return d;
    } catch (const Property::InvalidValue&) {
        return d;
    }
}

}  // namespace

// A node without children counts as a valid empty list, so the result is then empty, not d.
std::vector<std::string> Property::GetValue(const std::string& key,
                                            const std::vector<std::string>& d) const {
    return VectorOr([&] { return GetStringVectorValue(key); }, d);
}
std::vector<int> Property::GetValue(const std::string& key, const std::vector<int>& d) const {
    return VectorOr([&] { return GetIntVectorValue(key); }, d);
}
std::vector<bool> Property::GetValue(const std::string& key, const std::vector<bool>& d) const {
    return VectorOr([&] { return GetBoolVectorValue(key); }, d);
}
std::vector<Pointer> Property::GetValue(const std::string& key,
                                        const std::vector<Pointer>& d) const {
    return VectorOr([&] { return GetPointerVectorValue(key); }, d);
}
std::vector<Property> Property::GetValue(const std::string& key,
                                         const std::vector<Property>& d) const {
    return VectorOr([&] { return GetPropertyVectorValue(key); }, d);
}

// Looks at direct children of the root by whole name, without splitting at dots: after
// SetValue("a.b", 1), HasValue("a") is true and HasValue("a.b") is false.
bool Property::HasValue(const std::string& key) const { return container_->count(key) > 0; }

// Matches a whole top-level name like HasValue and removes every child carrying it, repeated names
// included.
bool Property::DeleteValue(const std::string& key) { return container_->erase(key) > 0; }

void Property::Clear() { container_->clear(); }

// Lists the top level in child order and keeps repeated names. Nested content is not shown: a
// child without text of its own appears with an empty string.
std::vector<std::pair<std::string, std::string>> Property::GetKVPairs() const {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(container_->size());
    for (const auto& child : *container_) pairs.emplace_back(child.first, child.second.data());
    return pairs;
}

std::string Property::Dump(bool pretty) const { return container_->Dump(pretty); }

void Property::OverWriteTo(Property& target) const { target.OverWriteFrom(*this); }

// Merges one level deep: a child of source replaces the whole child of the same name, and the
// others stay. With {"a":{"x":1},"b":2} here and {"a":{"y":3}} as source, the result is
// {"a":{"y":3},"b":2}.
void Property::OverWriteFrom(const Property& source) {
    // Copy first: the source may be this bag.
    const ptree copy = *source.container_;
    for (const auto& child : copy) container_->PutChild(child.first, child.second);
}

// Lends the live tree, not a copy. The reference ends when p is destroyed or assigned to, as
// assignment swaps in a new container.
const boost::property_tree::ptree& Property::GetPtree(const Property& p) { return *p.container_; }

boost::property_tree::ptree& Property::GetSelfPtree() { return *container_; }

void Property::SetPtree(Property* target, const boost::property_tree::ptree& tree) {
    if (!target) return;
    // Copying before the swap lets tree be part of the target's own tree, and a failed copy leaves
    // the target unchanged. The old content is freed with the local.
    ptree copy(tree);
    target->container_->swap(copy);
}

}  // namespace tuk
