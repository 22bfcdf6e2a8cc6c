#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/text/bstring.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"

using Tr::BString;

namespace {

std::string str(BString const& s) { return std::string(s.c_str()); }

unsigned char const* u(char const* s) { return reinterpret_cast<unsigned char const*>(s); }

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

TEST(BStringCompare, FoldedComparesSignedUpperCasedBytesExactComparesUnsigned) {
    struct Row {
        char const* left;
        char const* right;
        int ignoreCase;
        int n;
        int expected;
    };
    Row const rows[] = {
        {"abc", "ABD", 1, BString::kAll, -1},
        {"aBC", "Abc", 1, BString::kAll, 0},
        {"abc", "ABC", 0, BString::kAll, 1},
        {"\xE9", "A", 1, BString::kAll, -1},  // above 127 sorts first when folded
        {"\xE9", "z", 0, BString::kAll, 1},   // and last when exact
        {"\xE9", "\xE9", 1, BString::kAll, 0},
        {"ab", "abc", 1, BString::kAll, -1},
        {"abc", "ab", 1, BString::kAll, 1},
        {"ab", "abc", 0, BString::kAll, -1},
        {"abX", "ABy", 1, 2, 0},
        {"abX", "abY", 0, 2, 0},
        {"abX", "abY", 0, 3, -1},
        {"abX", "abY", 0, -1, -1},
        {"x", "y", 0, 0, 0},
        {"x", "y", 1, 0, 0},
        {"", "", 1, BString::kAll, 0},
        {"", "a", 1, BString::kAll, -1},
        {"[", "a", 1, BString::kAll, 1},  // '[' is above 'A' once 'a' is upper-cased
        {"[", "a", 0, BString::kAll, -1},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(sign(Tr::BString_compare(u(row.left), u(row.right), row.ignoreCase, row.n)),
                  row.expected)
            << row.left << " / " << row.right << " ignoreCase " << row.ignoreCase << " n "
            << row.n;
        if (row.n == BString::kAll) {
            EXPECT_EQ(BString(row.left).compareWith(BString(row.right), row.ignoreCase),
                      row.expected)
                << row.left << " / " << row.right;
        }
    }
    EXPECT_EQ(Tr::BString_compare(nullptr, u(""), 0, BString::kAll), 0);
    EXPECT_EQ(Tr::BString_compare(u("a"), nullptr, 1, BString::kAll), 1);
}

TEST(BStringCompare, MembersAndOperators) {
    BString const abc("abc");
    EXPECT_EQ(abc.compareWith(BString("ABD"), 1), -1);
    EXPECT_TRUE(BString("aBC").sameAs(BString("Abc"), 1));
    EXPECT_FALSE(BString("aBC").sameAs(BString("Abc"), 0));
    EXPECT_TRUE(BString("aBC").equalsIgnoreCase(BString("Abc")));
    EXPECT_FALSE(BString("a.txt").sameFilename(BString("A.txt")));
    EXPECT_TRUE(BString("a.txt").sameFilename(BString("a.txt")));
    EXPECT_GT(BString("b").compareFilename(BString("a")), 0);

    // The own text against the other's from a position, at most n bytes.
    EXPECT_TRUE(abc.equalsSubstr(BString("xabcd"), 1, 3));
    EXPECT_FALSE(abc.equalsSubstr(BString("xabcd"), 1, -1));
    EXPECT_TRUE(abc.equalsSubstrIgnoreCase(BString("xABC"), 1, -1));
    EXPECT_TRUE(abc.sameAsSubstr(BString("xABC"), 1, 3, 1));
    EXPECT_FALSE(abc.sameAsSubstr(BString("xABC"), 1, 3, 0));
    EXPECT_LT(abc.compareWithSubstr(BString("xabd"), 1, -1, 0), 0);
    EXPECT_FALSE(abc.equalsSubstr(BString("ab"), 9, -1));  // a position past the end is clamped

    EXPECT_TRUE(abc == BString("abc"));
    EXPECT_TRUE(abc != BString("abd"));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc != "ab");
    EXPECT_TRUE(BString() == static_cast<char const*>(nullptr));
    EXPECT_TRUE(BString("a\xC3\xA9\xE2\x82\xAC") == L"a\u00E9\u20AC");
    EXPECT_TRUE(BString("a\xC3\xA9") != L"a\u00E9\u20AC");
    EXPECT_TRUE(BString("a\xC3\xA9\xE2\x82\xAC") != L"a\u00E9");
    EXPECT_TRUE(BString() == static_cast<wchar_t const*>(nullptr));
    EXPECT_TRUE(BString("a") < BString("b"));
    EXPECT_TRUE(BString("a") <= BString("a"));
    EXPECT_TRUE(BString("b") > BString("a"));
    EXPECT_TRUE(BString("b") >= BString("b"));
    EXPECT_FALSE(BString("B") >= BString("a"));

