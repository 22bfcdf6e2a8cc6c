// Trees written by XmlElement and read back by XmlDocument come back equivalent.

#include "foundation/xml/xmldocument.h"
#include "foundation/xml/xmlelement.h"

#include "tests/support/tempfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace Tr {
namespace {

using TestSupport::TempFolder;

std::string str(const BString& s) {
    return std::string(s.c_str());
}

class RandomTrees {
public:
    explicit RandomTrees(unsigned seed) : random_(seed) {}

    std::unique_ptr<XmlElement> tree() {
        auto root = std::make_unique<XmlElement>(name());
        fill(*root, 0);
        return root;
    }

private:
    int below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }

    char pick(const char* set) {
        return set[below(static_cast<int>(std::char_traits<char>::length(set)))];
    }

    // Letters first, then any name character.
    BString name() {
        std::string n(1, pick("abcxyzABCXYZ"));
        const int length = below(8);
        for (int i = 0; i < length; ++i)
            n += pick("abcdefghijklmnopqrstuvwxyzABCZ0123456789_-:.");
        return BString(n.c_str());
    }

    // Characters that are written as they are, as named entities and as references.
    std::string anyCharacters(int length) {
        static const char set[] =
            "abcXYZ019 .,;:-()_+=?!'#@[]/\\*%~{}\"&<>\t\n\r\x01\x7f$^`|";
        std::string s;
        for (int i = 0; i < length; ++i)
            s += set[below(static_cast<int>(sizeof set) - 1)];
        return s;
    }

    // Texts are trimmed when read, so they neither start nor end with white space.
    BString text() {
        std::string t(1, pick("aZ9&<>\"'#"));
        t += anyCharacters(below(12));
        if (below(2) == 0)
            t += pick("bY8&<>\"';");
        while (t.size() > 1 && static_cast<unsigned char>(t.back()) <= 32)
            t.pop_back();
        return BString(t.c_str());
    }

    void fill(XmlElement& element, int depth) {
        const int attributes = below(5);
        for (int i = 0; i < attributes; ++i) {
            const BString value(anyCharacters(below(30)).c_str());
            // The same name twice now and then: both are kept, in order.
            const BString attributeName = i > 0 && below(6) == 0
                                              ? element.getAttributeName(0)
                                              : name();
            element.addAttributeNode(new XmlElement::XmlAttributeNode(attributeName, value));
        }
        const int children = depth >= 5 ? 0 : below(6);
        bool previousWasText = false;
        for (int i = 0; i < children; ++i) {
            // Two texts side by side would be read back as one.
            if (!previousWasText && below(3) == 0) {
                element.addTextElement(text());
                previousWasText = true;
                continue;
            }
            XmlElement* child = new XmlElement(name());
            element.addChildElement(child);
            fill(*child, depth + 1);
            previousWasText = false;
        }
    }

    std::mt19937 random_;
};

std::unique_ptr<XmlElement> parse(const BString& text, BString& error) {
    XmlDocument document(text);
    std::unique_ptr<XmlElement> tree(document.getDocumentElement(false));
    error = document.getLastParseError();
    return tree;
}

TEST(XmlRoundTrip, RandomTreesReadBackEquivalent) {
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomTrees trees(seed);
        const auto original = trees.tree();
        for (bool oneLine : {false, true}) {
            const BString document =
                original->createDocument(BString("<!DOCTYPE x>"), oneLine, true, "UTF-8");
            BString error;
            const auto back = parse(document, error);
            ASSERT_NE(back, nullptr) << seed << " " << oneLine << " " << str(error) << "\n"
                                     << str(document);
            EXPECT_TRUE(error.isEmpty()) << seed << " " << str(error);
            EXPECT_TRUE(back->isEquivalentTo(original.get(), false))
                << seed << " " << oneLine << "\n"
                << str(document) << "\nread back as\n"
                << str(back->createDocument(BString(), oneLine, false, "UTF-8"));
        }
    }
}

TEST(XmlRoundTrip, FilesReadBackEquivalent) {
    TempFolder folder;
    const BString name(folder.file("tree.xml").c_str());
    for (unsigned seed = 1000; seed < 1010; ++seed) {
        const auto original = RandomTrees(seed).tree();
        ASSERT_TRUE(original->writeToFile(name, BString("<!DOCTYPE tree>"), "UTF-8")) << seed;
        XmlDocument document(name, 0);
        const std::unique_ptr<XmlElement> back(document.getDocumentElement(false));
        ASSERT_NE(back, nullptr) << seed << " " << str(document.getLastParseError());
        EXPECT_TRUE(back->isEquivalentTo(original.get(), false)) << seed;
    }
}

TEST(XmlRoundTrip, TextBeyondAsciiComesBackAsTheSameUtf8) {
    const char* const texts[] = {
        "\xC3\xA9 \xE2\x82\xAC",     // written as &#233; &#8364;
        "\xF0\x9F\x98\x80 smile",  // beyond the 16-bit range
        "caf\xC3\xA9 & cr\xC3\xA8me",
    };
    for (const char* text : texts) {
        XmlElement root(BString("r"));
        root.setAttribute("v", text);
        root.addStringTag(BString("t"), BString(text));
        const BString document = root.createDocument(BString(), false, true, "UTF-8");
        const std::string written = str(document);
        EXPECT_TRUE(std::all_of(written.begin(), written.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << written;
        BString error;
        const auto back = parse(document, error);
        ASSERT_NE(back, nullptr) << text << " " << str(error);
        EXPECT_EQ(str(back->getStringAttribute("v", "")), text);
        EXPECT_EQ(str(back->readStringTagDef(BString("t"), BString())), text);
        EXPECT_TRUE(back->isEquivalentTo(&root, false)) << text;
    }
}

}  // namespace
}  // namespace Tr
