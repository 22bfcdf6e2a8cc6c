#include "midi/tmidiinputbase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi/mididevicedescriptor.h"
#include "tests/support/midifakebackend.h"

namespace Tr {
namespace {

using Test::FakeMidiFactory;
using Test::FakeMidiInput;
using Test::RecordingMidiDataListener;
using Bytes = std::vector<unsigned char>;
using Messages = std::vector<Bytes>;

class Splitter : public ::testing::Test {
protected:
    Splitter() : input(new MidiDeviceDescriptor(&factory, 1, 0, "In", "", "", ""), &factory)
    {
        input.SetDataListener(&listener);
    }

    FakeMidiFactory factory;
    FakeMidiInput input;
    RecordingMidiDataListener listener;
};

TEST_F(Splitter, SplitsByteStreamsIntoSingleMessages)
{
    const struct {
        const char* what;
        Bytes bytes;
        Messages messages;
    } rows[] = {
        {"note on", {0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
        {"short messages", {0x90, 0x3C, 0x64, 0xC1, 0x05, 0xF8, 0xE0, 0x00, 0x40, 0xF6},
         {{0x90, 0x3C, 0x64}, {0xC1, 0x05}, {0xF8}, {0xE0, 0x00, 0x40}, {0xF6}}},
        {"system common", {0xF1, 0x35, 0xF2, 0x01, 0x02, 0xF3, 0x07},
         {{0xF1, 0x35}, {0xF2, 0x01, 0x02}, {0xF3, 0x07}}},
        {"sysex then note", {0xF0, 0x01, 0x02, 0xF7, 0x90, 0x3C, 0x64},
         {{0xF0, 0x01, 0x02, 0xF7}, {0x90, 0x3C, 0x64}}},
        {"unterminated sysex ends at the next status",
         {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64},
         {{0xF0, 0x01, 0x02}, {0x90, 0x3C, 0x64}}},
        {"sysex to the end", {0xF0, 0x7E, 0x7F}, {{0xF0, 0x7E, 0x7F}}},
        {"lone sysex start", {0xF0}, {{0xF0}}},
        {"empty sysex", {0xF0, 0xF7}, {{0xF0, 0xF7}}},
        // A real-time byte is a status byte: it ends the sysex and the rest runs to its F7.
        {"clock inside a sysex", {0xF0, 0x01, 0xF8, 0x02, 0xF7},
         {{0xF0, 0x01}, {0xF8}, {0x02, 0xF7}}},
        {"stray F7", {0xF7, 0x90, 0x3C, 0x64}, {{0xF7}, {0x90, 0x3C, 0x64}}},
        {"data bytes without status", {0x3C, 0x64, 0x90, 0x3C, 0x64},
         {{0x3C, 0x64}, {0x90, 0x3C, 0x64}}},
        {"single data byte", {0x05}, {{0x05}}},
        {"F4 and F5 run like sysex", {0xF4, 0x01, 0xF5}, {{0xF4, 0x01}, {0xF5}}},
        {"final message too short", {0x90, 0x3C, 0x64, 0x80, 0x3C}, {{0x90, 0x3C, 0x64}, {0x80, 0x3C}}},
        {"final status alone", {0xB0}, {{0xB0}}},
        {"no running status", {0x90, 0x3C, 0x64, 0x3E, 0x64},
         {{0x90, 0x3C, 0x64}, {0x3E, 0x64}}},
        {"nothing", {}, {}},
    };
    for (const auto& row : rows) {
        listener.messages.clear();
        Bytes bytes = row.bytes;
        const int n = input.SplitAndDispatchMidiMessage(7, bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_EQ(listener.messages, row.messages) << row.what;
        EXPECT_EQ(n, static_cast<int>(row.messages.size())) << row.what;
    }
}

TEST_F(Splitter, SysexAcrossPacketsArrivesAsItsPieces)
{
    const Bytes packets[] = {{0xF0, 0x43, 0x10}, {0x4C, 0x00, 0x00}, {0x7E, 0x00, 0xF7, 0xF8}};
    for (const Bytes& p : packets)
        input.receive(p, 42);
    EXPECT_EQ(listener.messages,
              (Messages{{0xF0, 0x43, 0x10}, {0x4C, 0x00, 0x00}, {0x7E, 0x00, 0xF7}, {0xF8}}));
    EXPECT_EQ(listener.stamps, (std::vector<unsigned long long>{42, 42, 42, 42}));
}

TEST_F(Splitter, ActiveSensingAndClockPassOnlyWhileTheirFlagsAreSet)
{
    const Bytes bytes = {0x90, 0x3C, 0x64, 0xFE, 0xF8, 0x80, 0x3C, 0x00};
    const struct {
        int sensing;
        int clock;
        Messages messages;
    } rows[] = {
        {0, 0, {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}},
        {1, 0, {{0x90, 0x3C, 0x64}, {0xFE}, {0x80, 0x3C, 0x00}}},
        {0, 1, {{0x90, 0x3C, 0x64}, {0xF8}, {0x80, 0x3C, 0x00}}},
        {1, 1, {{0x90, 0x3C, 0x64}, {0xFE}, {0xF8}, {0x80, 0x3C, 0x00}}},
    };
    for (const auto& row : rows) {
        listener.messages.clear();
        input.SetActiveSensing(row.sensing);
        input.SetTimingClock(row.clock);
        EXPECT_EQ(input.receive(bytes), static_cast<int>(row.messages.size()))
            << row.sensing << row.clock;
        EXPECT_EQ(listener.messages, row.messages) << row.sensing << row.clock;
    }
}

TEST_F(Splitter, WithoutListenerNothingIsDelivered)
{
    input.SetDataListener(nullptr);
    EXPECT_EQ(input.receive({0x90, 0x3C, 0x64}), -1);
    EXPECT_TRUE(listener.messages.empty());
}

TEST_F(Splitter, MessagesPointIntoTheBufferAndStayInsideIt)
{
    struct Bounds : TMidiDeviceDataListener {
        virtual ~Bounds() = default;
        void OnMidiDeviceMessage(TMidiInputBase*, unsigned long long, unsigned char* bytes,
                                 int count) override
        {
            EXPECT_GE(bytes, begin);
            EXPECT_LE(bytes + count, end);
            EXPECT_GT(count, 0);
            total += count;
        }
        unsigned char* begin = nullptr;
        unsigned char* end = nullptr;
        int total = 0;
    } bounds;
    input.SetDataListener(&bounds);
    // Every byte value once, in a buffer sized exactly (ASan sees any read past it).
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[256]);
    for (int i = 0; i < 256; ++i)
        buffer[i] = static_cast<unsigned char>(255 - i);
    bounds.begin = buffer.get();
    bounds.end = buffer.get() + 256;
    input.SplitAndDispatchMidiMessage(0, buffer.get(), 256);
    EXPECT_EQ(bounds.total, 256);
}

} // namespace
} // namespace Tr
