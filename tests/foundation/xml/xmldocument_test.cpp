#include "foundation/xml/xmldocument.h"

#include "foundation/text/exception.h"
#include "foundation/xml/xmlelement.h"
#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace Tr {
namespace {

using TestSupport::TempFolder;
using Tree = std::unique_ptr<XmlElement>;

// A tree as one line: tag{name=value,...}(child,...), a text element as 'text', one without
// a text as ~; "null" for no tree.
std::string dump(const XmlElement* e) {
    if (e == nullptr)
        return "null";
    if (e->isTextElement())
        return e->hasAttribute("text") ? "'" + std::string(e->getText().c_str()) + "'" : "~";
    std::string out = e->getTagName().c_str();
    if (e->getNumAttributes() > 0) {
        out += "{";
        for (int i = 0; i < e->getNumAttributes(); ++i) {
            if (i > 0)
                out += ",";
            out += std::string(e->getAttributeName(i).c_str()) + "=" +
                   e->getAttributeValue(i).c_str();
        }
        out += "}";
    }
    if (e->getNumChildElements() > 0) {
        out += "(";
        for (int i = 0; i < e->getNumChildElements(); ++i) {
            if (i > 0)
                out += ",";
            out += dump(e->getChildElement(i));
        }
        out += ")";
    }
    return out;
}

struct Parsed {
    std::string tree;
    std::string error;
};

Parsed parse(const std::string& text, bool onlyOuter = false) {
    XmlDocument doc(BString(text.c_str()));
    Tree tree(doc.getDocumentElement(onlyOuter));
    return {dump(tree.get()), doc.getLastParseError().c_str()};
}

struct Row {
    const char* input;
    const char* tree;
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const Row& row) {
    return os << "input: " << row.input;
}

void expectRows(const Row* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        const Parsed got = parse(row.input);
        EXPECT_EQ(got.tree, row.tree) << row;
        EXPECT_EQ(got.error, row.error) << row;
    }
}

TEST(XmlDocument, ReadsStructureHeadersAndMarkupLeniently) {
    const Row rows[] = {
        {"<a/>", "a", ""},
        {"hello", "null", ""},
        {"", "null", "not enough input"},
        {"<?xml version=\"1.0\"", "null", "incorrect xml header"},
        {"<?xml version=\"1.0\"?>\r\n<a x=\"1\"/>", "a{x=1}", ""},
        // The DOCTYPE ends where its angle brackets balance; its content is not used.
        {"<?xml?><!DOCTYPE a [<!ENTITY e \"<b/>\">]>\n<a/>", "a", ""},
        {"<!-- c --><?pi x?><!--><a <!-- c --> x='1'><!-- in --></a>", "a{x=1}", ""},
        // A comment splits character data into two text elements.
        {"<a>x<!-- c -->y</a>", "a('x','y')", ""},
        {"<a>  hello  <b/> world </a>", "a('hello',b,'world')", ""},
        // A closing tag closes the open element whatever its name.
        {"<a><b></x></a>", "a(b)", ""},
        {"< a/>", "a", ""},
        {"<a-b.c:d_1 x:y='1'/>", "a-b.c:d_1{x:y=1}", ""},
        {"<a x=\"it's\" y='say \"hi\"' z='<&#10;>'/>", "a{x=it's,y=say \"hi\",z=<\n>}", ""},
        // An unquoted value ends the head there; the rest is content of the enclosing element.
        {"<r><a x=1/></r>", "r(a,'1/>')", ""},
        {"<a><![CDATA[ <x> &amp; ]]></a>", "a(' <x> &amp; ')", ""},
        {"<a><![CDATA[ <x>", "null", "unterminated CDATA section"},
        {"<>", "null", "tag name missing"},
        {"<a><!x/></a>", "null", "tag name missing"},
        {"<a x='1' !>", "null", "illegal character found in a: '!'"},
        {"<a><b / ></a>", "null", "illegal character found in b: '/'"},
        {"<a x='1", "null", "unmatched quotes"},
        {"<a>", "null", "unmatched tags"},
        {"<a><b>text", "null", "unmatched tags"},
        // The earlier error stands when the enclosing content then meets the end.
        {"<a><b !>", "null", "illegal character found in b: '!'"},
        // Nor does a later problem that the parse carries on past undo it.
        {"<a><b !/>&foo;&#0;</a>", "null", "illegal character found in b: '!'"},
        // A closing tag that nothing closes ends the text; nothing past it is read.
        {"<a>x</a", "null", "unmatched tags"},
        {"<a><b/></", "null", "unmatched tags"},
        // Nor is anything past the end read when the text ends inside a reference.
        {"<a>&#12", "null", "unmatched tags"},
        {"<a>&#x1", "null", "unmatched tags"},
        {"<a>&#", "null", "unmatched tags"},
        {"<a>&a", "null", "unmatched tags"},
        {"<a x='&#12", "null", "unmatched quotes"},
        {"<a x='&#x", "null", "unmatched quotes"},
        {"<a x='&", "null", "unmatched quotes"},
    };
    expectRows(rows, std::size(rows));
}

