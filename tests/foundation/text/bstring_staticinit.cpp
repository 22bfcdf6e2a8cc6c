#include <gtest/gtest.h>

#include "tests/foundation/text/bstring_staticinit.h"

namespace Tr {
namespace {

TEST(BStringStaticInit, StringsBuiltBeforeMainWork) {
    EarlyStrings const& early = EarlyStrings::get();
    EXPECT_STREQ(early.greeting.c_str(), "hello, world");
    EXPECT_STREQ(early.wide.c_str(), "\xC3\xA9");
    EXPECT_STREQ(early.appended.c_str(), "abcdef");
    EXPECT_EQ(early.appended.getCapacity(), 6);
    EXPECT_TRUE(early.sharedEmptyAtStart);
    EXPECT_EQ(early.defaultMade.c_str(), BString::empty.c_str());
    EXPECT_STREQ(earlyConstant.c_str(), "constant x");
    EXPECT_EQ(earlyDefault.c_str(), BString::empty.c_str());
}

}  // namespace
}  // namespace Tr
