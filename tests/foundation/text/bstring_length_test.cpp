// The length kept beside each buffer must follow every kind of change, and the searches that
// rely on it must find what a scan of the bytes finds.

#include "foundation/text/bstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/text/strfuncs.h"

namespace Tr {
namespace {

void expectLengthMatchesText(BString const& s, std::string const& label) {
    EXPECT_EQ(s.length(), static_cast<int>(std::strlen(s.c_str()))) << label;
    EXPECT_LE(s.length(), s.getCapacity()) << label;
}

TEST(BStringLength, FollowsEveryKindOfChange) {
    wchar_t const wide[] = {L'w', 0xE9, 0x1F600, 0};
    unsigned short const utf16[] = {L'u', 0xD83D, 0xDE00, 0xD83D, 0};  // lone final unit dropped
    struct Row {
        char const* name;
        BString s;
        char const* text;
    };
    BString const base("abcdef");
    auto edited = [&](auto edit) {
        BString s = base;  // shared at first, so every edit also makes its own buffer
        edit(s);
        return s;
    };
    auto sole = [&](auto edit) {
        BString s(base.c_str(), BString::kAll, 16);
        edit(s);
        return s;
    };
    Row const rows[] = {
        {"append byte", edited([](BString& s) { s += 'g'; }), "abcdefg"},
        {"append byte in place", sole([](BString& s) { s += 'g'; }), "abcdefg"},
        {"append zero byte", sole([](BString& s) { s += '\0'; }), "abcdef"},
        {"append text", edited([](BString& s) { s += "gh"; }), "abcdefgh"},
        {"append itself", sole([](BString& s) { s += s; }), "abcdefabcdef"},
        {"append part of itself", sole([](BString& s) { s.append(s.c_str() + 4, 5); }),
         "abcdefef"},
        {"append wide", sole([&](BString& s) { s += wide; }),
         "abcdefw\xC3\xA9\xF0\x9F\x98\x80"},
        {"append utf-16", edited([&](BString& s) { s += utf16; }), "abcdefu\xF0\x9F\x98\x80"},
        {"append wide char", edited([](BString& s) { s += static_cast<wchar_t>(0x20AC); }),
         "abcdef\xE2\x82\xAC"},
        {"assign bytes", sole([](BString& s) { s.assign("xy"); }), "xy"},
        {"assign part of itself", sole([](BString& s) { s.assign(s.c_str() + 2, 3); }), "cde"},
        {"assign wide", edited([&](BString& s) { s.assign(wide); }), "w\xC3\xA9\xF0\x9F\x98\x80"},
        {"assign utf-16", sole([&](BString& s) { s.assign(utf16, 3); }), "u\xF0\x9F\x98\x80"},
        {"assign zero byte", sole([](BString& s) { s.assign('\0'); }), ""},
        {"set length", edited([](BString& s) { s.setLength(2); }), "ab"},
        {"set length in place", sole([](BString& s) { s.setLength(3); }), "abc"},
        {"set length longer", sole([](BString& s) { s.setLength(40); }), "abcdef"},
        {"clear in place", sole([](BString& s) { s.clear(); }), ""},
        {"clear shared", edited([](BString& s) { s.clear(); }), ""},
        {"erase inside", edited([](BString& s) { s.erase(1, 2); }), "adef"},
        {"erase to the end", sole([](BString& s) { s.erase(3); }), "abc"},
        {"erase past the end", sole([](BString& s) { s.erase(4, 100); }), "abcd"},
        {"erase with new capacity", sole([](BString& s) { s.eraseWithNewCapacity(3); }), ""},
        {"hex digits in place",
         sole([](BString& s) { IntToHexLenPos(s, 0xAB, 2, 3); }), "abABef"},
        {"substr", base.substr(2, 3), "cde"},
        {"trim", BString("  a b \t").trim(), "a b"},
        {"replace all", base.replaceAll(BString("cd"), BString("XYZ")), "abXYZef"},
        {"upper case", base.toUpper(), "ABCDEF"},
        {"escape", BString("a\tb\"").escape(1), "a\\tb\\\""},
        {"unescape", BString("a\\tb\\").unescape(), "a\tb"},
        {"remove white space", BString(" a b ").removeWhiteSpace(), "ab"},
        {"format", BString::format("%s-%d", "n", 12), "n-12"},
        {"long format", BString::format("%2000d", 7), nullptr},
        {"format with a zero byte", BString::format("ab%c%2000d", 0, 7), "ab"},
        {"long format with a zero byte", Tr::Format("ab%c%2000d", 0, 7), "ab"},
        {"number", BString::fromInt(-42), "-42"},
        {"hex dump", BString::toHexDump(reinterpret_cast<unsigned char const*>("\x90<"), 2),
         "90 3C"},
        {"concatenation", base + "gh" + 'i', "abcdefghi"},
        {"from wide", BString(wide, 2), "w\xC3\xA9"},
        {"uni substr", BString("a\xC3\xA9z").uniSubstr(1, 1), "\xC3\xA9"},
        {"tokens", [&] {
             int pos = 0;
             BString("ab,cd").extractTokenizedString(pos, ',');
             return BString("ab,cd").extractTokenizedString(pos, ',');
         }(),
         "cd"},
    };
    for (Row const& row : rows) {
        expectLengthMatchesText(row.s, row.name);
        if (row.text != nullptr) {
            EXPECT_STREQ(row.s.c_str(), row.text) << row.name;
        }
    }
    EXPECT_STREQ(base.c_str(), "abcdef");
    EXPECT_EQ(base.length(), 6);
}

// The byte searches against a plain scan, on random texts of a few letters of both cases
// and bytes above 127.
TEST(BStringLength, ByteSearchesFindWhatAScanFinds) {
    std::mt19937 rng(77);
    char const alphabet[] = "aAbB.\xE9\xC9z";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        int const n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            text += alphabet[rng() % (sizeof(alphabet) - 1)];
        }
        BString const s(text.c_str());
        for (char c : std::string(alphabet) + "q") {
            for (int ignoreCase = 0; ignoreCase < 2; ++ignoreCase) {
                auto same = [&](char x) {
                    return ignoreCase ? BString::upCase(x) == BString::upCase(c) : x == c;
                };
                int first = -1;
                int last = -1;
                for (int i = 0; i < n; ++i) {
                    if (same(text[static_cast<size_t>(i)])) {
                        if (first < 0) {
                            first = i;
                        }
                        last = i;
                    }
                }
                ASSERT_EQ(s.indexOf(c, ignoreCase), first)
                    << text << " / " << c << " / " << ignoreCase;
                ASSERT_EQ(s.lastIndexOf(c, ignoreCase), last)
                    << text << " / " << c << " / " << ignoreCase;
                ASSERT_EQ(s.contains(c, ignoreCase), first >= 0) << text << " / " << c;
            }
        }
    }
}

// The byte order of the comparison operators, in line now, against the comparison core.
TEST(BStringLength, OrderOperatorsAgreeWithTheComparisonCore) {
    char const* const texts[] = {"",         "a",          "ab",         "abc", "abd", "b",
                                 "\xE9",     "A",          "a b",        "aaaaaaaaaaaaaaaaaaaa",
                                 "aaaaaaaaaaaaaaaaaaab",   "aaaaaaaaaaaaaaaaaaa"};
    for (char const* x : texts) {
        for (char const* y : texts) {
            BString const a(x);
            BString const b(y);
            int const core = a.compareWith(b, 0);
            std::string const label = std::string(x) + " / " + y;
            EXPECT_EQ(a < b, core < 0) << label;
            EXPECT_EQ(a <= b, core <= 0) << label;
            EXPECT_EQ(a > b, core > 0) << label;
            EXPECT_EQ(a >= b, core >= 0) << label;
            EXPECT_EQ(a == b, core == 0) << label;
            EXPECT_EQ(core, (std::strcmp(x, y) > 0) - (std::strcmp(x, y) < 0)) << label;
        }
    }
}

}  // namespace
}  // namespace Tr