TEST(XmlDocument, ExpandsEntitiesInContentAndAttributes) {
    const Row rows[] = {
        {"<a>&AMP;&Lt;&gt;&QUOT;&apos;</a>", "a('&<>\"'')", ""},
        {"<a x='&amp;&LT;&quot;'/>", "a{x=&<\"}", ""},
        {"<a>&#65;&#x41;&#X61;</a>", "a('AAa')", ""},
        {"<a x='&#x41;&#66;'/>", "a{x=AB}", ""},
        // "#" and no number: the "&" stays, the rest is text.
        {"<a>&#;</a>", "a('&;')", "illegal escape sequence"},
        // Unknown entities keep their name, in content as in attribute values.
        {"<a x='&foo;'/>", "a{x=foo}", "DTD entities not supported"},
        {"<a>&nbsp;x &copy;</a>", "a('nbspx copy')", "DTD entities not supported"},
        // An entity whose text is markup is read in place, after the text element it stands in.
        {"<a>x&<b y='1'/>;z</a>", "a('xz',b{y=1})", "DTD entities not supported"},
        // An "&" with no ";" anywhere after it ends the input.
        {"<a>AT&T</a>", "null", "unmatched tags"},
        {"<a x='AT&T'/>", "null", "unmatched quotes"},
    };
    expectRows(rows, std::size(rows));
}

TEST(XmlDocument, DecodesCharacterReferencesAsUtf8) {
    const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
    struct Ref {
        const char* reference;
        std::string text;
        const char* error;
    };
    const Ref rows[] = {
        {"&#233;", "\xC3\xA9", ""},
        {"&#x20AC;", "\xE2\x82\xAC", ""},
        {"&#8364;", "\xE2\x82\xAC", ""},
        {"&#x1F600;", "\xF0\x9F\x98\x80", ""},
        {"&#1114111;", "\xF4\x8F\xBF\xBF", ""},
        {"&#x7F;&#x80;&#x7FF;&#x800;&#xFFFF;&#x10000;",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80", ""},
        // References to no character.
        {"&#0;", bad, "illegal escape sequence"},
        {"&#x;", bad, "illegal escape sequence"},
        {"&#xD800;", bad, "illegal escape sequence"},
        {"&#57343;", bad, "illegal escape sequence"},
        {"&#1114112;", bad, "illegal escape sequence"},
        {"&#xFFFFFFFF;", bad, "illegal escape sequence"},
        // 2^32 + 65 would wrap to "A" in 32 bits.
        {"&#4294967361;", bad, "illegal escape sequence"},
        {"&#999999999999;", bad, "illegal escape sequence"},
        {"&#6a5;", bad, "illegal escape sequence"},
        // Too long: the 13th character stands in for the ";"; a ninth hex digit likewise.
        {"&#0000000000659;x", "A;x", "illegal escape sequence"},
        {"&#x000000412;x", "A;x", "illegal escape sequence"},
        // A byte that is no hex digit ends the reference and is passed over.
        {"&#x41g;", "A;", "illegal escape sequence"},
    };
    for (const Ref& row : rows) {
        const std::string input = std::string("<a>") + row.reference + "</a>";
        XmlDocument doc(BString(input.c_str()));
        Tree tree(doc.getDocumentElement(false));
        ASSERT_NE(tree, nullptr) << row.reference;
        EXPECT_EQ(std::string(tree->getAllSubText().c_str()), row.text) << row.reference;
        EXPECT_STREQ(doc.getLastParseError().c_str(), row.error) << row.reference;
    }
}

TEST(XmlDocument, NonAsciiTextSurvivesTheWriterAndARead) {
    const BString text("caf\xC3\xA9 5 \xE2\x82\xAC \xF0\x9F\x98\x80");
    XmlElement original(BString("a"));
    original.setAttribute("v", text);
    original.addTextElement(text);
    const BString written = original.createDocument(BString(), false, true, "UTF-8");
    ASSERT_NE(std::string(written.c_str()).find("caf&#233; 5 &#8364; &#128512;"), std::string::npos)
        << written.c_str();

    XmlDocument doc(written);
    Tree tree(doc.getDocumentElement(false));
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(doc.getLastParseError().c_str(), "");
    EXPECT_TRUE(tree->isEquivalentTo(&original, false)) << dump(tree.get());
}

TEST(XmlDocument, KeepsDuplicateAttributesAndFindsTheFirst) {
    XmlDocument doc(BString("<a x='1' y='2' x='3'/>"));
    Tree tree(doc.getDocumentElement(false));
    ASSERT_EQ(dump(tree.get()), "a{x=1,y=2,x=3}");
    EXPECT_STREQ(tree->getStringAttribute("x", "").c_str(), "1");
}

TEST(XmlDocument, OuterElementOnlyGivesItsAttributesWithoutChildren) {
    const char* text = "<?xml version='1.0'?><a x='1' y='2'><b/>text<c/></a>";
    EXPECT_EQ(parse(text, true).tree, "a{x=1,y=2}");
    EXPECT_EQ(parse(text, false).tree, "a{x=1,y=2}(b,'text',c)");
    // The content is not read, so its faults do not matter.
    EXPECT_EQ(parse("<a x='1'><b>", true).tree, "a{x=1}");
}

TEST(XmlDocument, EachParseStartsAfresh) {
    XmlDocument doc(BString("<a x='&foo;'/>"));
    for (int i = 0; i < 2; ++i) {
        Tree tree(doc.getDocumentElement(false));
        EXPECT_EQ(dump(tree.get()), "a{x=foo}");
        EXPECT_STREQ(doc.getLastParseError().c_str(), "DTD entities not supported");
    }
    XmlDocument broken(BString("<a>"));
    EXPECT_EQ(broken.getDocumentElement(false), nullptr);
    EXPECT_EQ(broken.getDocumentElement(false), nullptr);
    EXPECT_STREQ(broken.getLastParseError().c_str(), "unmatched tags");
}

std::string nested(int depth, bool closed) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    if (closed) {
        for (int i = 0; i < depth; ++i)
            text += "</a>";
    }
    return text;
}

