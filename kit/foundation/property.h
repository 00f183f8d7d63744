#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/export.h"

namespace tuk {

// An untyped object address carried by a bag (handlers, contexts). The bag never owns it.
class ZOR_API Pointer {
public:
    Pointer() = default;
    Pointer(std::nullptr_t) {}  // NOLINT: implicit like a raw pointer
    template <class T>
    Pointer(T* p) : address_(reinterpret_cast<std::uintptr_t>(p)) {}  // NOLINT

    static Pointer FromAddress(uint64_t address) {
        Pointer p;
        p.address_ = address;
        return p;
    }

    uint64_t address() const { return address_; }
    explicit operator bool() const { return address_ != 0; }

    // Read back as whatever object pointer the reader expects, void* included.
    template <class T>
    operator T*() const {  // NOLINT
        return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address_));
    }

    friend bool operator==(const Pointer& a, const Pointer& b) { return a.address_ == b.address_; }
    friend bool operator!=(const Pointer& a, const Pointer& b) { return a.address_ != b.address_; }

private:
    uint64_t address_ = 0;
};

class Property;

// The root node of one bag: the tree itself plus the typed operations that work on it.
class PropertyContainer : public boost::property_tree::ptree {
public:
    using ptree = boost::property_tree::ptree;

    PropertyContainer() = default;
    explicit PropertyContainer(const std::string& json);

    void SetValue(const std::string& key, const std::vector<bool>& values);
    void SetValue(const std::string& key, const std::vector<Pointer>& values);

    // T is bool, int or std::string.
    template <class T>
    std::vector<T> GetVectorValue(const std::string& key) const;
    Pointer GetPointerValue(const std::string& key) const;
    std::vector<Pointer> GetPointerVectorValue(const std::string& key) const;
    std::vector<Property> GetPropertyVectorValue(const std::string& key) const;

    std::string Dump(bool pretty) const;

    // Path walking: a key is split at '.', each name picks the first child carrying it.
    const ptree* Find(const std::string& key) const;
    ptree* Find(const std::string& key);
    // Puts `subtree` at the path, replacing the node there whole or appending it.
    void PutChild(const std::string& key, const ptree& subtree);
    // Replaces the text of the node at the path, creating the node when missing.
    void PutText(const std::string& key, const std::string& text);
};

// The kit's typed key/value configuration bag. Every value is stored as text in a tree;
// getters and setters take '.'-separated path keys, HasValue/DeleteValue whole child names.
class ZOR_API Property {
public:
    class InvalidKey : public std::runtime_error {
    public:
        explicit InvalidKey(const std::string& key) : std::runtime_error("invalid key : " + key) {}
    };
    class InvalidValue : public std::runtime_error {
    public:
        explicit InvalidValue(const std::string& text)
            : std::runtime_error("invalid value : " + text) {}
    };
    class InvalidJsonString : public std::runtime_error {
    public:
        explicit InvalidJsonString(const std::string& json)
            : std::runtime_error("invalid json string : " + json) {}
    };

    Property();
    explicit Property(const std::string& json);
    explicit Property(std::istream& in);
    Property(const Property& other);
    Property& operator=(const Property& other);
    ~Property();

    // Scalars: an existing node keeps its children, only its text changes.
    void SetValue(const std::string& key, const char* value);
    void SetValue(const std::string& key, const std::string& value);
    void SetValue(const std::string& key, short value);
    void SetValue(const std::string& key, unsigned short value);
    void SetValue(const std::string& key, int value);
    void SetValue(const std::string& key, unsigned int value);
    void SetValue(const std::string& key, long value);
    void SetValue(const std::string& key, unsigned long value);
    void SetValue(const std::string& key, long long value);
    void SetValue(const std::string& key, unsigned long long value);
    void SetValue(const std::string& key, bool value);
    void SetValue(const std::string& key, float value);
    void SetValue(const std::string& key, double value);
    void SetValue(const std::string& key, long double value);
    void SetValue(const std::string& key, const Pointer& value);
    void SetValue(const std::string& key, void* value);
    void SetValue(const std::string& /*key*/, std::nullptr_t) {}
    // Subtrees and vectors replace the node at the path whole.
    void SetValue(const std::string& key, const Property& value);
    void SetValue(const std::string& key, const std::vector<std::string>& values);
    void SetValue(const std::string& key, const std::vector<int>& values);
    void SetValue(const std::string& key, const std::vector<bool>& values);
    void SetValue(const std::string& key, const std::vector<Pointer>& values);
    void SetValue(const std::string& key, const std::vector<Property>& values);

