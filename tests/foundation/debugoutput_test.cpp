#include "foundation/debugoutput.h"

#include "foundation/bthread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;
std::vector<std::string> g_errorHookTexts;

void captureLine(char* line)
{
    g_lines.emplace_back(line);
}

void captureError(const char* format, va_list args)
{
    char buf[256];
    vsnprintf(buf, sizeof buf, format, args); // consumes the hook's copy of the arguments
    g_errorHookTexts.emplace_back(std::string(format) + "|" + buf);
}

struct DebugOutput : ::testing::Test {
    void SetUp() override
    {
        g_lines.clear();
        g_errorHookTexts.clear();
        Tr::EH_set_output_func(&captureLine);
    }
    void TearDown() override
    {
        Tr::EH_set_output_func(nullptr);
        Tr::EH_set_error_func(nullptr);
        Tr::EH_set_logStream(nullptr);
    }
};

std::string threadPart()
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", reinterpret_cast<void*>(Tr::BThread::getCurrentThreadID()));
    return buf;
}

TEST_F(DebugOutput, LineCarriesTimeThreadAndErrorPrefixForTypeTwoOnly)
{
    const struct {
        Tr::EH_OutputType type;
        const char* prefix;
    } rows[] = {{0, ""}, {1, ""}, {2, "ERROR: "}, {3, ""}};
    for (const auto& row : rows) {
        g_lines.clear();
        Tr::EH_out(row.type, "value %d of %s", 42, "x");
        ASSERT_EQ(1u, g_lines.size()) << "type " << row.type;
        const std::regex form("^[0-9]+-" + threadPart() + ": " + row.prefix + "value 42 of x\n$");
        EXPECT_TRUE(std::regex_match(g_lines[0], form)) << "type " << row.type << ": " << g_lines[0];
    }
}

TEST_F(DebugOutput, ALongTextIsWrittenWhole)
{
    const std::string text(100000, 'a');
    Tr::EH_out(0, "%s!", text.c_str());
    Tr::EH_output(2, text.c_str());
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_NE(std::string::npos, g_lines[0].find(text + "!\n"));
    EXPECT_NE(std::string::npos, g_lines[1].find("ERROR: " + text + "\n"));
}

TEST_F(DebugOutput, TheErrorHookGetsTheArgumentsBeforeTheyAreFormatted)
{
    Tr::EH_set_error_func(&captureError);
    Tr::EH_out(2, "code %d: %s", 7, "bad");
    Tr::EH_out(1, "not an error %d", 1);
    ASSERT_EQ(1u, g_errorHookTexts.size());
    EXPECT_EQ("code %d: %s|code 7: bad", g_errorHookTexts[0]);
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_NE(std::string::npos, g_lines[0].find(": ERROR: code 7: bad\n")) << g_lines[0];
}

TEST_F(DebugOutput, TextFormatAndLogStream)
{
    FILE* log = tmpfile();
    ASSERT_NE(nullptr, log);
    Tr::EH_set_logStream(log);
    Tr::EH_out(2, Tr::BString("n=%d"), 5);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_NE(std::string::npos, g_lines[0].find(": ERROR: n=5\n"));
    rewind(log);
    char buf[128] = {};
    ASSERT_NE(nullptr, fgets(buf, sizeof buf, log));
    EXPECT_EQ(g_lines[0], buf);
    fclose(log);
}

TEST_F(DebugOutput, WithoutAHookTheLineGoesToTheErrorStream)
{
    Tr::EH_set_output_func(nullptr);
    ::testing::internal::CaptureStderr();
    Tr::EH_out(2, "to stderr %d", 3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(err, std::regex("^[0-9]+-0x[0-9a-f]+: ERROR: to stderr 3\n$")))
        << err;
}

} // namespace
