#include "foundation/text/bstring.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bstringtestpeer.h"

namespace Tr {
namespace {

using Peer = BStringTestPeer;
constexpr int kAll = BString::kAll;

// "a", U+00E9, U+20AC, U+1F600: 1 + 2 + 3 + 4 bytes.
char const* const kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(BString, DefaultSharesEmptyWhileNullAndEmptyTextGetOwnBuffers) {
    BString d;
    BString fromNull(static_cast<char const*>(nullptr));
    BString fromEmpty("");
    for (BString const* s : {&d, &fromNull, &fromEmpty}) {
        EXPECT_EQ(s->length(), 0);
        EXPECT_TRUE(s->isEmpty());
        EXPECT_EQ(s->c_str()[0], 0);
        EXPECT_EQ(s->getCapacity(), 0);
    }
    EXPECT_EQ(d.c_str(), BString::empty.c_str());
    EXPECT_NE(fromNull.c_str(), BString::empty.c_str());
    EXPECT_NE(fromEmpty.c_str(), BString::empty.c_str());
    EXPECT_NE(fromNull.c_str(), fromEmpty.c_str());
}

TEST(BString, ConstructorsTakeTheMaximumLengthAndCapacityRequest) {
    BString other("abcdef");
    struct Row {
        char const* name;
        BString s;
        char const* text;
        int capacity;
        bool sharesOther;
    };
    Row const rows[] = {
        {"max 3", BString("abcdef", 3, -1), "abc", 3, false},
        {"room 10", BString("ab", kAll, 10), "ab", 10, false},
        {"request below length", BString("abcd", kAll, 2), "abcd", 4, false},
        {"max 0", BString("abc", 0, -1), "", 0, false},
        {"max negative", BString("abc", -4, -1), "", 0, false},
        {"unsigned bytes", BString(reinterpret_cast<unsigned char const*>("xyz"), 2), "xy", 2,
         false},
        {"string whole", BString(other, kAll, -1), "abcdef", 6, true},
        {"string with request 0", BString(other, kAll, 0), "abcdef", 6, false},
        {"string max 2", BString(other, 2, -1), "ab", 2, false},
        {"string max 2 room 5", BString(other, 2, 5), "ab", 5, false},
    };
    for (Row const& row : rows) {
        EXPECT_STREQ(row.s.c_str(), row.text) << row.name;
        EXPECT_EQ(row.s.getCapacity(), row.capacity) << row.name;
        EXPECT_EQ(row.s.c_str() == other.c_str(), row.sharesOther) << row.name;
    }
}

// Each row builds strings a and b, then acts on them; the expectations are checked after the
// act, with "keeps" comparing b's buffer with the one it held before the act.
TEST(BString, SharingAndCapacityFollowCopyOnWrite) {
    struct Row {
        char const* name;
        std::function<void(BString&, BString&)> setup;
        std::function<void(BString&, BString&)> act;
        char const* a;
        char const* b;
        bool shared;  // a and b hold one buffer
        int bKeeps;   // b still holds the buffer it had before the act (-1: not checked,
                      // the heap may hand out a freed address again)
        int bCapacity;
    };
    auto abc = [](BString& a, BString& b) {
        a = BString("abc");
        b = a;
    };
    auto soleB = [](char const* text, int room) {
        return [=](BString& a, BString& b) {
            a = BString("other");
            b = BString(text, kAll, room);
        };
    };
    Row const rows[] = {
        {"copy", [](BString& a, BString&) { a = BString("abc"); },
         [](BString& a, BString& b) { b = BString(a); }, "abc", "abc", true, false, 3},
        {"assign into a sole buffer", soleB("xyz", 10), [](BString& a, BString& b) { b = a; },
         "other", "other", true, false, 5},
        {"assign into a shared buffer", abc,
         [](BString& a, BString& b) {
             b = BString("q");
             (void)a;
         },
         "abc", "q", false, false, 1},
        {"self-assign when sole", soleB("abc", -1),
         [](BString&, BString& b) {
             BString& same = b;
             b = same;
         },
         "other", "abc", false, true, 3},
        {"self-assign when shared", abc,
         [](BString&, BString& b) {
             BString& same = b;
             b.assign(same);
         },
         "abc", "abc", true, true, 3},
        {"self-append", soleB("ab", -1), [](BString&, BString& b) { b += b; }, "other", "abab",
         false, false, 4},
        {"self-append when shared", abc, [](BString&, BString& b) { b.append(b); }, "abc", "abcabc",
         false, false, 6},
        {"append grows exactly", soleB("abc", -1), [](BString&, BString& b) { b += 'x'; }, "other",
         "abcx", false, false, 4},
        {"append twice", soleB("abc", -1),
         [](BString&, BString& b) {
             b += 'x';
             b += 'x';
         },
         "other", "abcxx", false, -1, 5},
        {"append in room", soleB("abc", 8), [](BString&, BString& b) { b += "de"; }, "other",
         "abcde", false, true, 8},
        {"append to a shared buffer", abc, [](BString&, BString& b) { b += "d"; }, "abc", "abcd",
         false, false, 4},
        {"append nothing to a shared buffer", abc,
         [](BString&, BString& b) {
             b += "";
             b += '\0';
             b += static_cast<char const*>(nullptr);
             b.append(L'\0');
         },
         "abc", "abc", true, true, 3},
        {"append maximum length", soleB("ab", -1), [](BString&, BString& b) { b.append("xyz", 2); },
         "other", "abxy", false, false, 4},
        {"assign bytes into a sole buffer", soleB("0123456789", -1),
         [](BString&, BString& b) { b.assign("xy"); }, "other", "xy", false, true, 10},
        {"assign bytes into a shared buffer",
         [](BString& a, BString& b) {
             a = BString("0123456789");
             b = a;
         },
         [](BString&, BString& b) { b.assign("xy"); }, "0123456789", "xy", false, false, 10},
        {"assign bytes longer than the room", soleB("ab", 4),
         [](BString&, BString& b) { b.assign("abcdef"); }, "other", "abcdef", false, false, 6},
        {"assign a part of itself", soleB("abcdef", -1),
         [](BString&, BString& b) { b.assign(b.c_str() + 2, 3); }, "other", "cde", false, true, 6},
        {"assign a part of itself when shared",
         [](BString& a, BString& b) {
             a = BString("abcdef");
             b = a;
         },
         [](BString&, BString& b) { b.assign(b.c_str() + 2); }, "abcdef", "cdef", false, false, 6},
        {"assign null", soleB("abc", -1),
         [](BString&, BString& b) { b.assign(static_cast<char const*>(nullptr)); }, "other", "",
         false, true, 3},
        {"assign a zero byte", soleB("abc", -1), [](BString&, BString& b) { b.assign('\0'); },
         "other", "", false, true, 3},
        {"assign one byte", soleB("abc", -1), [](BString&, BString& b) { b.assign('z'); }, "other",
         "z", false, true, 3},
        {"clear when sole", soleB("abc", 8), [](BString&, BString& b) { b.clear(); }, "other", "",
         false, true, 8},
        {"clear when shared", abc, [](BString&, BString& b) { b.clear(); }, "abc", "", false, false,
         0},
        {"erase with more room", soleB("abc", -1),
         [](BString&, BString& b) { b.eraseWithNewCapacity(20); }, "other", "", false, false, 20},
        {"erase within the room", soleB("abc", 10),
         [](BString&, BString& b) { b.eraseWithNewCapacity(5); }, "other", "", false, true, 10},
        {"erase when shared", abc, [](BString&, BString& b) { b.eraseWithNewCapacity(1); }, "abc",
         "", false, false, 3},
        {"set capacity when shared", abc, [](BString&, BString& b) { b.setCapacity(10); }, "abc",
         "abc", false, false, 10},
        {"set a smaller capacity", soleB("abc", -1), [](BString&, BString& b) { b.setCapacity(2); },
         "other", "abc", false, true, 3},
        {"make unique when shared", abc, [](BString&, BString& b) { b.makeUnique(); }, "abc", "abc",
         false, false, 3},
        {"make unique when sole", soleB("abc", -1), [](BString&, BString& b) { b.makeUnique(); },
         "other", "abc", false, true, 3},
        {"set length shorter", soleB("abcd", -1), [](BString&, BString& b) { b.setLength(2); },
         "other", "ab", false, true, 4},
        {"set length shorter when shared",
         [](BString& a, BString& b) {
             a = BString("abcd");
             b = a;
         },
         [](BString&, BString& b) { b.setLength(1); }, "abcd", "a", false, false, 4},
        {"set length negative", soleB("abcd", -1), [](BString&, BString& b) { b.setLength(-1); },
         "other", "", false, true, 4},
        {"set length longer", soleB("abcd", -1), [](BString&, BString& b) { b.setLength(9); },
         "other", "abcd", false, false, 9},
    };
    for (Row const& row : rows) {
        BString a;
        BString b;
        row.setup(a, b);
        char const* before = b.c_str();
        row.act(a, b);
        EXPECT_STREQ(a.c_str(), row.a) << row.name;
        EXPECT_STREQ(b.c_str(), row.b) << row.name;
        EXPECT_EQ(a.c_str() == b.c_str(), row.shared) << row.name;
        if (row.bKeeps >= 0) {
            EXPECT_EQ(b.c_str() == before, row.bKeeps == 1) << row.name;
        }
        EXPECT_EQ(b.getCapacity(), row.bCapacity) << row.name;
        if (!row.shared && !b.isEmpty()) {
            EXPECT_EQ(Peer::count(b), 1) << row.name;
        }
    }
}

// Random edits on a few strings that share buffers, against std::string as the model: every
// change must leave the other holders of the old buffer untouched.
TEST(BString, RandomEditsOfSharedStringsMatchAModel) {
    std::mt19937 rng(1218);
    constexpr int kSlots = 4;
    BString s[kSlots];
    std::string model[kSlots];
    for (int step = 0; step < 20000; ++step) {
        int i = static_cast<int>(rng() % kSlots);
        int j = static_cast<int>(rng() % kSlots);
        int len = static_cast<int>(model[i].size());
        int pos = len > 0 ? static_cast<int>(rng() % (len + 1)) : 0;
        switch (rng() % 9) {
            case 0:
                s[i] = s[j];
                model[i] = model[j];
                break;
            case 1:
                s[i] += s[j];
                model[i] += model[j];
                break;
            case 2:
                s[i] += static_cast<char>('a' + rng() % 26);
                model[i] += s[i].c_str()[len];
                break;
            case 3:
                s[i].assign(s[i].c_str() + pos, 3);
                model[i] = model[i].substr(pos, 3);
                break;
            case 4:
                s[i].append(s[i].c_str() + pos, 2);
                model[i] += model[i].substr(pos, 2);
                break;
            case 5:
                s[i].setLength(pos);
                model[i].resize(pos);
                break;
            case 6:
                s[i] = s[j] + s[i];
                model[i] = model[j] + model[i];
                break;
            case 7:
                if (model[i].size() > 64) {
                    s[i].clear();
                    model[i].clear();
                }
                break;
            case 8:
                s[i].setCapacity(len + static_cast<int>(rng() % 4));
                break;
        }
        for (int k = 0; k < kSlots; ++k) {
            ASSERT_EQ(std::string(s[k].c_str()), model[k]) << "step " << step << " slot " << k;
            ASSERT_LE(s[k].length(), s[k].getCapacity()) << "step " << step;
        }
    }
}

TEST(BString, ClearWhenSharedSharesTheEmptyText) {
    BString a("abc");
    BString b = a;
    b.clear();
    EXPECT_EQ(b.c_str(), BString::empty.c_str());
    EXPECT_EQ(Peer::count(a), 1);
}

TEST(BString, ConcatenationGivesANewBufferWithTheListedCapacity) {
    BString ab("ab");
    struct Row {
        char const* name;
        BString result;
        char const* text;
        int capacity;
    };
    Row const rows[] = {
        {"string + string", ab + BString("cde"), "abcde", 5},
        {"string + empty", ab + BString(), "ab", 2},
        {"string + bytes", ab + "cd", "abcd", 4},
        {"bytes + string", "cd" + ab, "cdab", 4},
        {"null + string", static_cast<char const*>(nullptr) + ab, "ab", 2},
        {"string + byte", ab + 'z', "abz", 3},
        {"string + zero byte", ab + '\0', "ab", 3},
        {"byte + string", 'z' + ab, "zab", 3},
        {"zero byte + string", '\0' + ab, "ab", 3},
        {"string + wide char", ab + L'\u00E9', "ab\xC3\xA9", 6},
        {"wide char + string", L'\u20AC' + ab,
         "\xE2\x82\xAC"
         "ab",
         6},
        {"string + wide text", ab + L"\u00E9\u20AC", "ab\xC3\xA9\xE2\x82\xAC", 10},
        {"wide text + string", L"\u00E9\u20AC" + ab,
         "\xC3\xA9\xE2\x82\xAC"
         "ab",
         10},
    };
    for (Row const& row : rows) {
        EXPECT_STREQ(row.result.c_str(), row.text) << row.name;
        EXPECT_EQ(row.result.getCapacity(), row.capacity) << row.name;
        EXPECT_NE(row.result.c_str(), ab.c_str()) << row.name;
    }
    EXPECT_STREQ(ab.c_str(), "ab");
    EXPECT_EQ(Peer::count(ab), 1);
}

TEST(BString, WideUtf32AndUtf16TextsBecomeUtf8) {
    wchar_t const wide[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0};
    unsigned int const utf32[] = {L'a', 0xE9, 0x20AC, 0x1F600, 0};
    unsigned short const utf16[] = {L'a', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
    unsigned short const loneFinal[] = {L'a', 0xD83D, 0};
    struct Row {
        char const* name;
        BString s;
        std::string text;
        int capacity;
    };
    BString appended("x");
    appended += wide;
    appended += utf16;
    appended.append(utf32, 2);
    appended += L'\u00E9';
    BString assigned("0123456789abcdef");
    assigned.assign(utf16, 3);
    Row const rows[] = {
        {"wide", BString(wide), kMixed, 10},
        {"utf32", BString(utf32), kMixed, 10},
        {"utf16", BString(utf16), kMixed, 10},
        {"wide max 2", BString(wide, 2), "a\xC3\xA9", 3},
        {"utf16 cut inside a pair", BString(utf16, 4), "a\xC3\xA9\xE2\x82\xAC", 6},
        {"utf16 lone final surrogate", BString(loneFinal), "a", 1},
        {"wide with room", BString(wide, kAll, 20), kMixed, 20},
        {"null wide", BString(static_cast<wchar_t const*>(nullptr)), "", 0},
        {"appended", appended, std::string("x") + kMixed + kMixed + "a\xC3\xA9\xC3\xA9", 26},
        {"assigned", assigned, "a\xC3\xA9\xE2\x82\xAC", 16},
        {"assign wide char 0", BString("ab").assign(L'\0'), "", 2},
        {"assign wide char", BString("ab").assign(static_cast<wchar_t>(0x1F600)),
         "\xF0\x9F\x98\x80", 4},
    };
    for (Row const& row : rows) {
        EXPECT_EQ(std::string(row.s.c_str()), row.text) << row.name;
        EXPECT_EQ(row.s.getCapacity(), row.capacity) << row.name;
    }
}

TEST(BString, AccessCountsBytesAndCodePoints) {
    BString s(kMixed);
    EXPECT_EQ(s.length(), 10);
    EXPECT_EQ(s.uniLength(), 4);
    EXPECT_EQ(s[1], static_cast<char>(0xC3));
    EXPECT_EQ(s.charAt(10), 0);
    EXPECT_EQ(s.toUTF8(), s.c_str());
    unsigned int const expected[] = {0x61, 0xE9, 0x20AC, 0x1F600, 0};
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(s.uniCharAt(i), expected[i]) << i;
        EXPECT_EQ(static_cast<unsigned int>(s.wcharAt(i)), expected[i]) << i;
        EXPECT_EQ(s.toUTF32()[i], expected[i]) << i;
        EXPECT_EQ(static_cast<unsigned int>(s.toWChar()[i]), expected[i]) << i;
    }
    unsigned short const* u = s.toUTF16();
    unsigned short const units[] = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(u[i], units[i]) << i;
    }
    EXPECT_EQ(Peer::cache(s)->utf16Room, 6);
}

TEST(BString, Utf32CacheRoomRecordsTheLastNeed) {
    BString s("abcde", kAll, 10);
    EXPECT_EQ(Peer::cache(s), nullptr);
    s.toUTF32();
    BStringCache const* cache = Peer::cache(s);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->utf32Room, 6);
    unsigned int const* block = cache->utf32;

