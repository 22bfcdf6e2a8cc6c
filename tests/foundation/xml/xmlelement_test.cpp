#include "foundation/xml/xmlelement.h"

#include "foundation/files/bmemoutputstream.h"
#include "foundation/containers/tstringlist.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tr {
namespace {

using Names = std::vector<std::string>;
using TestSupport::TempFolder;

std::string str(const BString& s) {
    return std::string(s.c_str());
}

XmlElement* element(const char* tag) {
    return new XmlElement(BString(tag));
}

// The tags of the direct children in order, "#" for a text child; then one more child is
// appended and must come last, so that the list's end is checked after every change.
std::string childTags(XmlElement& parent) {
    std::string tags;
    for (XmlElement* c = parent.getChildElement(0); c != nullptr; c = c->getNextElement())
        tags += c->isTextElement() ? std::string("#") : str(c->getTagName());
    XmlElement* probe = element("z");
    parent.addChildElement(probe);
    EXPECT_EQ(parent.getChildElement(parent.getNumChildElements() - 1), probe) << tags;
    parent.removeChildElement(probe, true);
    return tags;
}

// An element with one child per letter of the tags.
std::unique_ptr<XmlElement> withChildren(const char* tags) {
    auto parent = std::make_unique<XmlElement>(BString("p"));
    for (const char* t = tags; *t != 0; ++t) {
        if (*t == '#')
            parent->addTextElement(BString("text"));
        else
            parent->addChildElement(new XmlElement(t, 1));
    }
    return parent;
}

std::string written(const XmlElement& e, int level) {
    BMemOutputStream out;
    e.writeElementAsText(out, level);
    return std::string(reinterpret_cast<const char*>(out.getData()),
                       static_cast<size_t>(out.getLength()));
}

std::string escaped(const std::string& text, bool escapeLineBreaks) {
    BMemOutputStream out;
    escapeIllegalXmlChars(out, BString(text.c_str()), escapeLineBreaks);
    return std::string(reinterpret_cast<const char*>(out.getData()),
                       static_cast<size_t>(out.getLength()));
}

// --- children --------------------------------------------------------------------------

TEST(XmlElementChildren, FindsChildrenByPositionAndName) {
    auto p = withChildren("abab#");
    EXPECT_EQ(p->getNumChildElements(), 5);
    EXPECT_TRUE(p->hasChildElements());
    EXPECT_FALSE(XmlElement(BString("e")).hasChildElements());
    const struct {
        int index;
        const char* tag;  // null: no child
    } rows[] = {{-5, "a"}, {-1, "a"}, {0, "a"}, {3, "b"}, {4, ""}, {5, nullptr}, {99, nullptr}};
    for (const auto& row : rows) {
        XmlElement* c = p->getChildElement(row.index);
        if (row.tag == nullptr)
            EXPECT_EQ(c, nullptr) << row.index;
        else
            EXPECT_EQ(str(c->getTagName()), row.tag) << row.index;
    }
    XmlElement* firstB = p->getChildByName("b");
    EXPECT_EQ(firstB, p->getChildElement(1));
    EXPECT_EQ(firstB->getNextElementWithTagName("b"), p->getChildElement(3));
    EXPECT_EQ(p->getChildElement(3)->getNextElementWithTagName("b"), nullptr);
    EXPECT_EQ(p->getChildByName("B"), nullptr);  // names are compared with case
    EXPECT_TRUE(p->getChildElement(4)->isTextElement());
    EXPECT_TRUE(p->getChildElement(0)->hasTagName("a"));
    EXPECT_FALSE(p->getChildElement(0)->hasTagName("A"));
}

TEST(XmlElementChildren, InsertsAtEachKindOfPosition) {
    const struct {
        const char* before;
        int moved;  // a child to move (its position), or -1 for a new element x
        int index;
        const char* after;
    } rows[] = {
        {"", -1, 3, "x"},        {"", -1, 0, "x"},        {"abc", -1, 0, "xabc"},
        {"abc", -1, 1, "axbc"},  {"abc", -1, 3, "abcx"},  {"abc", -1, 7, "abcx"},
        {"abc", -1, -1, "abcx"}, {"abc", 1, 0, "bac"},    {"abc", 0, -1, "bca"},
        {"abc", 2, 1, "acb"},    {"abc", 0, 2, "bca"},    {"abc", 2, 0, "cab"},
        {"a", 0, 5, "a"},
    };
    for (const auto& row : rows) {
        auto p = withChildren(row.before);
        XmlElement* child = row.moved < 0 ? element("x") : p->getChildElement(row.moved);
        p->insertChildElement(child, row.index);
        EXPECT_EQ(childTags(*p), row.after) << row.before << " " << row.moved << " " << row.index;
    }
    auto p = withChildren("ab");
    p->insertChildElement(nullptr, 0);
    p->insertChildElement(p.get(), 0);
    p->addChildElement(nullptr);
    p->addChildElement(p.get());
    EXPECT_EQ(childTags(*p), "ab");
    // Added again, a child moves to the end instead of cutting off the ones after it.
    p->addChildElement(p->getChildElement(0));
    EXPECT_EQ(childTags(*p), "ba");
    p->addChildElement(p->getChildElement(1));
    EXPECT_EQ(childTags(*p), "ba");
    // A child of another element that has a sibling after it stays there: taking it would
    // cut the other list.
    auto other = withChildren("xy");
    p->addChildElement(other->getChildElement(0));
    p->insertChildElement(other->getChildElement(0), 1);
    EXPECT_EQ(childTags(*p), "ba");
    EXPECT_EQ(childTags(*other), "xy");
}

TEST(XmlElementChildren, RemovesAndDeletesOnlyWhatItMaySafely) {
    auto p = withChildren("abc");
    XmlElement* b = p->getChildElement(1);
    p->removeChildElement(b, false);
    EXPECT_EQ(childTags(*p), "ac");
    EXPECT_EQ(b->getNextElement(), nullptr);
    p->addChildElement(b);  // handed back intact
    EXPECT_EQ(childTags(*p), "acb");
    p->removeChildElement(p->getChildElement(2), true);
    p->removeChildElement(p->getChildElement(0), true);
    EXPECT_EQ(childTags(*p), "c");

    // A grandchild is neither a child here nor free: deleting it would leave its parent
    // pointing at freed memory.
    XmlElement* c = p->getChildElement(0);
    XmlElement* grandchild = element("g");
    c->addChildElement(grandchild);
    p->removeChildElement(grandchild, true);
    p->removeChildElement(grandchild, false);
    EXPECT_EQ(c->getChildElement(0), grandchild);
    EXPECT_EQ(str(grandchild->getTagName()), "g");

    p->removeChildElement(element("free"), true);  // no tree holds it: deleted (no leak)
    p->removeChildElement(nullptr, true);
    p->removeChildElement(p.get(), true);  // never itself
    EXPECT_EQ(childTags(*p), "c");
}

TEST(XmlElementChildren, ReplacesDirectChildrenOnly) {
    auto p = withChildren("abc");
    XmlElement* a = p->getChildElement(0);
    XmlElement* b = p->getChildElement(1);
    XmlElement* stranger = element("s");
    EXPECT_FALSE(p->replaceChildElement(b, nullptr));
    const std::unique_ptr<XmlElement> unused(element("t"));
    EXPECT_FALSE(p->replaceChildElement(stranger, unused.get()));
    EXPECT_FALSE(p->replaceChildElement(b, p.get()));
    EXPECT_TRUE(p->replaceChildElement(b, b));
    EXPECT_EQ(childTags(*p), "abc");

    EXPECT_TRUE(p->replaceChildElement(b, element("x")));
    EXPECT_EQ(childTags(*p), "axc");
    EXPECT_TRUE(p->replaceChildElement(p->getChildElement(2), stranger));
    EXPECT_EQ(childTags(*p), "axs");
    EXPECT_TRUE(p->replaceChildElement(a, element("y")));
    EXPECT_EQ(childTags(*p), "yxs");

    // A replacement already in the tree moves: a sibling, or one inside the replaced element.
    EXPECT_TRUE(p->replaceChildElement(p->getChildElement(0), p->getChildElement(2)));
    EXPECT_EQ(childTags(*p), "sx");
    XmlElement* x = p->getChildElement(1);
    XmlElement* inner = element("i");
    x->addChildElement(inner);
    EXPECT_TRUE(p->replaceChildElement(x, inner));
    EXPECT_EQ(childTags(*p), "si");
    EXPECT_FALSE(p->containsChildElement(x));
    EXPECT_TRUE(p->containsChildElement(inner));
    EXPECT_FALSE(p->containsChildElement(nullptr));
}

TEST(XmlElementChildren, DeletesChildrenByKind) {
    const struct {
        const char* before;
        const char* tag;  // null: text elements; "*": all
        const char* after;
    } rows[] = {
        {"abab#a", "a", "bb#"}, {"aaa", "a", ""},       {"#b#", nullptr, "b"},
        {"ab", nullptr, "ab"},  {"ab#", "*", ""},       {"", "a", ""},
        {"ba", "a", "b"},       {"#ab", "#", "#ab"},    {"#a#", "", "a"},
    };
    for (const auto& row : rows) {
        auto p = withChildren(row.before);
        if (row.tag == nullptr)
            p->deleteAllTextElements();
        else if (std::string(row.tag) == "*")
            p->deleteAllChildElements();
        else
            p->deleteAllChildElementsWithTagName(row.tag);
        EXPECT_EQ(childTags(*p), row.after) << row.before << " " << (row.tag ? row.tag : "text");
    }
}

TEST(XmlElementChildren, FindsTheParentDepthFirst) {
    auto root = withChildren("ab");
    XmlElement* a = root->getChildElement(0);
    XmlElement* b = root->getChildElement(1);
    XmlElement* deep = element("d");
    a->addChildElement(element("x"));
    b->addChildElement(element("y"));
    b->getChildElement(0)->addChildElement(deep);
    EXPECT_EQ(root->findParentElementOf(a), root.get());
    EXPECT_EQ(root->findParentElementOf(deep), b->getChildElement(0));
    EXPECT_EQ(b->findParentElementOf(deep), b->getChildElement(0));
    EXPECT_EQ(a->findParentElementOf(deep), nullptr);
    EXPECT_EQ(root->findParentElementOf(root.get()), nullptr);
    EXPECT_EQ(root->findParentElementOf(nullptr), nullptr);
}

TEST(XmlElementChildren, ArraysNeverRunPastTheirEnd) {
    auto p = withChildren("abc");
    for (int size : {-1, 0, 1, 3, 6}) {
        std::unique_ptr<XmlElement*[]> array(p->getChildElementsAsArray(size));
        const int slots = size > 3 ? size : 3;
        for (int i = 0; i < slots; ++i)
            EXPECT_EQ(array[i], p->getChildElement(i < 3 ? i : 99)) << size << " " << i;
    }
    auto empty = withChildren("");
    std::unique_ptr<XmlElement*[]> none(empty->getChildElementsAsArray(0));
    EXPECT_EQ(none[0], nullptr);
}

TEST(XmlElementChildren, ReordersOnlyWithEveryChildOnce) {
    auto p = withChildren("abc");
    XmlElement* a = p->getChildElement(0);
    XmlElement* b = p->getChildElement(1);
    XmlElement* c = p->getChildElement(2);
    XmlElement* stranger = element("s");
    const struct {
        std::vector<XmlElement*> order;
        const char* after;
    } rows[] = {
        {{c, a, b}, "cab"}, {{b, c, a}, "bca"},
        {{a, a, b}, "bca"},         // a twice, c missing
        {{a, b}, "bca"},            // too few
        {{a, b, c, a}, "bca"},      // too many
        {{a, b, stranger}, "bca"},  // not a child
        {{a, nullptr, c}, "bca"},  {{}, "bca"},
    };
    for (const auto& row : rows) {
        std::vector<XmlElement*> order = row.order;
        p->reorderChildElements(order.empty() ? nullptr : order.data(),
                                static_cast<int>(order.size()));
        EXPECT_EQ(childTags(*p), row.after) << row.after;
    }
    delete stranger;
}

// A hand-built tree far deeper than any stack allows recursion for.
TEST(XmlElementChildren, HandlesAMillionNestedLevels) {
    constexpr int kDepth = 1000000;
    const BString tag("a");  // one shared name buffer keeps the tree small
    auto root = std::make_unique<XmlElement>(BString("r"));
    root->addTextElement(BString("t"));
    XmlElement* leaf = root.get();
    for (int i = 0; i < kDepth; ++i) {
        XmlElement* child = new XmlElement(tag);
        leaf->addChildElement(child);
        leaf = child;
    }
    leaf->setAttribute("deep", "1");
    XmlElement copy(*root);
    EXPECT_TRUE(copy.isEquivalentTo(root.get(), false));
    EXPECT_TRUE(root->isEquivalentTo(&copy, true));
    XmlElement* copiedLeaf = &copy;
    while (copiedLeaf->getChildByName("a") != nullptr)
        copiedLeaf = copiedLeaf->getChildByName("a");
    copiedLeaf->setAttribute("deep", "2");
    EXPECT_FALSE(copy.isEquivalentTo(root.get(), false));
    EXPECT_NE(root->findParentElementOf(leaf), nullptr);

    const std::string oneLine = written(*root, -1);
    EXPECT_EQ(oneLine.size(), 8u + (kDepth - 1) * 7u + 13u);
    EXPECT_EQ(oneLine.substr(0, 14), "<r>t<a><a><a><");
    EXPECT_EQ(oneLine.find("<a deep=\"1\"/></a></a>"), 4u + (kDepth - 1) * 3u);
    EXPECT_EQ(oneLine.substr(oneLine.size() - 12), "</a></a></r>");

    root->deleteAllChildElements();
    EXPECT_FALSE(root->hasChildElements());
    // The copy goes with its destructor.
}

// --- copies ----------------------------------------------------------------------------

TEST(XmlElementCopy, CopiesDeepAndIndependently) {
    XmlElement original(BString("o"));
    original.setAttribute("k", "v");
    original.addAttributeNode(new XmlElement::XmlAttributeNode(BString("k"), BString("second")));
    original.addChildElement(element("c"));
    original.getChildElement(0)->addTextElement(BString("inner"));
    original.addTextElement(BString("tail"));

    XmlElement copy(original);
    EXPECT_TRUE(copy.isEquivalentTo(&original, false));
    EXPECT_NE(copy.getChildElement(0), original.getChildElement(0));
    EXPECT_EQ(copy.getNumAttributes(), 2);
    copy.getChildElement(0)->addTextElement(BString("more"));
    copy.setAttribute("k", "changed");
    EXPECT_EQ(str(original.getChildElement(0)->getAllSubText()), "inner");
    EXPECT_EQ(str(original.getStringAttribute("k", "")), "v");

    XmlElement assigned(BString("x"));
    assigned.addChildElement(element("gone"));
    assigned.setAttribute("gone", "1");
    assigned = original;
    EXPECT_TRUE(assigned.isEquivalentTo(&original, false));
    assigned = assigned;
    EXPECT_TRUE(assigned.isEquivalentTo(&original, false));

    // From an element of its own subtree: the source must survive until it is copied.
    assigned = *assigned.getChildElement(0);
    EXPECT_EQ(str(assigned.getTagName()), "c");
    EXPECT_EQ(str(assigned.getAllSubText()), "inner");
    EXPECT_EQ(assigned.getNumAttributes(), 0);

    // Appending copies of itself and of an ancestor ends.
    XmlElement twice(BString("t"));
    twice.addChildElement(element("c"));
    twice.copyChildrenAndAttributesFrom(twice);
    EXPECT_EQ(childTags(twice), "cc");
    XmlElement* child = twice.getChildElement(0);
    child->copyChildrenAndAttributesFrom(twice);
    EXPECT_EQ(childTags(*child), "cc");
    EXPECT_EQ(childTags(twice), "cc");

    std::unique_ptr<XmlElement> text(XmlElement::createTextElement(BString("hi")));
    EXPECT_TRUE(text->isTextElement());
    EXPECT_EQ(str(text->getText()), "hi");
}

// --- attributes ------------------------------------------------------------------------

TEST(XmlElementAttributes, KeepsOrderAndDuplicatesAndFindsTheFirst) {
    XmlElement e(BString("e"));
    e.setAttribute("a", "1");
    e.setAttribute("b", BString("2"));
    e.addAttributeNode(new XmlElement::XmlAttributeNode(BString("a"), BString("dup")));
    e.addAttributeNode(nullptr);
    e.setAttribute("a", "first");  // the first of the name changes
    EXPECT_EQ(e.getNumAttributes(), 3);
    const char* expected[][2] = {{"a", "first"}, {"b", "2"}, {"a", "dup"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(str(e.getAttributeName(i)), expected[i][0]) << i;
        EXPECT_EQ(str(e.getAttributeValue(i)), expected[i][1]) << i;
    }
    for (int outside : {-1, 3, 50}) {
        EXPECT_TRUE(e.getAttributeName(outside).isEmpty()) << outside;
        EXPECT_TRUE(e.getAttributeValue(outside).isEmpty()) << outside;
    }
    EXPECT_TRUE(e.hasAttribute("b"));
    EXPECT_FALSE(e.hasAttribute("B"));
    EXPECT_TRUE(e.compareAttribute("a", "first", false));
    EXPECT_FALSE(e.compareAttribute("a", "FIRST", true));  // always exact
    EXPECT_FALSE(e.compareAttribute("a", "dup", false));
    EXPECT_FALSE(e.compareAttribute("none", "", false));
    EXPECT_EQ(str(e.getStringAttribute("none", "def")), "def");
    EXPECT_EQ(str(e.getStringAttribute("none", static_cast<const char*>(nullptr))), "");
    EXPECT_EQ(str(e.getStringAttribute("none", BString("bdef"))), "bdef");
    EXPECT_EQ(str(e.getStringAttribute("b", BString("bdef"))), "2");

    e.removeAttribute("a");
    EXPECT_EQ(str(e.getStringAttribute("a", "")), "dup");
    e.removeAttribute("a");  // the last one: appending must still work
    e.removeAttribute("missing");
    e.setAttribute("c", 3);
    EXPECT_EQ(e.getNumAttributes(), 2);
    EXPECT_EQ(str(e.getAttributeName(1)), "c");
    e.removeAllAttributes();
    EXPECT_EQ(e.getNumAttributes(), 0);
    e.setAttribute("d", "4");
    EXPECT_EQ(str(e.getAttributeName(0)), "d");
}

TEST(XmlElementAttributes, ReadsAndWritesTypedValues) {
    const struct {
        const char* value;  // null: missing
        int asInt;          // default 77
        bool asBool;        // default true
    } rows[] = {
        {nullptr, 77, true}, {"12", 12, true},   {"12x", 0, true}, {"", 0, false},
        {"0x10", 16, false}, {"$1F", 31, false}, {"-5", -5, false}, {" yes", 0, true},
        {"no", 0, false},    {"1", 1, true},     {"T", 0, true},    {"true", 0, true},
        {"Y", 0, true},      {"   ", 0, false},  {"0", 0, false},   {"N", 0, false},
    };
    for (const auto& row : rows) {
        XmlElement e(BString("e"));
        if (row.value != nullptr)
            e.setAttribute("v", row.value);
        const std::string name = row.value ? row.value : "(missing)";
        EXPECT_EQ(e.getIntAttribute("v", 77), row.asInt) << name;
        EXPECT_EQ(e.getBoolAttribute("v", 1), row.asBool) << name;
    }

    XmlElement e(BString("e"));
    EXPECT_FALSE(e.getBoolAttribute("v", 0));
    EXPECT_EQ(e.getDoubleAttribute("v", 2.5), 2.5);
    const struct {
        double value;
        const char* text;
    } doubles[] = {{1.0 / 3, "0.333333333"}, {2.5, "2.5"}, {-1e300, "-1e+300"},
                   {123456789012.0, "1.23456789e+11"}, {0.0, "0"}};
    for (const auto& row : doubles) {
        e.setAttribute("d", row.value);
        EXPECT_EQ(str(e.getStringAttribute("d", "")), row.text) << row.text;
    }
    e.setAttribute("d", "0.25");
    EXPECT_EQ(e.getDoubleAttribute("d", 0), 0.25);
    e.setBoolAttribute("b", 5);
    EXPECT_EQ(str(e.getStringAttribute("b", "")), "Y");
    e.setBoolAttribute("b", 0);
    EXPECT_EQ(str(e.getStringAttribute("b", "")), "N");
    e.setAttribute("i", -42);
    EXPECT_EQ(str(e.getStringAttribute("i", "")), "-42");
}

// --- text and tags ---------------------------------------------------------------------

TEST(XmlElementText, JoinsDirectTextChildrenOnly) {
    XmlElement e(BString("e"));
    e.setText(BString("ignored on an element with a name"));
    EXPECT_TRUE(e.getText().isEmpty());
    EXPECT_FALSE(e.hasAttribute("text"));
    e.addTextElement(BString("a"));
    e.addChildElement(element("c"));
    e.getChildElement(1)->addTextElement(BString("deeper"));
    e.addTextElement(BString("b"));
    EXPECT_EQ(str(e.getAllSubText()), "ab");

    XmlElement text(0);
    EXPECT_TRUE(text.isTextElement());
    EXPECT_TRUE(text.getText().isEmpty());
    text.setText(BString("t"));
    EXPECT_EQ(str(text.getText()), "t");
    EXPECT_EQ(str(text.getAttributeName(0)), "text");
}

TEST(XmlElementTags, StoresStringsNumbersAndLists) {
    XmlElement e(BString("e"));
    e.addStringTag(BString("s"), BString("first"));
    e.addStringTag(BString("s"), BString("second"));
    e.addStringTag(BString("empty"), BString());
    EXPECT_EQ(e.getChildByName("empty"), nullptr);
    BString text("unchanged");
    EXPECT_FALSE(e.readStringTag(BString("missing"), text));
    EXPECT_EQ(str(text), "unchanged");
    EXPECT_TRUE(e.readStringTag(BString("s"), text));
    EXPECT_EQ(str(text), "first");
    EXPECT_EQ(str(e.readStringTagDef(BString("s"), BString("d"))), "first");
    EXPECT_EQ(str(e.readStringTagDef(BString("x"), BString("d"))), "d");
    EXPECT_EQ(str(e.getChildElementAllSubText("s", BString("d"))), "first");
    EXPECT_EQ(str(e.getChildElementAllSubText("x", BString("d"))), "d");

    const struct {
        int value;
        int hex;
        const char* text;
    } written[] = {{0, 1, "0x0"},         {255, 1, "0xFF"},        {0x1A2, 7, "0x1A2"},
                   {-1, 1, "0xFFFFFFFF"}, {-7, 0, "-7"},           {123, 0, "123"},
                   {INT32_MIN, 0, "-2147483648"}};
    for (const auto& row : written) {
        XmlElement holder(BString("h"));
        holder.addNumberTag(BString("n"), row.value, row.hex);
        ASSERT_NE(holder.getChildByName("n"), nullptr) << row.text;
        EXPECT_EQ(str(holder.getChildByName("n")->getStringAttribute("num", "")), row.text);
        EXPECT_FALSE(holder.getChildByName("n")->hasChildElements()) << row.text;
        int back = 0;
        EXPECT_TRUE(holder.readNumberTag(BString("n"), back)) << row.text;
        EXPECT_EQ(back, row.value) << row.text;
    }

    const struct {
        const char* num;  // null: no attribute
        bool read;
        int value;
    } read[] = {{" 12 ", true, 12}, {"0x1f", true, 31}, {"$10", true, 16}, {"-5", true, -5},
                {"12x", false, 0},  {"", false, 0},     {"0x", false, 0},  {"1 2", false, 0},
                {nullptr, false, 0}};
    for (const auto& row : read) {
        XmlElement holder(BString("h"));
        XmlElement* tag = element("n");
        if (row.num != nullptr)
            tag->setAttribute("num", row.num);
        holder.addChildElement(tag);
        holder.addNumberTag(BString("n"), 99, 0);  // a later tag of the name is not looked at
        int value = -1;
        const std::string name = row.num ? row.num : "(none)";
        EXPECT_EQ(holder.readNumberTag(BString("n"), value), row.read) << name;
        EXPECT_EQ(value, row.read ? row.value : -1) << name;
        EXPECT_EQ(holder.readNumberTagDef(BString("n"), 1234), row.read ? row.value : 1234)
            << name;
    }

    TStringList lines;
    lines.Add(BString("a"));
    lines.Add(BString(""));
    lines.Add(BString("b"));
    XmlElement lists(BString("l"));
    lists.addStringList(BString("list"), BString("item"), lines);
    EXPECT_EQ(lists.getChildByName("list")->getNumChildElements(), 2);
    lists.getChildByName("list")->addChildElement(element("other"));  // not an item
    TStringList back;
    back.Add(BString("old"));
    EXPECT_EQ(lists.readStringList(BString("list"), BString("item"), back), 2);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(str(back.GetString(0)), "a");
    EXPECT_EQ(str(back.GetString(1)), "b");
    EXPECT_EQ(lists.readStringList(BString("none"), BString("item"), back), -1);
    EXPECT_EQ(back.Count(), 0);
    TStringList none;
    lists.addStringList(BString("emptylist"), BString("item"), none);
    EXPECT_EQ(lists.readStringList(BString("emptylist"), BString("item"), back), 0);
}

// --- equivalence -----------------------------------------------------------------------

TEST(XmlElementEquivalence, ComparesNamesAttributesAndChildren) {
    // Each row describes a change to a copy of the base tree.
    const auto base = [] {
        auto e = std::make_unique<XmlElement>(BString("e"));
        e->setAttribute("a", "1");
        e->setAttribute("b", "2");
        e->addChildElement(element("c"));
        e->getChildElement(0)->setAttribute("x", "y");
        e->addTextElement(BString("t"));
        return e;
    };
    const struct {
        const char* change;
        void (*apply)(XmlElement&);
        bool inOrder;
        bool anyOrder;
    } rows[] = {
        {"none", [](XmlElement&) {}, true, true},
        {"attributes swapped",
         [](XmlElement& e) {
             e.removeAttribute("a");
             e.setAttribute("a", "1");
         },
         false, true},
        {"attribute value", [](XmlElement& e) { e.setAttribute("b", "3"); }, false, false},
        {"extra attribute", [](XmlElement& e) { e.setAttribute("z", ""); }, false, false},
        {"duplicate attribute",
         [](XmlElement& e) {
             e.addAttributeNode(new XmlElement::XmlAttributeNode(BString("a"), BString("1")));
         },
         false, false},
        {"tag name", [](XmlElement& e) { e = XmlElement(BString("E")); }, false, false},
        {"child attribute", [](XmlElement& e) { e.getChildElement(0)->setAttribute("x", "Y"); },
         false, false},
        {"text", [](XmlElement& e) { e.getChildElement(1)->setText(BString("u")); }, false,
         false},
        {"extra child", [](XmlElement& e) { e.addChildElement(element("d")); }, false, false},
        {"missing child", [](XmlElement& e) { e.deleteAllTextElements(); }, false, false},
        {"grandchild", [](XmlElement& e) { e.getChildElement(0)->addTextElement(BString("g")); },
         false, false},
    };
    for (const auto& row : rows) {
        auto a = base();
        auto b = base();
        row.apply(*b);
        EXPECT_EQ(a->isEquivalentTo(b.get(), false), row.inOrder) << row.change;
        EXPECT_EQ(b->isEquivalentTo(a.get(), false), row.inOrder) << row.change;
        EXPECT_EQ(a->isEquivalentTo(b.get(), true), row.anyOrder) << row.change;
        EXPECT_EQ(b->isEquivalentTo(a.get(), true), row.anyOrder) << row.change;
    }
    auto a = base();
    EXPECT_TRUE(a->isEquivalentTo(a.get(), false));
    EXPECT_FALSE(a->isEquivalentTo(nullptr, true));
}

// --- writing ---------------------------------------------------------------------------

TEST(XmlEscape, WritesPureAsciiByCodePoint) {
    const std::string raw =
        "abcxyzABCXYZ0189 .,;:-()_+=?!'#@[]/\\*%~{}";  // every byte that stays as it is
    const struct {
        std::string text;
        std::string inText;
        std::string inAttribute;
    } rows[] = {
        {raw, raw, raw},
        {"\"&<>", "&quot;&amp;&lt;&gt;", "&quot;&amp;&lt;&gt;"},
        {"a\nb\rc\r\n", "a\nb\rc\r\n", "a&#10;b&#13;c&#13;&#10;"},
        {"\t\x01\x1f\x7f", "&#9;&#1;&#31;&#127;", "&#9;&#1;&#31;&#127;"},
        {"$^`|", "&#36;&#94;&#96;&#124;", "&#36;&#94;&#96;&#124;"},
        {"\xC3\xA9 \xE2\x82\xAC", "&#233; &#8364;", "&#233; &#8364;"},
        {"\xF0\x9F\x98\x80!", "&#128512;!", "&#128512;!"},
        // Bytes that are no UTF-8 stand for themselves and nothing after them is lost.
        {"x\x80y", "x&#128;y", "x&#128;y"},
        {"x\xC3", "x&#195;", "x&#195;"},
        // A byte that cannot continue a sequence cuts it short and is kept by itself.
        {"\xC3<", "&#195;&lt;", "&#195;&lt;"},
        {"\xE2\x82&x", "&#8320;&amp;x", "&#8320;&amp;x"},
        {"\xC3\xC3\xA9", "&#195;&#233;", "&#195;&#233;"},
        {"\xF0\x9F\x98\"", "&#128512;&quot;", "&#128512;&quot;"},
        {"\xE2\x82\n", "&#8320;\n", "&#8320;&#10;"},
        {"", "", ""},
        // Pieces longer than the writer's block, and references across its boundaries.
        {std::string(5000, 'a') + "&" + std::string(4095, 'b') + "\t",
         std::string(5000, 'a') + "&amp;" + std::string(4095, 'b') + "&#9;",
         std::string(5000, 'a') + "&amp;" + std::string(4095, 'b') + "&#9;"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(escaped(row.text, false), row.inText) << row.inText.substr(0, 40);
        EXPECT_EQ(escaped(row.text, true), row.inAttribute) << row.inText.substr(0, 40);
    }
}

TEST(XmlWriter, IndentsOneSpacePerLevelWithCrLf) {
    XmlElement a(BString("a"));
    a.setAttribute("x", "1");
    a.addChildElement(element("b"));
    a.addStringTag(BString("d"), BString("t"));

    XmlElement mixed(BString("m"));
    mixed.addTextElement(BString("x"));
    mixed.addTextElement(BString("y"));
    mixed.addChildElement(element("b"));
    mixed.getChildElement(2)->addChildElement(element("c"));
    mixed.addTextElement(BString("z"));
    mixed.getChildElement(3)->setText(BString("z\nw"));

    XmlElement text(0);
    text.setText(BString("t<"));
    XmlElement onlyElement(BString("o"));
    onlyElement.addChildElement(element("i"));

    const struct {
        const XmlElement* element;
        int level;
        const char* expected;
    } rows[] = {
        {&a, 0, "<a x=\"1\">\r\n <b/>\r\n <d>t</d>\r\n</a>\r\n"},
        {&a, 2, "  <a x=\"1\">\r\n   <b/>\r\n   <d>t</d>\r\n  </a>\r\n"},
        {&a, -1, "<a x=\"1\"><b/><d>t</d></a>"},
        {&mixed, 0, "<m>\r\n xy\r\n <b>\r\n  <c/>\r\n </b>\r\n z\nw\r\n</m>\r\n"},
        {&mixed, 1, " <m>\r\n  xy\r\n  <b>\r\n   <c/>\r\n  </b>\r\n  z\nw\r\n </m>\r\n"},
        {&mixed, -1, "<m>xy<b><c/></b>z\nw</m>"},
        {&text, 0, " t&lt;"},
        {&text, 2, "     t&lt;"},
        {&text, -1, "t&lt;"},
        {&onlyElement, 0, "<o>\r\n <i/>\r\n</o>\r\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(written(*row.element, row.level), row.expected)
            << str(row.element->getTagName()) << " " << row.level;
    }
}

TEST(XmlWriter, WrapsAttributesPastARunningLengthOf60) {
    const std::string v20(20, 'v');
    const struct {
        std::vector<std::pair<std::string, std::string>> attributes;
        int level;
        std::string expected;
    } rows[] = {
        // 29, 58: three stay on the tag's line, the fourth wraps under level + "tag" + 1.
        {{{"n0001", v20}, {"n0002", v20}, {"n0003", v20}},
         0,
         "<tag n0001=\"" + v20 + "\" n0002=\"" + v20 + "\" n0003=\"" + v20 + "\"/>\r\n"},
        {{{"n0001", v20}, {"n0002", v20}, {"n0003", v20}, {"n0004", v20}},
         1,
         " <tag n0001=\"" + v20 + "\" n0002=\"" + v20 + "\" n0003=\"" + v20 + "\"\r\n" +
             std::string(5, ' ') + " n0004=\"" + v20 + "\"/>\r\n"},
        // Exactly 60 does not wrap; 61 does. The unescaped length counts.
        {{{"n", std::string(55, 'x')}, {"m", "&&"}},
         0,
         "<tag n=\"" + std::string(55, 'x') + "\" m=\"&amp;&amp;\"/>\r\n"},
        {{{"n", std::string(10, '&') + std::string(45, 'x')}, {"m", "1"}},
         0,
         "<tag n=\"" + std::string("&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;") +
             std::string(45, 'x') + "\" m=\"1\"/>\r\n"},
        {{{"n", std::string(56, 'x')}, {"m", "1"}, {"k", "2"}},
         0,
         "<tag n=\"" + std::string(56, 'x') + "\"\r\n     m=\"1\" k=\"2\"/>\r\n"},
        {{{"n", std::string(56, 'x')}, {"m", "1"}},
         -1,
         "<tag n=\"" + std::string(56, 'x') + "\" m=\"1\"/>"},
        {{{"line", "a\nb"}}, 0, "<tag line=\"a&#10;b\"/>\r\n"},
    };
    for (const auto& row : rows) {
        XmlElement e(BString("tag"));
        for (const auto& [name, value] : row.attributes)
            e.addAttributeNode(
                new XmlElement::XmlAttributeNode(BString(name.c_str()), BString(value.c_str())));
        EXPECT_EQ(written(e, row.level), row.expected) << row.expected;
    }
}

TEST(XmlWriter, CreatesDocumentsWithHeaderAndDtd) {
    XmlElement a(BString("a"));
    a.addChildElement(element("b"));
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const struct {
        const char* dtd;
        bool oneLine;
        bool withHeader;
        const char* encoding;
        std::string expected;
    } rows[] = {
        {"", true, true, "UTF-8", header + "<a><b/></a>"},
        {"", false, true, "UTF-8", header + "\r\n\r\n<a>\r\n <b/>\r\n</a>\r\n"},
        {"<!DOCTYPE a>", false, true, "UTF-8",
         header + "\r\n\r\n<!DOCTYPE a>\r\n<a>\r\n <b/>\r\n</a>\r\n"},
        {"<!DOCTYPE a>", true, true, "UTF-8", header + "<!DOCTYPE a> <a><b/></a>"},
        {"<!DOCTYPE a>", true, false, "UTF-8", "<!DOCTYPE a> <a><b/></a>"},
        {"", false, false, "UTF-8", "<a>\r\n <b/>\r\n</a>\r\n"},
        {"", true, true, "ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?> <a><b/></a>"},
        {"", true, true, nullptr, "<?xml version=\"1.0\" encoding=\"\"?> <a><b/></a>"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(str(a.createDocument(BString(row.dtd), row.oneLine, row.withHeader, row.encoding)),
                  row.expected)
            << row.expected;
    }
}

// --- files -----------------------------------------------------------------------------

XmlElement sample() {
    XmlElement a(BString("a"));
    a.setAttribute("x", "\xC3\xA9");
    a.addStringTag(BString("d"), BString("t"));
    return a;
}

const std::string kSampleFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<!DOCTYPE a>\r\n"
    "<a x=\"&#233;\">\r\n <d>t</d>\r\n</a>\r\n";

TEST(XmlFile, ReplacesTheFileWithTheDocument) {
    TempFolder folder;
    folder.write("doc.xml", "old content that is longer than the new one ..................");
    ::chmod(folder.file("doc.xml").c_str(), 0640);
    const XmlElement a = sample();
    ASSERT_TRUE(a.writeToFile(BString(folder.file("doc.xml").c_str()), BString("<!DOCTYPE a>"),
                              "UTF-8"));
    EXPECT_EQ(folder.readFile("doc.xml"), kSampleFile);
    struct stat st {};
    ASSERT_EQ(::stat(folder.file("doc.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    ASSERT_TRUE(a.writeToFile(BString(folder.file("new.xml").c_str()), BString(), "UTF-8"));
    EXPECT_EQ(folder.readFile("new.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<a x=\"&#233;\">\r\n"
              " <d>t</d>\r\n</a>\r\n");
    EXPECT_EQ(folder.names(), (Names{"doc.xml", "new.xml"}));
}

// What happened to the names in a folder, as "create NAME", "from NAME" and "to NAME".
std::vector<std::string> folderEvents(int watch) {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0)
            return events;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const std::string name = event->len > 0 ? event->name : "";
            if ((event->mask & IN_CREATE) != 0)
                events.push_back("create " + name);
            if ((event->mask & IN_MOVED_FROM) != 0)
                events.push_back("from " + name);
            if ((event->mask & IN_MOVED_TO) != 0)
                events.push_back("to " + name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST(XmlFile, WritesABareNameThroughATemporaryFileInTheCurrentFolder) {
    TempFolder folder;
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0);
    folder.write("here.xml", "old");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    const bool ok = sample().writeToFile(BString("here.xml"), BString("<!DOCTYPE a>"), "UTF-8");
    ASSERT_EQ(::chdir(previous), 0);
    const std::vector<std::string> events = folderEvents(watch);
    ::close(watch);
    EXPECT_TRUE(ok);
    EXPECT_EQ(folder.readFile("here.xml"), kSampleFile);
    EXPECT_EQ(folder.names(), Names{"here.xml"});
    // The temporary file was made here and renamed here, not somewhere else and moved in.
    ASSERT_EQ(events.size(), 3u) << ::testing::PrintToString(events);
    const std::string temp = events[0].substr(7);
    EXPECT_EQ(events[0], "create " + temp);
    EXPECT_NE(temp, "here.xml");
    EXPECT_EQ(events[1], "from " + temp);
    EXPECT_EQ(events[2], "to here.xml");
}

struct FileCase {
    std::string target;
    int limit;  // RLIMIT_FSIZE for the child, 0: none
    bool readOnly;
};

// In a child, as the limits and the user change there. Root may write any file, so a
// read-only target is tried as "nobody" in a folder everyone may write.
int writeInChild(void* context) {
    const FileCase& c = *static_cast<const FileCase*>(context);
    if (c.limit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // past the limit a write fails instead of killing
        const rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 2;
    }
    if (c.readOnly && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 3;
    XmlElement big(BString("big"));
    for (int i = 0; i < 2000; ++i)
        big.addStringTag(BString("item"), BString("a line long enough to fill the file"));
    return big.writeToFile(BString(c.target.c_str()), BString(), "UTF-8") ? 1 : 0;
}

TEST(XmlFile, FailsWithoutTouchingTheOldFile) {
    TempFolder folder;
    const std::string old = "<old/>\r\n";
    folder.write("keep.xml", old);
    folder.write("locked.xml", old);
    ASSERT_EQ(::mkdir(folder.file("dir.xml").c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.file("locked.xml").c_str(), 0444), 0);

    const struct {
        FileCase c;
        const char* why;
    } rows[] = {
        {{folder.file("keep.xml"), 4096, false}, "a write past the file-size limit"},
        {{folder.file("locked.xml"), 0, true}, "a read-only file"},
        {{folder.file("dir.xml"), 0, false}, "a folder in the file's place"},
        {{folder.file("missing/doc.xml"), 0, false}, "a missing folder"},
        {{folder.file("keep.xml/doc.xml"), 0, false}, "a file in the folder's place"},
    };
    for (const auto& row : rows) {
        FileCase c = row.c;
        EXPECT_EQ(TestSupport::runInChild(writeInChild, &c), 0) << row.why;
        EXPECT_EQ(folder.readFile("keep.xml"), old) << row.why;
        EXPECT_EQ(folder.readFile("locked.xml"), old) << row.why;
        EXPECT_EQ(folder.names(), (Names{"dir.xml", "keep.xml", "locked.xml"})) << row.why;
    }
    // Without the limit the same tree is written, so the limit is what made it fail.
    FileCase fine{folder.file("keep.xml"), 0, false};
    EXPECT_EQ(TestSupport::runInChild(writeInChild, &fine), 1);
    EXPECT_GT(folder.readFile("keep.xml").size(), 4096u);
}

}  // namespace
}  // namespace Tr
