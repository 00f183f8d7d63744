/*
 * Checks a bag of settings that keeps its values as text in a boost property tree. Setters turn
 * each type into text, and getters parse it back: without a default they throw, with one they
 * return it when the key is missing or the text does not convert. Get and set treat a key as a
 * dotted path, while HasValue and DeleteValue take it as the name of a root child. Further tests
 * cover vectors, JSON import and output, copies and merges, often comparing the compact Dump as a
 * picture of the whole tree.
 */
#include "kit/foundation/property.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace property_test {

using tuk::Pointer;
using tuk::Property;
using ptree = boost::property_tree::ptree;

// What a call gave: its value as text, or the message of the exception it threw.
template <class Fn>
std::string Outcome(Fn&& fn) {
    try {
        std::ostringstream out;
        // boolalpha makes a bool result read true or false. The call runs inside the try, so a
        // throw discards the stream and yields the message instead.
        out << std::boolalpha << fn();
        return out.str();
    } catch (const std::exception& e) {
        return std::string("throws ") + e.what();
    }
}

TEST(Property, SettersStoreTextForms) {
    int target = 0;
    // Pointers are stored as the address in decimal, so the expected text is built from the
    // integer value.
    const std::string address = std::to_string(reinterpret_cast<std::uintptr_t>(&target));
    struct Case {
        const char* what;
        std::function<void(Property&)> set;
        std::string text;
    };
    // Floating-point values get enough digits to read back exactly: 9 for float, 17 for double, 21
    // for long double. That last row assumes the 80-bit long double, and the unsigned long row a
    // 64-bit long. A null Pointer object is stored as 0, unlike a bare nullptr, which a later test
    // shows to change nothing.
    const std::vector<Case> cases = {
        {"const char*", [](Property& p) { p.SetValue("k", "e1"); }, "e1"},
        {"string", [](Property& p) { p.SetValue("k", std::string("a b")); }, "a b"},
        {"short", [](Property& p) { p.SetValue("k", static_cast<short>(-5)); }, "-5"},
        {"unsigned short", [](Property& p) { p.SetValue("k", static_cast<unsigned short>(65535)); },
         "65535"},
        {"int", [](Property& p) { p.SetValue("k", 8000); }, "8000"},
        {"unsigned int", [](Property& p) { p.SetValue("k", 4294967295u); }, "4294967295"},
        {"long", [](Property& p) { p.SetValue("k", -1L); }, "-1"},
        {"unsigned long",
         [](Property& p) { p.SetValue("k", std::numeric_limits<unsigned long>::max()); },
         "18446744073709551615"},
        {"long long", [](Property& p) { p.SetValue("k", std::numeric_limits<long long>::min()); },
         "-9223372036854775808"},
        {"unsigned long long", [](Property& p) { p.SetValue("k", 7ull); }, "7"},
        {"bool true", [](Property& p) { p.SetValue("k", true); }, "true"},
        {"bool false", [](Property& p) { p.SetValue("k", false); }, "false"},
        {"float", [](Property& p) { p.SetValue("k", 0.1f); }, "0.100000001"},
        {"double", [](Property& p) { p.SetValue("k", 0.1); }, "0.10000000000000001"},
        {"double whole", [](Property& p) { p.SetValue("k", 100.0); }, "100"},
        {"double small", [](Property& p) { p.SetValue("k", 1e-5); }, "1.0000000000000001e-05"},
        {"double large", [](Property& p) { p.SetValue("k", 1e17); }, "1e+17"},
        {"long double", [](Property& p) { p.SetValue("k", 0.1L); }, "0.100000000000000000001"},
        {"void*", [&](Property& p) { p.SetValue("k", static_cast<void*>(&target)); }, address},
        {"Pointer", [&](Property& p) { p.SetValue("k", Pointer(&target)); }, address},
        {"null Pointer", [](Property& p) { p.SetValue("k", Pointer()); }, "0"},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty bag, so a setter that stored nothing would fail on the
        // missing key instead of finding an older value.
        Property p;
        c.set(p);
        EXPECT_EQ(p.GetStringValue("k"), c.text) << c.what;
    }
}

