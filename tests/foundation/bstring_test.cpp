#include "foundation/bstring.h"

#include <gtest/gtest.h>

#include "tests/support/bstringtestpeer.h"

namespace Tr {
namespace {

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

TEST(BString, CopySharesAndAppendSeparates) {
    BString a("abc");
    BString b;
    b = a;
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(BStringTestPeer::count(a), 2);
    b += 'x';
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_STREQ(a.c_str(), "abc");
    EXPECT_STREQ(b.c_str(), "abcx");
    EXPECT_EQ(BStringTestPeer::count(a), 1);
}

TEST(BString, GrowthIsExact) {
    BString s("abc");
    EXPECT_EQ(s.getCapacity(), 3);
    s += 'x';
    EXPECT_EQ(s.getCapacity(), 4);
    s += 'x';
    EXPECT_EQ(s.getCapacity(), 5);
    EXPECT_STREQ(s.c_str(), "abcxx");
}

TEST(BString, SelfAppendDoublesTheText) {
    BString s("ab");
    s += s;
    EXPECT_STREQ(s.c_str(), "abab");
}

TEST(BString, Utf16OfAnEmojiIsASurrogatePair) {
    BString s("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(s.length(), 10);
    EXPECT_EQ(s.uniLength(), 4);
    EXPECT_EQ(s.uniCharAt(3), 0x1F600u);
    unsigned short const* u = s.toUTF16();
    unsigned short const expected[] = {0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(u[i], expected[i]) << i;
    }
}

}  // namespace
}  // namespace Tr