    // Maps keyed by strings are in unsigned byte order.
    std::map<BString, int> m{{BString("\xE9"), 1}, {BString("Z"), 2}, {BString("a"), 3}};
    std::vector<std::string> keys;
    for (auto const& kv : m) {
        keys.push_back(str(kv.first));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Z", "a", "\xE9"}));
}

TEST(BStringSearch, Table) {
    BString const abcb("abcb");
    struct Row {
        char const* what;
        int got;
        int expected;
    };
    Row const rows[] = {
        {"indexOf empty text", abcb.indexOf(BString()), -1},
        {"indexOf string", abcb.indexOf(BString("cb")), 2},
        {"indexOf string folded", abcb.indexOf(BString("CB"), 1), 2},
        {"indexOf string case", abcb.indexOf(BString("CB"), 0), -1},
        {"indexOf in empty", BString().indexOf(BString("a")), -1},
        {"find zero byte", abcb.find(0), -1},
        {"find", abcb.find('b'), 1},
        {"indexOf B folded", BString("abc").indexOf('B', 1), 1},
        {"indexOf B case", BString("abc").indexOf('B', 0), -1},
        {"indexOf E9 folded", BString("a\xE9").indexOf('\xE9', 1), 1},
        {"lastIndexOf char", abcb.lastIndexOf('b'), 3},
        {"lastIndexOf char folded", abcb.lastIndexOf('B', 1), 3},
        {"lastIndexOf char none", abcb.lastIndexOf('x'), -1},
        {"offset from 2", abcb.indexOfAtOffset(BString("b"), 2), 3},
        {"offset from 4", abcb.indexOfAtOffset(BString("b"), 4), -1},
        {"offset from -1", abcb.indexOfAtOffset(BString("b"), -1), -1},
        {"offset does not fit", abcb.indexOfAtOffset(BString("cbx"), 1), -1},
        {"offset folded", abcb.indexOfAtOffset(BString("B"), 2, 1), 3},
        {"lastIndexOf string", abcb.lastIndexOf(BString("b")), 3},
        {"lastIndexOf string folded", BString("xAbab").lastIndexOf(BString("AB"), 1), 3},
        {"lastIndexOf empty", abcb.lastIndexOf(BString()), -1},
        {"lastIndexOf longer", abcb.lastIndexOf(BString("abcbx")), -1},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(row.got, row.expected) << row.what;
    }

    struct BoolRow {
        char const* what;
        bool got;
        bool expected;
    };
    BoolRow const bools[] = {
        {"contains string", abcb.contains(BString("bc")), true},
        {"contains char folded", abcb.contains('C', 1), true},
        {"contains char", abcb.contains('C'), false},
        {"startsWith empty", abcb.startsWith(BString()), false},
        {"endsWith empty", abcb.endsWith(BString()), false},
        {"startsWith empty on empty", BString().startsWith(BString()), false},
        {"startsWith", abcb.startsWith(BString("ab")), true},
        {"startsWith folded", abcb.startsWith(BString("AB"), 1), true},
        {"startsWith longer", abcb.startsWith(BString("abcbx")), false},
        {"endsWith", abcb.endsWith(BString("cb")), true},
        {"endsWith folded", abcb.endsWith(BString("CB"), 1), true},
        {"endsWith longer", abcb.endsWith(BString("xabcb")), false},
        {"startsWith char", abcb.startsWith('a'), true},
        {"startsWith char on empty", BString().startsWith('a'), false},
        {"endsWith char folded", abcb.endsWith('B', 1), true},
        {"endsWith char on empty", BString().endsWith('\0'), false},
        {"at offset", abcb.startsWithAtOffset(BString("cb"), 2), true},
        {"at offset folded", abcb.startsWithAtOffset(BString("CB"), 2, 1), true},
        {"at offset does not fit", abcb.startsWithAtOffset(BString("cb"), 3), false},
        {"at negative offset", abcb.startsWithAtOffset(BString("a"), -1), false},
        {"at offset empty", abcb.startsWithAtOffset(BString(), 0), false},
    };
    for (BoolRow const& row : bools) {
        EXPECT_EQ(row.got, row.expected) << row.what;
    }
}

TEST(BStringEdit, SubstrEraseTrimAndQuotes) {
    BString const abcd("abcd");
    struct Row {
        char const* what;
        BString got;
        char const* expected;
    };
    BString erased[5] = {abcd, abcd, abcd, abcd, abcd};
    erased[0].erase(1, 2);
    erased[1].erase(2, -1);
    erased[2].erase(-3, 1);
    erased[3].erase(4, 1);
    erased[4].erase(1, 10);
    Row const rows[] = {
        {"substr 2 -1", abcd.substr(2, -1), "cd"},
        {"substr 1 10", abcd.substr(1, 10), "bcd"},
        {"substr 4 1", abcd.substr(4, 1), ""},
        {"substr 9 1", abcd.substr(9, 1), ""},
        {"substr 1 0", abcd.substr(1, 0), ""},
        {"substr 0 2", abcd.substr(0, 2), "ab"},
        {"substr of empty", BString().substr(0, -1), ""},
        {"erase 1 2", erased[0], "ad"},
        {"erase 2 -1", erased[1], "ab"},
        {"erase -3 1", erased[2], "bcd"},
        {"erase 4 1", erased[3], "abcd"},
        {"erase past the end", erased[4], "a"},
        {"trim", BString(" \t a b \r\n").trim(), "a b"},
        {"trim white only", BString(" \t\x01 ").trim(), ""},
        {"trim keeps high bytes", BString("\xA0x\xA0").trim(), "\xA0x\xA0"},
        {"removeWhiteSpace", BString(" a\tb c\n").removeWhiteSpace(), "abc"},
        {"removeQuotes", BString(" \"x y\" ").removeQuotes(), "x y"},
        {"removeQuotes lone quote", BString("\"").removeQuotes(), "\""},
        {"removeQuotes two quotes", BString("\"\"").removeQuotes(), ""},
        {"removeQuotes one side", BString("\"ab").removeQuotes(), "\"ab"},
        {"uniSubstr", BString("a\xC3\xA9\xE2\x82\xAC" "b").uniSubstr(1, 2), "\xC3\xA9\xE2\x82\xAC"},
        {"uniSubstr to end", BString("a\xC3\xA9" "b").uniSubstr(1, -1), "\xC3\xA9" "b"},
        {"uniSubstr past end", BString("a\xC3\xA9").uniSubstr(2, 1), ""},
        {"uniSubstr count 0", BString("ab").uniSubstr(0, 0), ""},
        {"uniSubstr count -2", BString("ab").uniSubstr(0, -2), ""},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(str(row.got), row.expected) << row.what;
    }

    BString const plain("ab");
    EXPECT_EQ(plain.trim().c_str(), plain.c_str()) << "trim without white space shares";
    BString shared = abcd;
    shared.erase(0, 1);
    EXPECT_EQ(str(abcd), "abcd") << "erase changes only its own string";
    EXPECT_EQ(BString(" a b ").removeWhiteSpace().getCapacity(), 5);
}

TEST(BStringEdit, MemberTokenizerSkipsTheSeparatorTheFreeOneStaysOnIt) {
    BString const text("a,b,,d");
    std::vector<std::string> tokens;
    std::vector<int> positions;
    int pos = 0;
    while (pos < text.length()) {
        tokens.push_back(str(text.extractTokenizedString(pos, ',')));
        positions.push_back(pos);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "", "d"}));
    EXPECT_EQ(positions, (std::vector<int>{2, 4, 5, 6}));
    EXPECT_EQ(str(text.extractTokenizedString(pos, ',')), "");
    EXPECT_EQ(pos, 6);
    int negative = -1;
    EXPECT_EQ(str(text.extractTokenizedString(negative, ',')), "");
    EXPECT_EQ(negative, 6);

    pos = 0;
    EXPECT_EQ(str(Tr::ExtractTokenizedString(text, pos, ',')), "a");
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(str(Tr::ExtractTokenizedString(text, pos, ',')), "");
    EXPECT_EQ(pos, 1);
    pos = 0;
    BString const dotted("one.two");
    EXPECT_EQ(str(Tr::ExtractTokenizedString(dotted, pos, '.')), "one");
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(Tr::ExtractTokenizedString(dotted, pos = 4, '.').getCapacity(), 7);
}

