#include "midi/virtual/zmidinames.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/exception.h"
#include "midi/virtual/ezmidierror.h"
#include "midi/virtual/messagedlgwaited.h"
#include "tests/support/virtualportfixture.h"

namespace Tr {
namespace {

TEST(PortNameStartsWith, StripsThePrefixesAndMatchesNumberedStartsExactly)
{
    const struct {
        const char* name;
        const char* start;
        bool expected;
    } rows[] = {
        {"From Port 2", "Port", true},
        {"To port", "Port", true},
        {"Port 1", "Port 1", true},
        {"Port 10", "Port 1", false},
        {"port 1", "Port 1", false},
        {"From Port 1", "Port 1", true},
        {"Anything", "", true},
        {"Keyboard", "Port", false},
        {"To From Port", "Port", true}, // the output prefix, then the input prefix
    };
    for (const auto& row : rows)
        EXPECT_EQ(portNameStartsWith(row.name, row.start), row.expected)
            << row.name << " / " << row.start;
}

TEST(IsSameBasePortID, AcceptsTheBaseFollowedByDigitsOnly)
{
    const struct {
        const char* base;
        const char* id;
        bool expected;
    } rows[] = {
        {"XQV1Celvix", "XQV1Celvix0100", true},
        {"XQV1Celvix", "XQV1Celvix", true},
        {"XQV1Celvix", "XQV1Celvix0100a", false},
        {"XQV1Celvix", "XQV1CelvixX0100", false},
        {"XQV1Celvix", "xqv1celvix0100", false},
        {"", "whatever", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isSameBasePortID(row.base, row.id), row.expected) << row.base << " / " << row.id;
}

TEST(MakeValidPortID, RemovesControlsSpacesAndTheNineCharacters)
{
    const struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"XQV.1 Celvix", "XQV.1Celvix"},
        {"a'b\\c/d:e*f?g<h>i\"j", "abcdefghij"},
        {"tab\there\r\n", "tabhere"},
        {"Ünïcode ok", "Ünïcodeok"},
    };
    for (const auto& row : rows) {
        BString text = row.in;
        MakeValidPortID(text);
        EXPECT_EQ(std::string(text.c_str()), row.out) << row.in;
        std::wstring wide = BString(row.in).toWChar();
        MakeValidPortID(wide);
        EXPECT_EQ(std::string(BString(wide.c_str()).c_str()), row.out) << row.in;
    }
}

TEST(RemoveVirtualPrefix, RemovesTheCurrentPrefixOrTheEnglishOne)
{
    EXPECT_EQ(RemoveVirtualPrefix("From X", "From "), "X");
    EXPECT_EQ(RemoveVirtualPrefix("from X", "From "), "from X");
    EXPECT_EQ(RemoveVirtualPrefix("From X", ""), "From X");
    EXPECT_EQ(RemoveVirtualInputPrefix("From X"), "X");
    EXPECT_EQ(RemoveVirtualOutputPrefix("To X"), "X");
    SetZMIDI_InputPortNamePrefix("Von ");
    EXPECT_EQ(RemoveVirtualInputPrefix("Von X"), "X");
    EXPECT_EQ(RemoveVirtualInputPrefix("From X"), "X");
    SetZMIDI_InputPortNamePrefix("From ");
    EXPECT_EQ(GetZMIDI_OutputPortNamePrefix(), "To ");
    EXPECT_EQ(GetZMIDI_VirtualInputPortNameSuffix(), "Virtual In");
    EXPECT_EQ(GetZMIDI_VirtualOutputPortNameSuffix(), "Virtual Out");
}

TEST(ZMIDI_GetErrorString, GivesLibraryAndServicesTextsAndANumberedFallback)
{
    const struct {
        int32_t code;
        const char* text;
    } rows[] = {
        {0, "No error"},
        {7, "not open for input"},
        {17, "ZMIDI error code 17"},
        {18, "virtual MIDI driver version mismatch"},
        {-10830, "An invalid MIDIClientRef was passed."},
        {-10837, "Internal error; there is no current MIDI setup object."},
        {-10843, "Attempt to set a non-unique kMIDIPropertyUniqueID on an object."},
        {-10829, "ZMIDI error code -10829"},
        {-10844, "ZMIDI error code -10844"},
        {12345, "ZMIDI error code 12345"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(std::string(ZMIDI_GetErrorString(row.code).c_str()), row.text) << row.code;
}

TEST(EZMIDIError, PutsTheContextBeforeTheStatusText)
{
    const EZMIDIError withContext(5, "getting info about virtual input port");
    EXPECT_STREQ(withContext.what(), "getting info about virtual input port\r\ninvalid handle");
    EXPECT_EQ(withContext.code(), 5u);
    EXPECT_STREQ(EZMIDIError(3, "").what(), "port does not exist");
    EXPECT_NO_THROW(ZMIDICheck(0, "x"));
    try {
        ZMIDICheck(-10837, "ctx");
        FAIL();
    } catch (const EMidiError& e) {
        EXPECT_STREQ(e.what(), "ctx\r\nInternal error; there is no current MIDI setup object.");
    }
}

TEST(MessageDlgWaited, MapsTheAnswersAndNamesTheBox)
{
    using A = TMessageDlgService::Answer;
    const struct {
        int kind;
        int buttons;
        A answer;
        int expected;
        const char* title;
        TMessageDlgService::Icon icon;
    } rows[] = {
        {2, 0, A::Yes, 3, "XQV.1 Celvix - Error", TMessageDlgService::Icon::Warning},
        {1, 0, A::No, 2, "XQV.1 Celvix - Warning", TMessageDlgService::Icon::Warning},
        {0, 0, A::Cancel, 1, "XQV.1 Celvix - Info", TMessageDlgService::Icon::Info},
        {2, 1, A::Ok, 0, "XQV.1 Celvix - Error", TMessageDlgService::Icon::Warning},
        {7, 1, A::Cancel, 1, "XQV.1 Celvix - Info", TMessageDlgService::Icon::Info},
    };
    for (const auto& row : rows) {
        Tr::Test::ScriptedDialogs dialogs({row.answer});
        EXPECT_EQ(MessageDlgWaited("text", row.kind, row.buttons), row.expected) << row.kind;
        ASSERT_EQ(dialogs.asked.size(), 1u);
        EXPECT_EQ(std::string(dialogs.asked[0].title.c_str()), row.title);
        EXPECT_EQ(dialogs.asked[0].icon, row.icon);
        EXPECT_EQ(dialogs.asked[0].buttons, row.buttons == 0
                                                ? TMessageDlgService::Buttons::YesNoCancel
                                                : TMessageDlgService::Buttons::OkCancel);
    }
    try {
        MessageDlgWaited("text", 2, 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Implementation error in zmidi!");
    }
}

TEST(MessageDlgWaited, WithoutAServiceTheDefaultButtonAnswers)
{
    ASSERT_EQ(GetMessageDlgService(), nullptr);
    EXPECT_EQ(MessageDlgWaited("no window", 2, 0), 3);
    EXPECT_EQ(MessageDlgWaited("no window", 2, 1), 0);
}

} // namespace
} // namespace Tr
