#include "foundation/system/debugoutput.h"

#include "foundation/threads/bthread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string threadPart()
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", reinterpret_cast<void*>(Tr::BThread::getCurrentThreadID()));
    return buf;
}

std::vector<std::string> g_lines;
std::vector<std::string> g_errorHookTexts;

void captureLine(char* line)
{
    g_lines.emplace_back(line);
}

void captureError(const char* format, va_list args)
{
    // Consumes the hook's copy of the arguments.
    const int code = va_arg(args, int);
    const char* text = va_arg(args, const char*);
    g_errorHookTexts.emplace_back(std::string(format) + "|" + std::to_string(code) + "|" + text);
}

// "<digits>-<thread>: <rest>": the time, this thread's identity, then the rest as given.
bool isLine(const std::string& line, const std::string& rest)
{
    size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    return i > 0 && line.substr(i) == "-" + threadPart() + ": " + rest;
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
        EXPECT_TRUE(isLine(g_lines[0], std::string(row.prefix) + "value 42 of x\n"))
            << "type " << row.type << ": " << g_lines[0];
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
    EXPECT_EQ("code %d: %s|7|bad", g_errorHookTexts[0]);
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
    EXPECT_TRUE(isLine(err, "ERROR: to stderr 3\n")) << err;
}

} // namespace