    s.setLength(2);  // in place: the buffer keeps its cache
    EXPECT_EQ(s.toUTF32(), block);
    EXPECT_EQ(cache->utf32Room, 3);

    s += "cde";  // in place again, back to 5 code points: the room of 3 is too small
    ASSERT_EQ(Peer::cache(s), cache);
    s.toUTF32();
    EXPECT_EQ(cache->utf32Room, 6);
    EXPECT_EQ(s.uniCharAt(4), static_cast<unsigned int>('e'));

    // A copy shares the buffer and so the cache; a buffer made anew starts without one.
    BString copy = s;
    EXPECT_EQ(Peer::cache(copy), cache);
    copy.setCapacity(20);
    EXPECT_EQ(Peer::cache(copy), nullptr);
}

TEST(BString, TheSharedEmptyTextConvertsWithoutACache) {
    BString e;
    EXPECT_EQ(e.toUTF32()[0], 0u);
    EXPECT_EQ(e.toWChar()[0], 0);
    EXPECT_EQ(e.toUTF16()[0], 0);
    EXPECT_EQ(e.uniCharAt(0), 0u);
    EXPECT_EQ(Peer::cache(BString::empty), nullptr);
}

TEST(BString, PlatformStringsRoundTripInUtf8) {
    BString s(kMixed);
    cf::StringRef str = s.toCFString();
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(cf::StringGetLength(str), 5);
    BString back(str);
    EXPECT_STREQ(back.c_str(), kMixed);
    EXPECT_EQ(back.getCapacity(), 15);  // three bytes per UTF-16 unit
    cf::Release(str);

    cf::StringRef none = cf::StringCreateWithCString("", cf::Encoding::UTF8);
    EXPECT_EQ(BString(none).c_str(), BString::empty.c_str());
    cf::Release(none);
    EXPECT_EQ(BString(static_cast<cf::StringRef>(nullptr)).c_str(), BString::empty.c_str());

    // Bytes that are not well-formed UTF-8 cannot become a platform string.
    EXPECT_EQ(BString("\xC3(").toCFString(), nullptr);
}

}  // namespace
}  // namespace Tr