TEST(Property, GettersConvertStoredText) {
    struct Case {
        std::string text;
        const char* what;
        std::function<std::string(const Property&)> read;
        std::string expected;
    };
    auto int_value = [](const Property& p) { return Outcome([&] { return p.GetIntValue("k"); }); };
    auto bool_value = [](const Property& p) {
        return Outcome([&] { return p.GetBoolValue("k"); });
    };
    // Contrasts with int_value: the same unreadable text gives the default 7 here and an exception
    // there.
    auto int_or_7 = [](const Property& p) { return Outcome([&] { return p.GetValue("k", 7); }); };
    // The whole text has to convert, apart from blanks around it, so 12abc and 0x10 fail. Ranges
    // follow the requested type: 2147483648 is one too many for int but fits a long, and 70000
    // does not fit a short. Booleans accept true, false, 1 and 0, in lower case. Strings come back
    // with their blanks.
    const std::vector<Case> cases = {
        {"8000", "int", int_value, "8000"},
        {"8000", "unsigned default",
         [](const Property& p) { return Outcome([&] { return p.GetValue("k", 0u); }); }, "8000"},
        {" 8000 ", "blanks around", int_value, "8000"},
        {"\t-12\n", "tab and line end", int_value, "-12"},
        {"12abc", "trailing letters", int_value, "throws invalid value : 12abc"},
        {"0x10", "hex", int_value, "throws invalid value : 0x10"},
        {"", "empty", int_value, "throws invalid value : "},
        {"2147483648", "int overflow", int_value, "throws invalid value : 2147483648"},
        {"2147483648", "long default",
         [](const Property& p) { return Outcome([&] { return p.GetValue("k", 0L); }); },
         "2147483648"},
        {"70000", "short overflow gives default",
         [](const Property& p) {
             return Outcome([&] { return p.GetValue("k", static_cast<short>(3)); });
         },
         "3"},
        {"true", "int of true", int_value, "throws invalid value : true"},
        {"true", "int default over true", int_or_7, "7"},
        {"true", "bool", bool_value, "true"},
        {"false", "bool", bool_value, "false"},
        {"1", "bool of 1", bool_value, "true"},
        {"0", "bool of 0", bool_value, "false"},
        {" true ", "bool with blanks", bool_value, "true"},
        {"2", "bool of 2", bool_value, "throws invalid value : 2"},
        {"True", "bool is case-sensitive", bool_value, "throws invalid value : True"},
        {"1.5e3", "double",
         [](const Property& p) { return Outcome([&] { return p.GetValue("k", 0.0); }); }, "1500"},
        {"1.5x", "double with junk",
         [](const Property& p) { return Outcome([&] { return p.GetValue("k", 2.5); }); }, "2.5"},
        {"  spaced  ", "string unchanged",
         [](const Property& p) { return Outcome([&] { return p.GetStringValue("k"); }); },
         "  spaced  "},
        {"abc", "pointer of text",
         [](const Property& p) {
             return Outcome([&] { return p.GetPointerValue("k").address(); });
         },
         "throws invalid value : abc"},
    };
    for (const auto& c : cases) {
        Property p;
        // Stored as a string, the text goes in unchanged, so the getter alone decides what it
        // means.
        p.SetValue("k", c.text);
        EXPECT_EQ(c.read(p), c.expected) << c.what << " [" << c.text << "]";
    }
}

TEST(Property, MissingKeys) {
    Property p;
    EXPECT_EQ(Outcome([&] { return p.GetIntValue("Missing"); }), "throws invalid key : Missing");
    EXPECT_EQ(Outcome([&] { return p.GetStringValue("a.b"); }), "throws invalid key : a.b");
    // The vector has no stream output, so the lambda returns its size; the exception is thrown
    // before that matters.
    EXPECT_EQ(Outcome([&] { return p.GetIntVectorValue("v").size(); }), "throws invalid key : v");
    EXPECT_EQ(Outcome([&] { return p.GetPropertyValue("x").Dump(false); }),
              "throws invalid key : x");
    EXPECT_EQ(p.GetValue("Missing", 5), 5);
    // A character array as default must select the string form and not the bool or pointer one.
    EXPECT_EQ(p.GetValue("Missing", "dflt"), "dflt");
    EXPECT_EQ(p.GetValue("Missing", std::string("s")), "s");
    // The largest 64-bit value shows that the default is returned as it is and not passed through
    // a narrower type.
    EXPECT_EQ(p.GetValue("Missing", std::numeric_limits<uint64_t>::max()),
              std::numeric_limits<uint64_t>::max());
    Property d("{\"x\":\"1\"}");
    EXPECT_EQ(p.GetValue("Missing", d).Dump(false), "{\"x\":\"1\"}");
    // The exceptions are runtime errors carrying the caller's key exactly.
    EXPECT_THROW(p.GetBoolValue(" odd key "), std::runtime_error);
}