    std::string GetStringValue(const std::string& key) const;
    int GetIntValue(const std::string& key) const;
    bool GetBoolValue(const std::string& key) const;
    Pointer GetPointerValue(const std::string& key) const;
    Property GetPropertyValue(const std::string& key) const;
    std::vector<std::string> GetStringVectorValue(const std::string& key) const;
    std::vector<int> GetIntVectorValue(const std::string& key) const;
    std::vector<bool> GetBoolVectorValue(const std::string& key) const;
    std::vector<Pointer> GetPointerVectorValue(const std::string& key) const;
    std::vector<Property> GetPropertyVectorValue(const std::string& key) const;

    // Never throw: the default when the node is missing or its text does not convert.
    std::string GetValue(const std::string& key, const char* d) const;
    std::string GetValue(const std::string& key, const std::string& d) const;
    short GetValue(const std::string& key, short d) const;
    unsigned short GetValue(const std::string& key, unsigned short d) const;
    int GetValue(const std::string& key, int d) const;
    unsigned int GetValue(const std::string& key, unsigned int d) const;
    long GetValue(const std::string& key, long d) const;
    unsigned long GetValue(const std::string& key, unsigned long d) const;
    long long GetValue(const std::string& key, long long d) const;
    unsigned long long GetValue(const std::string& key, unsigned long long d) const;
    bool GetValue(const std::string& key, bool d) const;
    float GetValue(const std::string& key, float d) const;
    double GetValue(const std::string& key, double d) const;
    long double GetValue(const std::string& key, long double d) const;
    Pointer GetValue(const std::string& key, const Pointer& d) const;
    Property GetValue(const std::string& key, const Property& d) const;
    std::vector<std::string> GetValue(const std::string& key,
                                      const std::vector<std::string>& d) const;
    std::vector<int> GetValue(const std::string& key, const std::vector<int>& d) const;
    std::vector<bool> GetValue(const std::string& key, const std::vector<bool>& d) const;
    std::vector<Pointer> GetValue(const std::string& key, const std::vector<Pointer>& d) const;
    std::vector<Property> GetValue(const std::string& key, const std::vector<Property>& d) const;
    // A raw object pointer or nullptr as default would silently pick the bool or string form;
    // pass a Pointer instead.
    template <class T>
    auto GetValue(const std::string& key, T* d) const
        -> std::enable_if_t<!std::is_same<std::remove_cv_t<T>, char>::value, T*> = delete;
    std::string GetValue(const std::string& key, std::nullptr_t) const = delete;

    bool HasValue(const std::string& key) const;
    bool DeleteValue(const std::string& key);
    void Clear();
    std::vector<std::pair<std::string, std::string>> GetKVPairs() const;
    std::string Dump(bool pretty) const;
    void OverWriteTo(Property& target) const;
    void OverWriteFrom(const Property& source);

    static const boost::property_tree::ptree& GetPtree(const Property& p);
    boost::property_tree::ptree& GetSelfPtree();
    static void SetPtree(Property* target, const boost::property_tree::ptree& tree);

private:
    PropertyContainer* container_;
};

}  // namespace tuk

namespace tuk_impl {
using tuk::Pointer;
using tuk::Property;
using tuk::PropertyContainer;
}  // namespace tuk_impl
