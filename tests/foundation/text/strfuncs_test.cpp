#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/bstring.h"
#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "platform/cf/cfstring.h"

using Tr::BString;

namespace {

std::string str(BString const& s) { return std::string(s.c_str()); }

}  // namespace

TEST(StrToInt, ReadsFromTheLastByteWithMinusOnlyFirst) {
    struct Row {
        char const* text;
        bool ok;
        int value;
    };
    Row const rows[] = {
        {"-12", true, -12},  {"12-", false, 0},   {" 12", false, 0},
        {"", true, 0},       {"-", true, 0},      {"+1", false, 0},
        {"0042", true, 42},  {"--1", false, 0},   {"2147483647", true, 2147483647},
        {"4294967296", true, 0},  // wraps in 32 bits
        {"4294967295", true, -1}, {"1x", false, 0}, {"12 ", false, 0},
    };
    for (Row const& row : rows) {
        int out = 99;
        EXPECT_EQ(Tr::StrToInt(BString(row.text), out), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(out, row.value) << row.text;
        }
        EXPECT_EQ(Tr::StrToIntDef(BString(row.text), -7), row.ok ? row.value : -7) << row.text;
    }
    EXPECT_EQ(Tr::StrToIntDef(BString("x"), -1), -1);

    struct AtoiRow {
        char const* text;
        int value;
    };
    AtoiRow const atoiRows[] = {
        {" \t-12abc", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {"4294967297", 1}, {"- 1", 0},
    };
    for (AtoiRow const& row : atoiRows) {
        EXPECT_EQ(Tr::StrToInt(BString(row.text)), row.value) << row.text;
    }
}

TEST(HexToInt, WholeTextsAndOneBasedRanges) {
    EXPECT_EQ(Tr::HexToInt('b'), 11);
    EXPECT_EQ(Tr::HexToInt('F'), 15);
    EXPECT_EQ(Tr::HexToInt('G'), -1);
    EXPECT_EQ(Tr::StrToInt('7'), 7);
    EXPECT_EQ(Tr::StrToInt('a'), -1);

    struct Row {
        char const* text;
        int pos;
        int count;
        int value;
        bool ok;
    };
    Row const rows[] = {
        {"xx1Fyy", 3, 2, 31, true},
        {"xx1Fyy", 3, 3, -1, false},
        {"xx1Fyy", 5, 3, -1, false},  // past the end
        {"1F", 2, 1, 15, true},
        {"1F", 1, 0, 0, true},
        {"1F", 0, 1, -1, false},
        {"123456789", 1, 9, 0x23456789, true},  // only the last eight digits count
        {"FFFFFFFF", 1, 8, -1, true},
    };
    for (Row const& row : rows) {
        BString const t(row.text);
        EXPECT_EQ(Tr::HexToIntPos(t, row.pos, row.count), row.value)
            << row.text << " at " << row.pos << " count " << row.count;
        int out = 99;
        EXPECT_EQ(Tr::HexToIntPos(t, row.pos, row.count, out), row.ok) << row.text;
        EXPECT_EQ(out, row.ok ? row.value : 0) << row.text;
    }
    EXPECT_EQ(Tr::HexToInt(BString("1f")), 31);
    EXPECT_EQ(Tr::HexToInt(BString("")), 0);
    EXPECT_EQ(Tr::HexToInt(BString("1g")), -1);
    EXPECT_EQ(Tr::HexToIntD(BString("1g"), 5), 5);
    EXPECT_EQ(Tr::HexToIntD(BString("10"), 5), 16);
}

TEST(IntToHex, LengthsAndInPlaceFields) {
    struct Row {
        BString got;
        char const* expected;
    };
    Row const rows[] = {
        {Tr::IntToHex(255, 4), "00FF"},
        {Tr::IntToHex(-1), "FFFFFFFF"},
        {Tr::IntToHex(0), "0"},
        {Tr::IntToHex(0x1A, 0), "1A"},
        {Tr::IntToHexLen(0x12345, 1, 4), "2345"},
        {Tr::IntToHexLen(10, 4, 2), "0A"},
        {Tr::IntToHexLen(-1, 1, 8), "FFFFFFFF"},
        {Tr::IntToHexLen(-1, 1, 2), "FF"},
        {Tr::IntToHexLen(0, 0, 0), "0"},
        {Tr::IntToHexLen(0x1F, 1, 9), "1F"},
        {Tr::IntToHexLen(0xAB, 6, 8), "0000AB"},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(str(row.got), row.expected);
    }

    struct PosRow {
        char const* text;
        int value;
        int count;
        int pos;
        char const* expected;
    };
    PosRow const positions[] = {
        {"x--y", 0xAB, 2, 2, "xABy"},
        {"x--y", 0xAB, 2, 0, "AB-y"},
        {"abc", 0x1234, 4, 2, "a34"},  // cut at the end, lowest digits kept
        {"abc", 0x12, 2, 4, "abc"},
        {"abc", 0x12, 2, -1, "abc"},
        {"abcd", -1, 3, 1, "FFFd"},
    };
    for (PosRow const& row : positions) {
        BString text(row.text);
        BString const before = text;
        Tr::IntToHexLenPos(text, row.value, row.count, row.pos);
        EXPECT_EQ(str(text), row.expected) << row.text << " at " << row.pos;
        EXPECT_EQ(str(before), row.text) << "a copy made before keeps its text";
    }
    unsigned char const bytes[] = {0x00, 0xF7};
    EXPECT_EQ(str(Tr::formatMidiMessage(bytes, 2)), "00 F7");
    EXPECT_EQ(str(Tr::FtoStr(1.5, 3, 1)), "1.5");
    EXPECT_EQ(str(Tr::FtoStr(12.25, 9, 9)), "12.2");
}

TEST(StrStartsWith, FreeFunctionsAcceptEmptyPartsUnlikeTheMembers) {
    struct Row {
        char const* what;
        bool got;
        bool expected;
    };
    BString const text("Hello");
    Row const rows[] = {
        {"starts empty", Tr::StrStartsWith(text, BString(), 0), true},
        {"member starts empty", text.startsWith(BString()), false},
        {"ends empty", Tr::StrEndsWith(text, BString(), 0), true},
        {"member ends empty", text.endsWith(BString()), false},
        {"starts", Tr::StrStartsWith(text, BString("He"), 0), true},
        {"starts case", Tr::StrStartsWith(text, BString("he"), 0), false},
        {"starts folded", Tr::StrStartsWith(text, BString("he"), 1), true},
        {"starts longer", Tr::StrStartsWith(text, BString("Hello!"), 0), false},
        {"ends folded", Tr::StrEndsWith(text, BString("LLO"), 1), true},
        {"ends longer", Tr::StrEndsWith(text, BString("xHello"), 0), false},
        {"ends char", Tr::StrEndsWith(text, 'o', 0), true},
        {"ends char folded", Tr::StrEndsWith(text, 'O', 1), true},
        {"ends char case", Tr::StrEndsWith(text, 'O', 0), false},
        {"ends char on empty", Tr::StrEndsWith(BString(), 'o', 0), false},
        {"pos 2", Tr::StrStartsWithPos(text, BString("ell"), 2, 0), true},
        {"pos 0 counts as 1", Tr::StrStartsWithPos(text, BString("He"), 0, 0), true},
        {"pos folded", Tr::StrStartsWithPos(text, BString("LLO"), 3, 1), true},
        {"pos does not fit", Tr::StrStartsWithPos(text, BString("lo!"), 4, 0), false},
        {"pos negative", Tr::StrStartsWithPos(text, BString("H"), -1, 0), false},
        {"same string", Tr::SameString(text, BString("Hello")), true},
        {"same string case", Tr::SameString(text, BString("hello")), false},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(row.got, row.expected) << row.what;
    }
    EXPECT_EQ(Tr::CompareText(BString("abc"), BString("ABD")), -1);
    EXPECT_EQ(Tr::CompareText(BString("ABC"), BString("abc")), 0);
    EXPECT_GT(Tr::CompareString(BString("\xE9"), BString("z")), 0);
    EXPECT_LT(Tr::CompareString(BString("ABC"), BString("abc")), 0);
    EXPECT_EQ(str(Tr::Trim(BString(" x "))), "x");
    EXPECT_EQ(str(Tr::UpperCase(BString("a\xC3\xA9"))), "A\xC3\xA9");
    EXPECT_EQ(str(Tr::LowerCase(BString("AB"))), "ab");
    EXPECT_EQ(str(Tr::RemoveQuotes(BString(" \"q\" "))), "q");
    EXPECT_TRUE(Tr::IsWhiteSpace(' '));
    EXPECT_FALSE(Tr::IsWhiteSpace('\xA0'));
    EXPECT_TRUE(Tr::IsHexNumberChar('e'));
    EXPECT_FALSE(Tr::IsNumberChar('a'));
    EXPECT_TRUE(Tr::IsLetterOrNumberChar(L'Q'));
    EXPECT_FALSE(Tr::IsLetterOrNumberChar(L'\u00E9'));
    EXPECT_EQ(Tr::UpCase('q'), 'Q');
    EXPECT_EQ(Tr::LoCase('\xC9'), '\xC9');
}

TEST(SetString, CountRules) {
    struct Row {
        char const* bytes;
        int count;
        char const* expected;
    };
    Row const rows[] = {
        {"abcdef", 1, ""},  {"abcdef", 0, ""},       {"abcdef", 3, "abc"},
        {"abcdef", -1, "abcdef"}, {"ab", 10, "ab"},  {nullptr, -1, ""},
    };
    for (Row const& row : rows) {
        BString target("old");
        Tr::SetString(target, row.bytes, row.count);
        EXPECT_EQ(str(target), row.expected) << (row.bytes ? row.bytes : "null") << " "
                                             << row.count;
    }
}

TEST(WideStrings, RoundTripNonAsciiThroughUtf8) {
    std::wstring const wide = L"Gr\u00FC\u00DFe \u20AC \U0001F600";
    BString const narrow = Tr::StringFrom(wide.c_str());
    EXPECT_EQ(str(narrow), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(Tr::WStringFrom(narrow), wide);
    EXPECT_EQ(str(Tr::StringFrom(wide)), str(narrow));
    EXPECT_EQ(Tr::WStringFrom(BString()), std::wstring());
    EXPECT_EQ(str(Tr::StringFrom(static_cast<wchar_t const*>(nullptr))), "");
    EXPECT_EQ(str(Tr::StringFrom(L"")), "");
    EXPECT_EQ(Tr::GetWStringLength(nullptr), 0);
    EXPECT_EQ(Tr::GetWStringLength(wide.c_str()), static_cast<int>(wide.size()));

    struct Row {
        wchar_t const* text;
        wchar_t const* prefix;
        int ignoreCase;
        bool expected;
    };
    Row const rows[] = {
        // Two unrelated non-ASCII texts: once both narrowed to nothing and "matched".
        {L"\u00E9t\u00E9", L"\u4E2D", 1, false},
        {L"\u00E9t\u00E9", L"\u00E9T", 1, true},
        {L"\u00E9t\u00E9", L"\u00E9T", 0, false},
        {L"\u00E9t\u00E9", L"\u00E9t", 0, true},
        {L"ab", L"abc", 1, false},
        {L"ab", L"", 0, true},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(Tr::StrStartsWith(std::wstring(row.text), std::wstring(row.prefix),
                                    row.ignoreCase),
                  row.expected)
            << str(Tr::StringFrom(row.text)) << " / " << str(Tr::StringFrom(row.prefix));
    }
}

TEST(PlatformStrings, RoundTripInUtf8) {
    char const* const texts[] = {"plain", "Caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (char const* text : texts) {
        Tr::cf::StringRef s = Tr::CFStringFrom(BString(text));
        ASSERT_NE(s, nullptr) << text;
        EXPECT_EQ(str(Tr::StringFrom(s)), text);
        Tr::cf::Release(s);
    }
    // Bytes that are no UTF-8 cannot be made into a platform string.
    EXPECT_EQ(Tr::CFStringFrom(BString("\xE9")), nullptr);
    EXPECT_EQ(str(Tr::StringFrom(static_cast<Tr::cf::StringRef>(nullptr))), "");
    Tr::cf::StringRef empty = Tr::CFStringFrom(BString());
    EXPECT_EQ(str(Tr::StringFrom(empty)), "");
    Tr::cf::Release(empty);

    // Long texts come back whole.
    std::string const big(600000, 'b');
    Tr::cf::StringRef bigString = Tr::CFStringFrom(BString(big.c_str()));
    EXPECT_EQ(Tr::StringFrom(bigString).length(), 600000);
    Tr::cf::Release(bigString);
}

TEST(UString, EmptyIntegersAndTemplates) {
    BString const& e1 = Tr::UString::Empty();
    BString const& e2 = Tr::UString::Empty();
    EXPECT_EQ(&e1, &e2);
    EXPECT_TRUE(e1.isEmpty());
    EXPECT_EQ(e1.c_str(), BString().c_str()) << "shares the library's empty text";
    EXPECT_EQ(str(Tr::UString::charToString('a')), "a");
    EXPECT_EQ(str(Tr::UString::charToString('\0')), "");
    EXPECT_EQ(str(Tr::UString::FromInt(-42)), "-42");
    EXPECT_EQ(str(Tr::UString::FromInt(1LL << 40)), "1099511627776");

    using U = Tr::UString;
    BString const a("A");
    BString const b("B");
    struct Row {
        BString got;
        char const* expected;
    };
    Row const rows[] = {
        {U::FormatS1(BString("Unknown parameter: %s"), BString("-x")), "Unknown parameter: -x"},
        {U::FormatS1(BString("%d ports"), 3), "3 ports"},
        {U::FormatS2(BString("'%s': %s"), a, b), "'A': B"},
        {U::FormatS2(BString("%s=%d"), a, -1), "A=-1"},
        {U::FormatS3(BString("%s%s%s"), a, b, a), "ABA"},
        {U::FormatS3(BString("%s %d %d"), a, 1, 2), "A 1 2"},
        {U::FormatS4(BString("%s%s%s%s"), a, b, a, b), "ABAB"},
        {U::FormatS5(BString("%s%s%s%s%s"), a, b, a, b, a), "ABABA"},
        {U::FormatS6(BString("%s%s%s%s%s%s"), a, b, a, b, a, b), "ABABAB"},
        {U::FormatS1(BString("\xC3\xA9%s"), BString("\xE2\x82\xAC")), "\xC3\xA9\xE2\x82\xAC"},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(str(row.got), row.expected);
    }
    std::string const long600(600, 'L');
    EXPECT_EQ(str(U::FormatS1(BString("<%s>"), BString(long600.c_str()))), "<" + long600 + ">");
}