TEST(Property, PointersRoundTrip) {
    int handler = 0;
    int fallback = 0;
    Property p;
    p.SetValue("EventHandler", static_cast<void*>(&handler));
    // Pointer converts to the typed pointer the caller asks for, with no check that the stored
    // address had that type.
    int* back = p.GetValue("EventHandler", Pointer());
    EXPECT_EQ(back, &handler);
    void* raw = p.GetPointerValue("EventHandler");
    EXPECT_EQ(raw, &handler);
    // EXPECT_EQ does not pick a target type for the conversion, so the cast names it.
    EXPECT_EQ(static_cast<int*>(p.GetValue("Other", Pointer(&fallback))), &fallback);

    // The null-pointer constant changes nothing, not even an existing value.
    p.SetValue("EventHandler", nullptr);
    p.SetValue("New", nullptr);
    EXPECT_EQ(p.GetPointerValue("EventHandler"), Pointer(&handler));
    EXPECT_FALSE(p.HasValue("New"));

    // A character pointer is text, not an address.
    char text[] = "abc";
    p.SetValue("Text", text);
    EXPECT_EQ(p.GetStringValue("Text"), "abc");
}

TEST(Property, PathKeysAndNameKeys) {
    Property p;
    p.SetValue("a.b", 1);
    EXPECT_TRUE(p.HasValue("a"));
    // No root child is named a.b; the value sits in child b of a. That is why DeleteValue below
    // also reports false and leaves it in place.
    EXPECT_FALSE(p.HasValue("a.b"));
    EXPECT_EQ(p.GetIntValue("a.b"), 1);
    EXPECT_FALSE(p.DeleteValue("a.b"));
    EXPECT_EQ(p.GetIntValue("a.b"), 1);
    // Removing the root child takes its whole subtree along, so a.b goes with it.
    EXPECT_TRUE(p.DeleteValue("a"));
    EXPECT_EQ(p.Dump(false), "{}");

    // A root child whose name holds a dot is reached by name only.
    Property q("{\"a.b\":\"x\",\"a.b\":\"y\",\"c\":\"z\"}");
    EXPECT_TRUE(q.HasValue("a.b"));
    // The getter looks for b under a child a, and there is none, although a root child with that
    // exact name exists.
    EXPECT_EQ(Outcome([&] { return q.GetStringValue("a.b"); }), "throws invalid key : a.b");
    EXPECT_TRUE(q.DeleteValue("a.b"));  // every child of that name
    EXPECT_EQ(q.Dump(false), "{\"c\":\"z\"}");
}

TEST(Property, RepeatedNamesResolveToFirstChildInOrder) {
    Property p("{\"a\":\"1\",\"a\":\"2\"}");
    EXPECT_EQ(p.GetStringValue("a"), "1");
    // Works on the tree directly, since SetValue would overwrite the first a instead of adding
    // another in front.
    p.GetSelfPtree().push_front(ptree::value_type("a", ptree("0")));
    EXPECT_EQ(p.GetStringValue("a"), "0");
    // Writes to the first child of the name and leaves the repeats behind it alone, in the same
    // rule of order that reading follows.
    p.SetValue("a", "z");
    EXPECT_EQ(p.Dump(false), "{\"a\":\"z\",\"a\":\"1\",\"a\":\"2\"}");
}

TEST(Property, ScalarOverNodeWithChildrenKeepsChildren) {
    Property p;
    p.SetValue("a.b", 1);
    // Sets just the node's own text; child b stays and can still be read by its path.
    p.SetValue("a", "text");
    EXPECT_EQ(p.GetStringValue("a"), "text");
    EXPECT_EQ(p.GetIntValue("a.b"), 1);
    // JSON has no form for a node with both text and children, so Dump writes the children and
    // leaves the text out. A Dump read back in would therefore lose it.
    EXPECT_EQ(p.Dump(false), "{\"a\":{\"b\":\"1\"}}");
    // A subtree, in contrast, replaces the node whole.
    Property other;
    other.SetValue("c", 2);
    // Child b and the text are both gone afterwards; nothing of the old node is merged in.
    p.SetValue("a", other);
    EXPECT_EQ(p.Dump(false), "{\"a\":{\"c\":\"2\"}}");
}