TEST(BStringEdit, ReplaceMembersGoLeftToRightTheFreeReplaceAllStartsOver) {
    struct Row {
        char const* text;
        char const* search;
        char const* replacement;
        int ignoreCase;
        char const* once;
        char const* all;
        char const* freeAll;
    };
    Row const rows[] = {
        {"aaaa", "aa", "a", 0, "aaa", "aa", "a"},
        {"a-b-d", "-", "--", 0, "a--b-d", "a--b--d", "a-b-d"},
        {"abcXYdef", "XY", "_", 0, "abc_def", "abc_def", "abc_def"},
        {"aXbxc", "x", "", 1, "abxc", "abc", "abc"},
        {"aXbxc", "x", "", 0, "aXbc", "aXbc", "aXbc"},
        {"abc", "", "z", 0, "abc", "abc", "abc"},
        {"abc", "q", "z", 0, "abc", "abc", "abc"},
        {"abab", "ab", "ba", 0, "baab", "baba", "bbaa"},
        {"", "a", "b", 0, "", "", ""},
    };
    for (Row const& row : rows) {
        BString const text(row.text);
        BString const search(row.search);
        BString const rep(row.replacement);
        EXPECT_EQ(str(text.replaceOnce(search, rep, row.ignoreCase)), row.once) << row.text;
        EXPECT_EQ(str(text.replaceAll(search, rep, row.ignoreCase)), row.all) << row.text;
        EXPECT_EQ(str(Tr::StrReplaceAll(text, search, rep, row.ignoreCase)), row.freeAll)
            << row.text;
        EXPECT_EQ(str(Tr::StrReplaceOnce(text, search, rep, row.ignoreCase)), row.once)
            << row.text;
    }

    BString const text("a-b");
    EXPECT_EQ(text.replaceAll(BString(), BString("x")).c_str(), text.c_str());
    EXPECT_EQ(text.replaceOnce(BString("q"), BString("x")).c_str(), text.c_str());
    // Capacities: room for the text and 4 x the search text, or the result when longer.
    EXPECT_EQ(text.replaceAll(BString("-"), BString("+")).getCapacity(), 3 + 4);
    EXPECT_EQ(BString("----").replaceAll(BString("-"), BString("abcdef")).getCapacity(), 24);
    EXPECT_EQ(str(Tr::StrReplaceOnce(BString("name (Maker)"), BString(" (Maker)"), BString(), 0)),
              "name");
}