TEST(XmlDocument, StopsAtTheNestingLimitInsteadOfOverflowingTheStack) {
    {
        XmlDocument doc(BString(nested(XmlDocument::kMaxDepth, true).c_str()));
        Tree tree(doc.getDocumentElement(false));
        ASSERT_NE(tree, nullptr);
        EXPECT_STREQ(doc.getLastParseError().c_str(), "");
        int depth = 0;
        for (const XmlElement* e = tree.get(); e != nullptr; e = e->getChildElement(0))
            ++depth;
        EXPECT_EQ(depth, XmlDocument::kMaxDepth);

        // The deepest tree read is copied, compared, written and read again.
        const XmlElement copy(*tree);
        EXPECT_TRUE(copy.isEquivalentTo(tree.get(), false));
        XmlDocument again(tree->createDocument(BString(), false, true, "UTF-8"));
        Tree reread(again.getDocumentElement(false));
        EXPECT_TRUE(reread != nullptr && reread->isEquivalentTo(tree.get(), false));
    }
    for (int depth : {XmlDocument::kMaxDepth + 1, 1000000}) {
        for (bool closed : {true, false}) {
            XmlDocument doc(BString(nested(depth, closed).c_str()));
            EXPECT_EQ(doc.getDocumentElement(false), nullptr) << depth;
            EXPECT_STREQ(doc.getLastParseError().c_str(), "elements nested too deeply") << depth;
        }
    }
    // Elements an entity brings in count as well.
    const std::string inEntity = nested(XmlDocument::kMaxDepth - 1, false) + "&<a><a/></a>;";
    XmlDocument doc(BString(inEntity.c_str()));
    EXPECT_EQ(doc.getDocumentElement(false), nullptr);
    EXPECT_STREQ(doc.getLastParseError().c_str(), "elements nested too deeply");
}

