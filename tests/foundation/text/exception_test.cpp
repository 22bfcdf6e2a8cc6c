#include "foundation/text/exception.h"

#include <gtest/gtest.h>

namespace Tr {
namespace {

TEST(Exception, DefaultSaysUnknown) {
    EXPECT_STREQ(Exception().what(), "UNKNOWN");
}

TEST(Exception, CaughtAsStdExceptionGivesTheSameText) {
    struct Row {
        Exception thrown;
        char const* expected;
    };
    Row const rows[] = {
        {Exception(), "UNKNOWN"},
        {Exception("port busy"), "port busy"},
        {Exception(static_cast<char const*>(nullptr)), ""},
        {Exception(BString("bad ini")), "bad ini"},
    };
    for (Row const& row : rows) {
        char const* asTr = nullptr;
        try {
            throw row.thrown;
        } catch (Exception& e) {
            asTr = e.what();
            EXPECT_STREQ(asTr, row.expected);
        }
        try {
            throw row.thrown;
        } catch (std::exception& e) {
            EXPECT_STREQ(e.what(), row.expected);
        }
    }
}

TEST(Exception, KeepsItsTextWhenTheSourceStringChanges) {
    BString text("first");
    Exception e(text);
    text += " and more";
    text.setLength(2);
    EXPECT_STREQ(e.what(), "first");
}

}  // namespace
}  // namespace Tr