namespace {

std::string folded(std::string s, int ignoreCase) {
    for (char& c : s) {
        if (ignoreCase && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + ('a' - 'A'));
        }
    }
    return s;
}

// The free rule done literally: replace the first occurrence, search the new text from its
// start, until none is left. False when the text grows past a bound (some pairs never stop
// growing; the rule allows it).
bool replaceAllLiterally(std::string& text, std::string const& search,
                         std::string const& replacement, int ignoreCase) {
    std::string const key = folded(search, ignoreCase);
    if (folded(replacement, ignoreCase).find(key) != std::string::npos) {
        return true;
    }
    for (;;) {
        size_t const at = folded(text, ignoreCase).find(key);
        if (at == std::string::npos) {
            return true;
        }
        text = text.substr(0, at) + replacement + text.substr(at + search.size());
        if (text.size() > 200) {
            return false;
        }
    }
}

// Left to right, replacements never searched again.
std::string replaceLeftToRight(std::string const& text, std::string const& search,
                               std::string const& replacement, int ignoreCase) {
    std::string const hay = folded(text, ignoreCase);
    std::string const key = folded(search, ignoreCase);
    std::string out;
    size_t pos = 0;
    for (size_t at; (at = hay.find(key, pos)) != std::string::npos; pos = at + key.size()) {
        out += text.substr(pos, at - pos) + replacement;
    }
    return out + text.substr(pos);
}

}  // namespace