TEST(Property, VectorsReplaceTheNode) {
    Property p;
    p.SetValue("v", std::vector<int>{1, 2});
    // The second vector leaves no trace of the first; appending would give 1, 2, 3.
    p.SetValue("v", std::vector<int>{3});
    EXPECT_EQ(p.GetIntVectorValue("v"), std::vector<int>{3});

    p.SetValue("v", std::vector<int>{});
    // An empty vector leaves a node with no text and no children. It prints as an empty string and
    // still reads back as an empty vector, not as a missing key.
    EXPECT_EQ(p.Dump(false), "{\"v\":\"\"}");
    EXPECT_TRUE(p.GetIntVectorValue("v").empty());

    // Replacing also drops the old text and children.
    p.SetValue("s", "old");
    p.SetValue("s.child", 1);
    p.SetValue("s", std::vector<std::string>{"x", "y"});
    EXPECT_EQ(p.GetStringVectorValue("s"), (std::vector<std::string>{"x", "y"}));
    // The text old is gone, but the key exists, so the result is an empty string and not an
    // exception.
    EXPECT_EQ(p.GetStringValue("s"), "");

    p.SetValue("b", std::vector<bool>{true, false});
    EXPECT_EQ(p.GetStringVectorValue("b"), (std::vector<std::string>{"true", "false"}));
    EXPECT_EQ(p.GetBoolVectorValue("b"), (std::vector<bool>{true, false}));

    int h1 = 0, h2 = 0;
    // Inside a vector a null pointer is kept as an element, so positions stay aligned; a scalar
    // nullptr would be ignored.
    p.SetValue("h", std::vector<Pointer>{&h1, nullptr, &h2});
    EXPECT_EQ(p.GetPointerVectorValue("h"), (std::vector<Pointer>{&h1, nullptr, &h2}));

    Property e1, e2;
    e1.SetValue("Name", "e1");
    e2.SetValue("Name", "e2");
    p.SetValue("list", std::vector<Property>{e1, e2});
    std::vector<Property> list = p.GetPropertyVectorValue("list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].GetStringValue("Name"), "e2");
    // Searches for a fragment because the bag also holds the keys set earlier in this test.
    EXPECT_EQ(
        p.Dump(false).find("\"list\":[{\"Name\":\"e1\"},{\"Name\":\"e2\"}]") != std::string::npos,
        true);
}

TEST(Property, VectorGettersReadEveryChild) {
    Property p("{\"named\":{\"x\":1,\"y\":2},\"bad\":[1,\"z\",3]}");
    // The names x and y are ignored: the children of an object are read in order like those of an
    // array.
    EXPECT_EQ(p.GetIntVectorValue("named"), (std::vector<int>{1, 2}));
    EXPECT_EQ(Outcome([&] { return p.GetIntVectorValue("bad").size(); }),
              "throws invalid value : z");
    // The default comes back whole, never a partial vector.
    EXPECT_EQ(p.GetValue("bad", std::vector<int>{9}), std::vector<int>{9});
    EXPECT_EQ(p.GetValue("missing", std::vector<std::string>{"d"}), std::vector<std::string>{"d"});
    // The node exists and each child converts, so the default is not used.
    EXPECT_EQ(p.GetValue("named", std::vector<int>{9}), (std::vector<int>{1, 2}));
    // The element z fails only as a number; read as strings, the same three children are all
    // valid.
    EXPECT_EQ(p.GetValue("bad", std::vector<std::string>{}),
              (std::vector<std::string>{"1", "z", "3"}));
}

TEST(Property, PropertyValueCopiesSubtreeWithItsText) {
    Property p;
    p.SetValue("a", "t");
    p.SetValue("a.b", 1);
    Property sub = p.GetPropertyValue("a");
    // The node's own text becomes the root text of the copy. Dump would not show it, so the test
    // looks at the tree itself.
    EXPECT_EQ(Property::GetPtree(sub).data(), "t");
    EXPECT_EQ(sub.GetIntValue("b"), 1);
    // Changes the copy alone: p keeps 1 under a.b, which would be 2 if the two shared a tree.
    sub.SetValue("b", 2);
    EXPECT_EQ(p.GetIntValue("a.b"), 1);
}

TEST(Property, DumpCompactAndIndented) {
    Property p;
    p.SetValue("Name", "e1");
    p.SetValue("RemotePort", 8000);
    p.SetValue("Ports", std::vector<int>{1, 2});
    // Numbers come out in quotes because the tree stores text alone. Keys keep the order in which
    // they were first set.
    EXPECT_EQ(p.Dump(false), "{\"Name\":\"e1\",\"RemotePort\":\"8000\",\"Ports\":[\"1\",\"2\"]}");

    p.SetValue("a.b", 5);
    p.SetValue("v", std::vector<int>{});
    EXPECT_EQ(p.Dump(true),
              "{\n"
              "    \"Name\": \"e1\",\n"
              "    \"RemotePort\": \"8000\",\n"
              "    \"Ports\": [\n"
              "        \"1\",\n"
              "        \"2\"\n"
              "    ],\n"
              "    \"a\": {\n"
              "        \"b\": \"5\"\n"
              "    },\n"
              "    \"v\": \"\"\n"
              "}");

    Property two;
    two.SetValue("Name", "e1");
    two.SetValue("RemotePort", 8000);
    EXPECT_EQ(two.Dump(true), "{\n    \"Name\": \"e1\",\n    \"RemotePort\": \"8000\"\n}");

    Property empty;
    EXPECT_EQ(empty.Dump(false), "{}");
    // An empty bag still gets a line break between the braces when indented, unlike the compact
    // form.
    EXPECT_EQ(empty.Dump(true), "{\n}");
}

TEST(Property, DumpShapesAndEscapes) {
    Property p;
    // Root text is never written; mixed named and unnamed children make an object.
    p.GetSelfPtree().data() = "root text";
    p.SetValue("m", std::vector<int>{1, 2});
    // Adds a named child beside the two unnamed ones. A node prints as an array only if all its
    // children are unnamed, so this one becomes an object with empty names for the first two.
    p.SetValue("m.k", 3);
    p.SetValue("esc", std::string("q\"s/b\\\b\f\n\r\t\x01\x1f\x7f\xc3\xa9"));
    // Keys go through the same escaping as values. This one has no dot, so it stays a single name.
    p.SetValue("k\"/", "n");
    EXPECT_EQ(p.Dump(false),
              "{\"m\":{\"\":\"1\",\"\":\"2\",\"k\":\"3\"},"
              "\"esc\":\"q\\\"s\\/b\\\\\\b\\f\\n\\r\\t\\u0001\\u001F\x7f\xc3\xa9\","
              "\"k\\\"\\/\":\"n\"}");

    // Unnamed children at the root still make an object.
    Property root_list("[1,2]");
    EXPECT_EQ(root_list.Dump(false), "{\"\":\"1\",\"\":\"2\"}");
}

TEST(Property, JsonImport) {
    struct Case {
        std::string json;
        std::string dump;  // or the exception message
    };
    // Numbers keep their spelling, 1.50 and -2E3, and true or null become plain words. A leading
    // byte order mark is skipped, repeated names are all kept, and an empty string counts as an
    // empty bag. Text after the closing brace is an error, and the message quotes the complete
    // input.
    const std::vector<Case> cases = {
        {"{\"a\":{\"b\":5},\"c\":[true,false]}",
         "{\"a\":{\"b\":\"5\"},\"c\":[\"true\",\"false\"]}"},
        {"{\"n\":1.50,\"e\":-2E3,\"z\":null}", "{\"n\":\"1.50\",\"e\":\"-2E3\",\"z\":\"null\"}"},
        {"\xEF\xBB\xBF{\"a\":1}", "{\"a\":\"1\"}"},
        {"{\"a\":1,\"a\":2}", "{\"a\":\"1\",\"a\":\"2\"}"},
        {"{\"u\":\"\\u00e9\\n\\/\"}", "{\"u\":\"\xc3\xa9\\n\\/\"}"},
        {" { } ", "{}"},
        {"", "{}"},
        {"{", "invalid json string : {"},
        {"{\"a\":1} x", "invalid json string : {\"a\":1} x"},
        {"{\"a\":tru}", "invalid json string : {\"a\":tru}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outcome([&] { return Property(c.json).Dump(false); }),
                  c.dump.rfind("invalid", 0) == 0 ? "throws " + c.dump : c.dump)
            << c.json;
    }
    Property p("{\"a\":{\"b\":5},\"c\":[true,false]}");
    EXPECT_EQ(p.GetIntValue("a.b"), 5);
    EXPECT_EQ(p.GetBoolVectorValue("c"), (std::vector<bool>{true, false}));

    // The container reports bad input with the exception type of Property, so one handler covers
    // both.
    EXPECT_THROW(tuk::PropertyContainer("{"), Property::InvalidJsonString);
    EXPECT_EQ(tuk::PropertyContainer("{\"x\":[1]}").Dump(false), "{\"x\":[\"1\"]}");
}

TEST(Property, StreamImport) {
    std::istringstream good("{\"a\": \"b\"}");
    EXPECT_EQ(Property(good).GetStringValue("a"), "b");

    // The message holds the stream from where the constructor began, without whitespace.
    std::istringstream bad("xx{ \"a\" :\t1,\n  \"b\" : }");
    // Moves past the two x characters, which must therefore be missing from the message.
    bad.ignore(2);
    try {
        Property p(bad);
        FAIL() << "no exception";
    } catch (const Property::InvalidJsonString& e) {
        // Blanks, the tab and the line break are all taken out, which leaves the message on one
        // line.
        EXPECT_STREQ(e.what(), "invalid json string : {\"a\":1,\"b\":}");
    }
}

TEST(Property, CopyAssignAndSelfAssign) {
    Property p("{\"a\":{\"b\":\"1\"}}");
    Property copy(p);
    p.SetValue("a.b", 2);
    // The copy has its own tree; a shared one would show the 2 just written to p.
    EXPECT_EQ(copy.GetIntValue("a.b"), 1);

    Property& same = p;
    // Assigning a bag to itself must keep its content: clearing the target before copying would
    // leave {}.
    p = same;
    EXPECT_EQ(p.Dump(false), "{\"a\":{\"b\":\"2\"}}");

    copy = p;
    // Clearing the source after the assignment shows that copy does not refer to it any more.
    p.Clear();
    EXPECT_EQ(copy.GetIntValue("a.b"), 2);
    EXPECT_EQ(p.Dump(false), "{}");
    // Dump never writes root text, so its removal is checked on the tree.
    EXPECT_TRUE(Property::GetPtree(p).data().empty());
}

TEST(Property, MergesPutRootChildrenAtTheirPaths) {
    const std::string dest_json = "{\"a\":{\"c\":\"2\"},\"x\":{\"old\":\"1\"},\"keep\":\"k\"}";
    // The names of root children in the source are used as paths in the target. So a.b lands
    // inside the existing a, next to c, while x replaces the old x whole and loses its child old.
    // The child keep is not in the source and stays.
    const Property source("{\"a.b\":\"1\",\"x\":{\"new\":\"2\"}}");
    const std::string merged =
        "{\"a\":{\"c\":\"2\",\"b\":\"1\"},\"x\":{\"new\":\"2\"},\"keep\":\"k\"}";

    Property into(dest_json);
    into.OverWriteFrom(source);
    EXPECT_EQ(into.Dump(false), merged);

    Property target(dest_json);
    // Same merge from the other side; both directions have to give the same tree, and the const
    // source stays as it was.
    source.OverWriteTo(target);
    EXPECT_EQ(target.Dump(false), merged);

    Property self("{\"a.b\":\"1\"}");
    // Source and target are one tree here, so the merge adds to what it is reading. The child
    // named a.b stays, and its value also appears once at path a.b.
    self.OverWriteFrom(self);
    EXPECT_EQ(self.Dump(false), "{\"a.b\":\"1\",\"a\":{\"b\":\"1\"}}");
}

TEST(Property, WholeBagOperations) {
    Property p;
    p.SetValue("Name", "e1");
    p.SetValue("deep.x", 1);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Lists the root children with their own text alone: deep has none, so its value is empty and
    // its child x does not appear.
    EXPECT_EQ(p.GetKVPairs(), (Pairs{{"Name", "e1"}, {"deep", ""}}));

    ptree tree;
    tree.put("t", "v");
    // Replaces the whole content, so Name and deep vanish, and copies the tree: the later change
    // to t does not show.
    Property::SetPtree(&p, tree);
    tree.put("t", "changed");
    EXPECT_EQ(p.Dump(false), "{\"t\":\"v\"}");
    // A null target is accepted and does nothing.
    Property::SetPtree(nullptr, tree);

    // GetSelfPtree gives access to the live tree, so an edit made there is visible to the getters
    // at once.
    p.GetSelfPtree().put("u", "w");
    EXPECT_EQ(p.GetStringValue("u"), "w");
}

}  // namespace property_test