TEST(XmlDocument, ReadsFilesAndKeepsTheContentOfAWholeTreeParse) {
    TempFolder folder;
    folder.write("a.xml", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a x=\"1\"><b/></a>\r\n");
    const BString name(folder.file("a.xml").c_str());
    EXPECT_STREQ(readStringFromFile(name).c_str(), "<?xml version=\"1.0\"?>\r\n<a x=\"1\"><b/></a>\r\n");

    XmlDocument outer(name, 0);
    Tree first(outer.getDocumentElement(true));
    EXPECT_EQ(dump(first.get()), "a{x=1}");
    XmlDocument whole(name, 0);
    Tree tree(whole.getDocumentElement(false));
    EXPECT_EQ(dump(tree.get()), "a{x=1}(b)");

    // Only the whole-tree parse kept the content.
    ASSERT_EQ(std::remove(folder.file("a.xml").c_str()), 0);
    Tree again(whole.getDocumentElement(false));
    EXPECT_EQ(dump(again.get()), "a{x=1}(b)");
    EXPECT_EQ(outer.getDocumentElement(true), nullptr);
    EXPECT_STREQ(outer.getLastParseError().c_str(), "not enough input");

    // The text ends at a zero byte.
    folder.write("z.xml", std::string("<a/>\0<b/>", 9));
    EXPECT_STREQ(readStringFromFile(BString(folder.file("z.xml").c_str())).c_str(), "<a/>");

    folder.write("empty.xml", "");
    XmlDocument empty(BString(folder.file("empty.xml").c_str()), 0);
    EXPECT_EQ(empty.getDocumentElement(false), nullptr);
    EXPECT_STREQ(empty.getLastParseError().c_str(), "not enough input");
}

TEST(XmlDocument, RefusesUtf16FilesWithAnException) {
    TempFolder folder;
    for (const std::string& bom : {std::string("\xFE\xFF"), std::string("\xFF\xFE")}) {
        folder.write("u.xml", bom + std::string("\0<\0a\0/\0>", 8));
        const BString name(folder.file("u.xml").c_str());
        try {
            readStringFromFile(name);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Unicode currently not supported.");
        }
        XmlDocument doc(name, 0);
        EXPECT_THROW(doc.getDocumentElement(false), Exception);
        EXPECT_THROW(doc.getDocumentElement(true), Exception);
    }
    // Files too short for a byte-order mark are text (a single byte reads as the empty text);
    // the mark's bytes are never looked for past the file's end.
    const std::pair<std::string, std::string> shortFiles[] = {
        {"\xFE", ""}, {"\xFF", ""}, {"\xEF", ""}, {"\xFE!", "\xFE!"},
        {"\xEF\xBB", "\xEF\xBB"}, {"\xEF\xBB\xBF", ""}, {"\xEF\xBB\xBF" "ab", "ab"},
    };
    for (const auto& [bytes, text] : shortFiles) {
        folder.write("short.xml", bytes);
        EXPECT_EQ(std::string(readStringFromFile(BString(folder.file("short.xml").c_str())).c_str()),
                  text)
            << bytes.size() << " bytes";
    }
    // A missing file is the empty text.
    EXPECT_TRUE(readStringFromFile(BString(folder.file("missing.xml").c_str())).isEmpty());
}

TEST(XmlDocument, OfferedMembers) {
    XmlDocument doc(BString("<a/>"));
    // Outside a parse there is no read position.
    EXPECT_EQ(doc.readNextChar(), 0);
    EXPECT_EQ(doc.findNextTokenLength(), 0);
    EXPECT_STREQ(doc.getParameterEntity(BString("p")).c_str(), "p");

    struct Entity {
        const char* name;
        std::string text;
        const char* error;
    };
    const Entity rows[] = {
        {"amp", "&", ""},      {"quot", "\"", ""},      {"apos", "'", ""},
        {"lt", "<", ""},       {"gt", ">", ""},         {"#65", "A", ""},
        {"#x41", "A", ""},     {"#XE9", "\xC3\xA9", ""}, {"#8364", "\xE2\x82\xAC", ""},
        {"#0", "\xEF\xBF\xBD", "illegal escape sequence"},
        {"#99999999999", "\xEF\xBF\xBD", "illegal escape sequence"},
        {"#y", "&", "illegal escape sequence"},
        {"AMP", "AMP", "DTD entities not supported"},
        {"nbsp", "nbsp", "DTD entities not supported"},
    };
    for (const Entity& row : rows) {
        doc.setLastError(BString(), true);
        EXPECT_EQ(std::string(doc.expandEntity(BString(row.name)).c_str()), row.text) << row.name;
        EXPECT_STREQ(doc.getLastParseError().c_str(), row.error) << row.name;
    }
    EXPECT_STREQ(doc.expandExternalEntity(BString("e")).c_str(), "e");
    EXPECT_STREQ(doc.getLastParseError().c_str(), "DTD entities not supported");
}

}  // namespace
}  // namespace Tr
