#include "platform/cf/cfstring.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Tr {
namespace {

using cf::Encoding;

TEST(CfString, AcceptsOnlyWellFormedUtf8) {
    struct Row {
        char const* text;
        bool valid;
        int units;
    };
    Row const rows[] = {
        {"", true, 0},
        {"abc", true, 3},
        {"\xC3\xA9\xE2\x82\xAC", true, 2},
        {"\xF0\x9F\x98\x80", true, 2},
        {"\xF4\x8F\xBF\xBF", true, 2},
        {"\xC3", false, 0},
        {"\xC3(", false, 0},
        {"\x80", false, 0},
        {"\xC0\x80", false, 0},          // overlong
        {"\xE0\x80\xAF", false, 0},      // overlong
        {"\xED\xA0\x80", false, 0},      // surrogate
        {"\xF4\x90\x80\x80", false, 0},  // above 10FFFF
        {"\xFF", false, 0},
    };
    for (Row const& row : rows) {
        cf::StringRef str = cf::StringCreateWithCString(row.text, Encoding::UTF8);
        EXPECT_EQ(str != nullptr, row.valid) << row.text;
        EXPECT_EQ(cf::StringGetLength(str), row.units) << row.text;
        cf::Release(str);
    }
    EXPECT_EQ(cf::StringCreateWithCString(nullptr, Encoding::UTF8), nullptr);
}

TEST(CfString, GetCStringNeedsRoomForTheTerminator) {
    cf::StringRef str = cf::StringCreateWithCString("h\xC3\xA9llo", Encoding::UTF8);
    ASSERT_NE(str, nullptr);
    struct Row {
        int size;
        bool fits;
    };
    Row const rows[] = {{7, true}, {100, true}, {6, false}, {1, false}};
    for (Row const& row : rows) {
        char buffer[128];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(cf::StringGetCString(str, buffer, row.size, Encoding::UTF8), row.fits)
            << row.size;
        EXPECT_STREQ(buffer, row.fits ? "h\xC3\xA9llo" : "") << row.size;
    }
    char buffer[4] = "xyz";
    EXPECT_FALSE(cf::StringGetCString(nullptr, buffer, 4, Encoding::UTF8));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(cf::StringGetCString(str, buffer, 0, Encoding::UTF8));
    cf::Release(str);
}

// Under ASan a wrong count shows as a leak or a use after free.
TEST(CfString, LastReleaseFreesTheString) {
    cf::StringRef str = cf::StringCreateWithCString("shared", Encoding::UTF8);
    EXPECT_EQ(cf::Retain(str), str);
    cf::Release(str);
    EXPECT_EQ(cf::StringGetLength(str), 6);
    cf::Release(str);
    EXPECT_EQ(cf::Retain(nullptr), nullptr);
    cf::Release(nullptr);
}

}  // namespace
}  // namespace Tr