// StrReplaceAll gets the rule's result in one pass instead of restarting: random texts with
// many overlapping and case-folded occurrences check that it is the same result.
TEST(BStringEdit, ReplaceAllFormsMatchTheirRulesOnRandomTexts) {
    std::mt19937 rng(1812);
    char const alphabet[] = "aAbB";
    auto randomText = [&](int minLength, int maxLength) {
        std::string s(static_cast<size_t>(minLength + rng() % (maxLength - minLength + 1)), ' ');
        for (char& c : s) {
            c = alphabet[rng() % 4];
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string const text = randomText(0, 12);
        std::string const search = randomText(1, 3);
        std::string const replacement = randomText(0, 4);
        int const ignoreCase = static_cast<int>(rng() % 2);
        BString const t(text.c_str());
        BString const s(search.c_str());
        BString const r(replacement.c_str());
        std::string const row = text + " / " + search + " -> " + replacement +
                                (ignoreCase ? " folded" : "");
        std::string literal = text;
        if (replaceAllLiterally(literal, search, replacement, ignoreCase)) {
            ASSERT_EQ(str(Tr::StrReplaceAll(t, s, r, ignoreCase)), literal) << row;
        }
        BString const all = t.replaceAll(s, r, ignoreCase);
        ASSERT_EQ(str(all), replaceLeftToRight(text, search, replacement, ignoreCase)) << row;
        int const room = static_cast<int>(text.size() + 4 * search.size());
        ASSERT_EQ(all.getCapacity(), all.length() > room ? all.length() : room) << row;
    }
}

TEST(BStringCase, FoldsAsciiOnlyAndKeepsTheCapacity) {
    BString text("aZ\xC3\xA9-x");
    text.setCapacity(20);
    BString lower = text.toLower();
    BString upper = text.toUpper();
    EXPECT_EQ(str(lower), "az\xC3\xA9-x");
    EXPECT_EQ(str(upper), "AZ\xC3\xA9-X");
    EXPECT_EQ(lower.getCapacity(), 20);
    EXPECT_EQ(upper.getCapacity(), 20);
    EXPECT_EQ(str(text.uniToLower()), "az\xC3\xA9-x");
    EXPECT_EQ(str(text.uniToUpper()), "AZ\xC3\xA9-X");
    EXPECT_EQ(str(BString("\x80" "a").uniToUpper()), "\xC2\x80" "A") << "through UTF-32";
    EXPECT_EQ(str(text), "aZ\xC3\xA9-x");

    for (int c = 1; c < 256; ++c) {
        char const ch = static_cast<char>(c);
        bool const letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool const digit = c >= '0' && c <= '9';
        bool const hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(BString::isWhiteSpace(ch), c <= 32) << c;
        EXPECT_EQ(BString::isNumberChar(ch), digit) << c;
        EXPECT_EQ(BString::isHexNumberChar(ch), hex) << c;
        EXPECT_EQ(BString::isLetterOrNumberChar(ch), letter || digit) << c;
        EXPECT_EQ(BString::isLetterOrNumberChar(static_cast<wchar_t>(c)), letter || digit) << c;
        EXPECT_EQ(BString::parseIntChar(ch), digit ? c - '0' : -1) << c;
        EXPECT_EQ(BString::upCase(ch), c >= 'a' && c <= 'z' ? ch - 32 : ch) << c;
        EXPECT_EQ(BString::loCase(ch), c >= 'A' && c <= 'Z' ? ch + 32 : ch) << c;
    }
    EXPECT_FALSE(BString::isWhiteSpace('\0'));
    EXPECT_FALSE(BString::isLetterOrNumberChar(static_cast<wchar_t>(0xE9)));
}

TEST(BStringFileNames, MembersAgainstFreeFunctions) {
    struct Row {
        char const* text;
        char const* name;
        char const* ext;
        char const* noExt;
        char const* bare;
        char const* dir;
        char const* freeDir;
        char const* slash;
        char const* freeSlash;
    };
    Row const rows[] = {
        {"/a/b.txt", "b.txt", ".txt", "/a/b", "b", "/a", "/a", "/a/b.txt/", "/a/b.txt/"},
        {"/a/b/", "", "", "/a/b/", "", "/a", "/a/b", "/a/b/", "/a/b/"},
        {"/a", "a", "", "/a", "a", "/", "/", "/a/", "/a/"},
        {"a", "a", "", "a", "a", "", "", "a/", "a/"},
        {"", "", "", "", "", "", "", "/", ""},
        {"a.b/d", "d", "", "a.b/d", "d", "a.b", "a.b", "a.b/d/", "a.b/d/"},
        {".profile", ".profile", ".profile", "", "", "", "", ".profile/", ".profile/"},
        {"/x/.y.z", ".y.z", ".z", "/x/.y", ".y", "/x", "/x", "/x/.y.z/", "/x/.y.z/"},
    };
    for (Row const& row : rows) {
        BString const t(row.text);
        EXPECT_EQ(str(t.extractFileName()), row.name) << row.text;
        EXPECT_EQ(str(Tr::ExtractFileName(t)), row.name) << row.text;
        EXPECT_EQ(str(t.extractFileExtension()), row.ext) << row.text;
        EXPECT_EQ(str(Tr::ExtractFileExtension(t)), row.ext) << row.text;
        EXPECT_EQ(str(t.removeFileExtension()), row.noExt) << row.text;
        EXPECT_EQ(str(Tr::RemoveFileExtension(t)), row.noExt) << row.text;
        EXPECT_EQ(str(t.extractFileNameWithoutExtension()), row.bare) << row.text;
        EXPECT_EQ(str(Tr::ExtractFileNameWithoutExtension(t)), row.bare) << row.text;
        EXPECT_EQ(str(t.extractFileDir()), row.dir) << row.text;
        EXPECT_EQ(str(Tr::ExtractFileDir(t)), row.freeDir) << row.text;
        EXPECT_EQ(str(t.addLastBackSlash()), row.slash) << row.text;
        EXPECT_EQ(str(Tr::AddLastBackSlash(t)), row.freeSlash) << row.text;
        EXPECT_EQ(str(t.changeFileExt(BString(".xml"))), std::string(row.noExt) + ".xml")
            << row.text;
        EXPECT_EQ(str(Tr::ChangeFileExt(t, BString(".xml"))), std::string(row.noExt) + ".xml")
            << row.text;
    }
    BString const noSlash("name");
    EXPECT_EQ(noSlash.extractFileName().c_str(), noSlash.c_str());
    BString const ends("/a/");
    EXPECT_EQ(ends.addLastBackSlash().c_str(), ends.c_str());
}

TEST(BStringParse, MembersTable) {
    struct Row {
        char const* text;
        bool ok;
        int value;
    };
    Row const decimals[] = {
        {" -12 ", true, -12}, {"12x", false, 0},  {"", false, 0},
        {"   ", true, 0},    {"1 2", true, 1},   {"-", true, 0},
        {"+5", false, 0},    {"--5", false, 0},  {"2147483648", true, -2147483647 - 1},
        {"4294967297", true, 1}, {"\t7\n", true, 7}, {"0x10", false, 0},
    };
    for (Row const& row : decimals) {
        BString const t(row.text);
        EXPECT_EQ(t.parseInt(), row.ok ? row.value : 0) << row.text;
        EXPECT_EQ(t.parseIntDef(7), row.ok ? row.value : 7) << row.text;
        int out = 99;
        EXPECT_EQ(t.parseInt(out, 0, -1), row.ok) << row.text;
        EXPECT_EQ(out, row.ok ? row.value : 99) << row.text;
    }
    struct HexRow {
        char const* text;
        bool ok;
        unsigned int value;
    };
    HexRow const hexes[] = {
        {"ff", true, 255},         {"0x10", false, 0}, {" 1aB ", true, 0x1AB},
        {"-1", false, 0},          {"", false, 0},     {"123456789", true, 0x23456789},
        {"FFFFFFFF", true, 0xFFFFFFFFu},
    };
    for (HexRow const& row : hexes) {
        BString const t(row.text);
        EXPECT_EQ(t.parseHex(), row.ok ? row.value : 0u) << row.text;
        EXPECT_EQ(t.parseHexDef(5), row.ok ? row.value : 5u) << row.text;
    }

    struct PosRow {
        char const* text;
        int pos;
        int n;
        bool ok;
        int value;
    };
    PosRow const positions[] = {
        {"x123", 1, -1, true, 123}, {"x123", 1, 2, true, 12}, {"x123", 1, 0, false, 0},
        {"x123", 4, -1, false, 0},  {"x123", -1, -1, false, 0}, {"x123", 0, -1, false, 0},
        {"12 34", 2, -1, true, 34}, {"", 0, -1, false, 0},
    };
    for (PosRow const& row : positions) {
        int out = 99;
        EXPECT_EQ(BString(row.text).parseInt(out, row.pos, row.n), row.ok)
            << row.text << " at " << row.pos << " n " << row.n;
        EXPECT_EQ(out, row.ok ? row.value : 99) << row.text << " at " << row.pos;
    }
    unsigned int h = 0;
    EXPECT_TRUE(BString("zzFF").parseHex(h, 2, 1));
    EXPECT_EQ(h, 15u);
}

TEST(BStringFormatting, NumbersAndHexTexts) {
    struct Row {
        BString got;
        char const* expected;
    };
    unsigned char const midi[] = {0x90, 0x3C, 0x7F};
    Row const rows[] = {
        {BString::fromInt(-2147483647 - 1), "-2147483648"},
        {BString::fromInt(0), "0"},
        {BString::fromInt(-9223372036854775807LL - 1), "-9223372036854775808"},
        {BString::fromInt(18446744073709551615ULL), "18446744073709551615"},
        {BString::fromInt(4294967295u), "4294967295"},
        {BString::fromInt(static_cast<long>(-5)), "-5"},
        {BString::fromDouble(1.5, 3, 1), "1.5"},
        {BString::fromDouble(1.25, 6, 2), "  1.25"},
        {BString::fromDouble(-0.5, 0, 0), "-0"},
        {BString::fromChar('x'), "x"},
        {BString::fromChar('\0'), ""},
        {BString::fromChar(static_cast<wchar_t>(0x20AC)), "\xE2\x82\xAC"},
        {BString::toHex(0x1Au, 4), "001A"},
        {BString::toHex(0u, 0), "0"},
        {BString::toHex(0xFFFFFFFFu, 2), "FFFFFFFF"},
        {BString::toHex(0xABCDEF0123ULL, 12), "00ABCDEF0123"},
        {BString::toHex(0xFFFFFFFFFFFFFFFFULL, 1), "FFFFFFFFFFFFFFFF"},
        {BString::toHex(0x5u, 20), "00000005"},
        {BString::toHexDump(midi, 3), "90 3C 7F"},
        {BString::toHexDump(midi, 1), "90"},
        {BString::toHexDump(midi, 0), ""},
        {BString::toHexDump(nullptr, 2), ""},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(str(row.got), row.expected);
    }
    EXPECT_EQ(BString::toHexDump(midi, 3).getCapacity(), 9);
    EXPECT_EQ(BString::fromDouble(1e300, 3, 1).length(), 303) << "the whole text";
}

namespace {

std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Hands the same list to two formatters in turn: each must copy it before use.
std::string formatTwice(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatTwice(char const* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    BString a = Tr::BString_format(fmt, ap);
    BString b = Tr::UString::FormatV(fmt, ap);
    int ok = 0;
    BString c = Tr::BString_format_impl(fmt, ap, 64, ok);
    va_end(ap);
    return str(a) + "|" + str(b) + "|" + (ok ? str(c) : std::string("(too long)"));
}

}  // namespace

TEST(BStringFormat, LimitOf32768BytesWhileFreeFormatIsWhole) {
    std::string const fill32767 = repeated('x', 32767);
    EXPECT_EQ(str(BString::format("%s", fill32767.c_str())), fill32767);
    EXPECT_EQ(BString::format("%s", fill32767.c_str()).getCapacity(), 32767);
    std::string const fill32768 = repeated('y', 32768);
    EXPECT_EQ(str(BString::format("%s", fill32768.c_str())), "");
    EXPECT_EQ(str(BString::format("%s", repeated('z', 40000).c_str())), "");
    // Past the first 1024-byte attempt, with every argument still right.
    std::string const mid = repeated('m', 3000);
    EXPECT_EQ(str(BString::format("%d/%s/%d", 7, mid.c_str(), 9)), "7/" + mid + "/9");
    EXPECT_EQ(str(BString::format(BString("<%s:%d>"), "ab", 5)), "<ab:5>");
    EXPECT_EQ(str(BString::format("%s", "")), "");

    std::string const big = repeated('q', 100 * 1024);
    EXPECT_EQ(str(Tr::Format("%s!", big.c_str())), big + "!");
    EXPECT_EQ(Tr::Format("%s!", big.c_str()).getCapacity(), 100 * 1024 + 1);
    EXPECT_EQ(str(Tr::FormatV("%d-%s", 3, "x")), "3-x");

    EXPECT_EQ(formatTwice("%s=%d", "k", 42), "k=42|k=42|k=42");
    std::string const long2k = repeated('w', 2000);
    EXPECT_EQ(formatTwice("%s.%d", long2k.c_str(), 1),
              long2k + ".1|" + long2k + ".1|(too long)");
}

TEST(BStringEscape, TableAndRandomRoundTrips) {
    struct Row {
        std::string text;
        int quotes;
        std::string escaped;
    };
    Row const rows[] = {
        {"\b\t\"", 0, "\\a\\t\""},
        {"\b\t\"", 1, "\\a\\t\\\""},
        {"a\\b\r\n", 0, "a\\\\b\\r\\n"},
        {"\x07\x0B\x0C\xFF", 1, "\x07\x0B\x0C\xFF"},
        {"", 0, ""},
    };
    for (Row const& row : rows) {
        BString const e = BString(row.text.c_str()).escape(row.quotes);
        EXPECT_EQ(str(e), row.escaped) << row.text;
        EXPECT_EQ(e.getCapacity(), 2 * static_cast<int>(row.text.size())) << row.text;
        EXPECT_EQ(str(e.unescape()), row.text) << row.text;
        EXPECT_EQ(e.unescape().getCapacity(), e.length()) << row.text;
    }
    struct Undo {
        char const* text;
        char const* expected;
    };
    Undo const undos[] = {
        {"\\q\\", "q"}, {"\\\\", "\\"}, {"\\\"", "\""}, {"\\a\\n\\r\\t", "\b\n\r\t"}, {"\\", ""},
    };
    for (Undo const& row : undos) {
        EXPECT_EQ(str(BString(row.text).unescape()), row.expected) << row.text;
    }
    EXPECT_EQ(str(Tr::EscapeString(BString("\"\\"))), "\"\\\\");
    EXPECT_EQ(str(Tr::UnEscapeString(BString("\\t"))), "\t");

    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> size(0, 300);
    for (int i = 0; i < 500; ++i) {
        std::string text;
        int const n = size(rng);
        for (int k = 0; k < n; ++k) {
            text.push_back(static_cast<char>(byte(rng)));
        }
        for (int quotes = 0; quotes < 2; ++quotes) {
            BString const e = BString(text.c_str()).escape(quotes);
            ASSERT_EQ(str(e.unescape()), text) << "seed row " << i << " quotes " << quotes;
        }
    }
}
