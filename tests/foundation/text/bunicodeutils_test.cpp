#include "foundation/text/bunicodeutils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Tr {
namespace {

using U = BUnicodeUtils;
constexpr int kAll = 0x7FFFFFFF;

std::vector<unsigned int> decode(std::string const& bytes, int limit) {
    auto in = reinterpret_cast<unsigned char const*>(bytes.c_str());
    std::vector<unsigned int> out(bytes.size() + 1, 0xEEEEEEEE);
    int n = U::convert8to32(in, out.data(), limit);
    EXPECT_EQ(out[n], 0u) << "terminator";
    out.resize(n);
    return out;
}

TEST(BUnicodeUtils, LeadByteGivesTheSequenceLength) {
    struct Row {
        unsigned lead;
        int length;
    };
    Row const rows[] = {{0x00, 0}, {0x01, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
                        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 1}, {0xFF, 1}};
    for (Row const& row : rows) {
        EXPECT_EQ(U::utf8_len8(static_cast<unsigned char>(row.lead)), row.length) << row.lead;
    }
}

TEST(BUnicodeUtils, DecodesLenientlyByTheLeadByte) {
    struct Row {
        char const* name;
        std::string bytes;
        int limit;
        std::vector<unsigned int> expected;
    };
    Row const rows[] = {
        {"ascii", "Ab", kAll, {0x41, 0x62}},
        {"two bytes", "\xC3\xA9", kAll, {0xE9}},
        {"three bytes", "\xE2\x82\xAC", kAll, {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", kAll, {0x1F600}},
        {"zero after lead", std::string("\xC3\x00z", 3), kAll, {0xC3}},
        {"zero after one continuation", std::string("\xE2\x82\x00z", 4), kAll, {0x2080}},
        {"zero after two continuations",
         std::string("\xF0\x9F\x98\x00", 4),
         kAll,
         {0x1F600 & ~0x3Fu}},
        {"any byte continues", "\xE2\x41\x42", kAll, {0x2042}},
        {"lone continuation byte", "\x80", kAll, {0x80}},
        {"F8 stands for itself", "\xF8\x41", kAll, {0xF8, 0x41}},
        {"overlong accepted", "\xC0\x80", kAll, {0x00}},
        {"surrogate accepted", "\xED\xA0\x80", kAll, {0xD800}},
        {"above 10FFFF accepted", "\xF7\xBF\xBF\xBF", kAll, {0x1FFFFF}},
        {"limit cuts before a long sequence", "\xE2\x82\xAC", 2, {}},
        {"limit after first sequence", "a\xE2\x82\xAC", 3, {0x61}},
        {"limit 0", "abc", 0, {}},
        {"negative limit", "abc", -5, {}},
        {"limit before a cut sequence", std::string("\xC3\x00", 2), 1, {}},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(decode(row.bytes, row.limit), row.expected) << row.name;
    }
}

TEST(BUnicodeUtils, SingleDecoderReportsBytesUsed) {
    struct Row {
        std::string bytes;
        int avail;
        int used;
        unsigned int cp;  // 0xFFFFFFFF: nothing stored
    };
    Row const rows[] = {
        {"\xC3\xA9", 2, 2, 0xE9},
        {"\xC3\xA9", 1, 0, 0xFFFFFFFF},
        {std::string("\0", 1), 4, 0, 0},
        {std::string("\xC3\0", 2), 4, 1, 0xC3},
        {std::string("\xE2\x82\0", 3), 4, 2, 0x2080},
        {"\xE2\x41\x42", 3, 3, 0x2042},
        {"a", 0, 0, 0xFFFFFFFF},
    };
    for (Row const& row : rows) {
        unsigned int cp = 0xFFFFFFFF;
        auto in = reinterpret_cast<unsigned char const*>(row.bytes.data());
        EXPECT_EQ(U::convert8to32(in, row.avail, &cp), row.used) << row.bytes;
        EXPECT_EQ(cp, row.cp) << row.bytes;
    }
}

TEST(BUnicodeUtils, EncodesByTheStandardBitLayout) {
    struct Row {
        unsigned int cp;
        std::string utf8;
        std::vector<unsigned short> utf16;
    };
    Row const rows[] = {
        {0x41, "A", {0x41}},
        {0x7F, "\x7F", {0x7F}},
        {0x80, "\xC2\x80", {0x80}},
        {0x7FF, "\xDF\xBF", {0x7FF}},
        {0x800, "\xE0\xA0\x80", {0x800}},
        {0xFFFF, "\xEF\xBF\xBF", {0xFFFF}},
        {0x10000, "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
        {0x1F600, "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
    };
    for (Row const& row : rows) {
        unsigned char out[8] = {};
        int n = U::convert32to8(row.cp, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), row.utf8) << row.cp;
        EXPECT_EQ(U::utf32_len8(row.cp), n) << row.cp;

        unsigned int const in[] = {row.cp, 0};
        unsigned short units[4] = {};
        int m = U::convert32to16(in, units, kAll);
        EXPECT_EQ(std::vector<unsigned short>(units, units + m), row.utf16) << row.cp;
        unsigned int back[4] = {};
        ASSERT_EQ(U::convert16to32(units, back, kAll), 1) << row.cp;
        EXPECT_EQ(back[0], row.cp) << row.cp;
    }
    // Surrogates encode like any other value.
    unsigned char out[4] = {0xEE};
    EXPECT_EQ(U::convert32to8(0xD83Du, out), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\xED\xA0\xBD");
    EXPECT_EQ(U::convert32to8(0u, out), 0);
    EXPECT_EQ(U::utf32_len8(0), 0);
}

TEST(BUnicodeUtils, Utf16DecodingPairsAnySurrogateAndDropsALoneFinalOne) {
    struct Row {
        char const* name;
        std::vector<unsigned short> units;  // zero-terminated here
        int limit;
        std::vector<unsigned int> expected;
    };
    Row const rows[] = {
        {"pair", {0xD83D, 0xDE00, 0}, kAll, {0x1F600}},
        {"lone final high", {0x61, 0xD83D, 0}, kAll, {0x61}},
        {"lone final low", {0xDE00, 0}, kAll, {}},
        {"partner beyond limit", {0x61, 0xD83D, 0xDE00, 0}, 2, {0x61}},
        {"low first, untested", {0xDC00, 0x41, 0}, kAll, {0xDC00u * 0x400u + 0x41u - 0x35FDC00u}},
        {"limit 0", {0x61, 0}, 0, {}},
    };
    for (Row const& row : rows) {
        std::vector<unsigned int> out(row.units.size() + 1, 0xEEEEEEEE);
        int n = U::convert16to32(row.units.data(), out.data(), row.limit);
        EXPECT_EQ(out[n], 0u) << row.name;
        out.resize(n);
        EXPECT_EQ(out, row.expected) << row.name;
        EXPECT_EQ(U::convert16to32(row.units.data(), nullptr, row.limit), n) << row.name;
        if (row.limit == kAll) {
            EXPECT_EQ(U::uniLen(row.units.data()), n) << row.name;
        }
    }
}

TEST(BUnicodeUtils, NullInputGivesZeroAndATerminator) {
    unsigned int o32[1] = {7};
    unsigned short o16[1] = {7};
    unsigned char o8[1] = {7};
    EXPECT_EQ(U::convert8to32(nullptr, o32, kAll), 0);
    EXPECT_EQ(U::convert8to16(nullptr, o16, kAll), 0);
    EXPECT_EQ(U::convert32to8(static_cast<unsigned int const*>(nullptr), o8, kAll), 0);
    EXPECT_EQ(o32[0], 0u);
    EXPECT_EQ(o16[0], 0u);
    EXPECT_EQ(o8[0], 0u);
    EXPECT_EQ(U::len(static_cast<unsigned short const*>(nullptr)), 0);
    EXPECT_EQ(U::len(static_cast<unsigned int const*>(nullptr), 5), 0);
    EXPECT_EQ(U::uniLen(static_cast<unsigned char const*>(nullptr)), 0);
}

// Counting must read the input exactly like converting, also where the text or the limit ends
// inside a sequence; random bytes with many lead and zero bytes cover those cuts.
TEST(BUnicodeUtils, CountingMatchesConvertingOnRandomInput) {
    std::mt19937 rng(20261218);
    unsigned char const alphabet[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC3, 0xDF, 0xE2,
                                      0xEF, 0xF0, 0xF7, 0xF8, 0xFF, 0x9F, 0x82};
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<unsigned char> bytes(1 + rng() % 12);
        for (auto& b : bytes) {
            b = alphabet[rng() % sizeof(alphabet)];
        }
        bytes.push_back(0);
        int limit = (iter % 3 == 0) ? kAll : static_cast<int>(rng() % 14) - 1;
        std::vector<unsigned int> o32(bytes.size() + 1);
        std::vector<unsigned short> o16(2 * bytes.size() + 1);
        int n32 = U::convert8to32(bytes.data(), o32.data(), limit);
        int n16 = U::convert8to16(bytes.data(), o16.data(), limit);
        EXPECT_EQ(U::convert8to32(bytes.data(), static_cast<unsigned int*>(nullptr), limit), n32);
        EXPECT_EQ(U::convert8to16(bytes.data(), nullptr, limit), n16);
        if (limit == kAll) {
            EXPECT_EQ(U::uniLen(bytes.data()), n32);
        }
        o32.resize(n32);
        std::vector<unsigned char> o8(4 * o32.size() + 1);
        int n8 = U::convert32to8(o32.data(), o8.data(), kAll);
        EXPECT_EQ(U::convert32to8(o32.data(), nullptr, kAll), n8);
        std::vector<unsigned char> from16(4 * o16.size() + 1);
        int m8 = U::convert16to8(o16.data(), from16.data(), kAll);
        EXPECT_EQ(U::convert16to8(o16.data(), nullptr, kAll), m8);
    }
}

TEST(BUnicodeUtils, WideConvertersAgreeWithUtf32Ones) {
    wchar_t const wide[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0};
    unsigned char bytes[16];
    int n = U::convert32to8(wide, bytes, kAll);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), n),
              "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    wchar_t back[8];
    EXPECT_EQ(U::convert8to32(bytes, back, kAll), 4);
    EXPECT_EQ(std::wstring(back), std::wstring(wide));
    EXPECT_EQ(U::uniLen(wide), 4);
    EXPECT_EQ(U::len(wide, 2), 2);
}

// Run under ASan: the buffer has no terminator, so reading past max is reported.
TEST(ByteRoutines, BstrlenWithMaximumReadsNothingBeyondIt) {
    char* unterminated = static_cast<char*>(std::malloc(5));
    std::memcpy(unterminated, "abcde", 5);
    EXPECT_EQ(bstrlen(unterminated, 5), 5);
    EXPECT_EQ(bstrlen(unterminated, 3), 3);
    EXPECT_EQ(bstrlen(unterminated, 0), 0);
    EXPECT_EQ(bstrlen(unterminated, -1), 0);
    EXPECT_EQ(U::len(reinterpret_cast<unsigned char const*>(unterminated), 4), 4);
    std::free(unterminated);
    EXPECT_EQ(bstrlen(nullptr), 0);
    EXPECT_EQ(bstrlen(nullptr, 4), 0);
    EXPECT_EQ(bstrlen("ab", 10), 2);
}

TEST(ByteRoutines, NullTolerantFormsAndCopies) {
    EXPECT_EQ(bmemcmp("a", "b", 0), 0);
    EXPECT_LT(bmemcmp("a", "b", 1), 0);
    struct CompareRow {
        char const* a;
        char const* b;
        int n;
        int sign;
    };
    // A negative count reaches strncmp as a huge size: the whole texts are compared.
    CompareRow const compares[] = {{"abX", "abY", 2, 0},   {"abX", "abY", 3, -1},
                                   {"abX", "abY", -1, -1}, {"abY", "abX", -5, 1},
                                   {"ab", "ab", -1, 0},    {"abX", "abY", 0, 0},
                                   {"\xE9", "z", 1, 1}};
    for (CompareRow const& row : compares) {
        int const got = bstrncmp(row.a, row.b, row.n);
        EXPECT_EQ((got > 0) - (got < 0), row.sign) << row.a << " " << row.b << " " << row.n;
    }
    EXPECT_GT(bstrcmp("\xE9", "z"), 0);
    EXPECT_EQ(bstrchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(bstrrchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(bstrstr(nullptr, "a"), nullptr);
    EXPECT_EQ(bstrstr("a", nullptr), nullptr);
    char const* text = "abcabc";
    EXPECT_EQ(bstrchr(text, 'b'), text + 1);
    EXPECT_EQ(bstrrchr(text, 'b'), text + 4);
    EXPECT_EQ(bstrstr(text, "ca"), text + 2);

    struct Row {
        char const* src;
        int size;
        char const* expected;
    };
    Row const rows[] = {{"abcdef", 1, ""}, {"abcdef", 4, "abc"}, {"ab", 10, "ab"}, {"", 3, ""}};
    for (Row const& row : rows) {
        char dst[16];
        std::memset(dst, 'x', sizeof dst);
        bstrncpy(dst, row.src, row.size);
        EXPECT_STREQ(dst, row.expected) << row.src << " " << row.size;
        EXPECT_EQ(dst[std::strlen(row.expected) + 1], 'x') << "wrote past the terminator";
    }
    char untouched[2] = {'q', 0};
    bstrncpy(untouched, "abc", 0);
    bstrncpy(untouched, nullptr, 2);
    EXPECT_STREQ(untouched, "q");
}

TEST(ByteRoutines, CaseFoldingAndClassesAreAsciiOnly) {
    char text[] = "aZ\xE9\xC9 1-z{@";
    btoupper(text);
    EXPECT_STREQ(text, "AZ\xE9\xC9 1-Z{@");
    btolower(text);
    EXPECT_STREQ(text, "az\xE9\xC9 1-z{@");
    wchar_t wide[] = {L'a', L'Z', 0xE9, 0xC9, 0x3B1, 0};
    btoupper(wide);
    EXPECT_EQ(std::wstring(wide), (std::wstring{L'A', L'Z', 0xE9, 0xC9, 0x3B1}));
    btolower(wide);
    EXPECT_EQ(std::wstring(wide), (std::wstring{L'a', L'z', 0xE9, 0xC9, 0x3B1}));
    btoupper(static_cast<char*>(nullptr));
    EXPECT_EQ(btoupper('`'), '`');
    EXPECT_EQ(btolower('['), '[');
    EXPECT_EQ(btoupper(static_cast<char>(0xE9)), static_cast<char>(0xE9));
    for (int c = 0; c < 0x200; ++c) {
        bool expected = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        EXPECT_EQ(biswalnum(static_cast<wchar_t>(c)), expected) << c;
    }
}

TEST(ByteRoutines, BsortSortsAndToleratesEmptyInput) {
    int items[] = {5, 3, 9, 1};
    bsort(items, 4, sizeof(int), [](void const* a, void const* b) {
        return *static_cast<int const*>(a) - *static_cast<int const*>(b);
    });
    EXPECT_EQ(std::vector<int>(items, items + 4), (std::vector<int>{1, 3, 5, 9}));
    bsort(nullptr, 0, sizeof(int), nullptr);
}

}  // namespace
}  // namespace Tr
