#include "platform/midi/alsa/alsamidiservices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

// Without a kernel sequencer the layer has no MIDI system: nothing is listed and nothing that
// needs a client can be made, each with its status code.

namespace Tr {
namespace midisys {
namespace {

class CfText {
public:
    explicit CfText(const char* text) : ref_(cf::StringCreateWithCString(text, cf::Encoding::UTF8)) {}
    ~CfText() { cf::Release(ref_); }
    CfText(const CfText&) = delete;
    CfText& operator=(const CfText&) = delete;
    operator cf::StringRef() const { return ref_; }

private:
    cf::StringRef ref_;
};

void ignoreRead(const PacketList*, void*, void*) {}

TEST(AlsaMidiServicesWithoutSequencer, ListsNothingAndRefusesWhatNeedsAClient)
{
    if (access("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this machine has a sequencer; the contract program covers it";
    AlsaMidiServices s;
    EXPECT_FALSE(s.available());
    CfText name("From XQV.1 Celvix");
    ClientRef client = 77;
    EXPECT_EQ(s.ClientCreate(name, nullptr, nullptr, &client), kServerStartErr);
    EXPECT_EQ(client, 0u);
    EXPECT_EQ(s.GetNumberOfSources(), 0u);
    EXPECT_EQ(s.GetNumberOfDestinations(), 0u);
    EXPECT_EQ(s.GetSource(0), 0u);
    EXPECT_EQ(s.GetDestination(0), 0u);

    EndpointRef ep = 0;
    PortRef port = 0;
    alignas(8) uint8_t buf[64];
    auto* list = reinterpret_cast<PacketList*>(buf);
    const uint8_t note[] = {0x90, 0x40, 0x40};
    PacketListAdd(list, sizeof buf, PacketListInit(list), 0, sizeof note, note);
    SysexSendRequest request;
    const uint8_t sysex[] = {0xF0, 0x7D, 0xF7};
    request.data = sysex;
    request.bytesToSend = sizeof sysex;

    struct Row {
        const char* call;
        std::function<Status()> run;
        Status expected;
    };
    const Row rows[] = {
        {"SourceCreate", [&] { return s.SourceCreate(client, name, &ep); }, kInvalidClient},
        {"DestinationCreate", [&] { return s.DestinationCreate(client, name, &ignoreRead, nullptr, &ep); }, kInvalidClient},
        {"InputPortCreate", [&] { return s.InputPortCreate(client, name, &ignoreRead, nullptr, &port); }, kInvalidClient},
        {"OutputPortCreate", [&] { return s.OutputPortCreate(client, name, &port); }, kInvalidClient},
        {"ClientDispose", [&] { return s.ClientDispose(client); }, kInvalidClient},
        {"Send", [&] { return s.Send(0, 0, list); }, kInvalidPort},
        {"Received", [&] { return s.Received(0, list); }, kUnknownEndpoint},
        {"SendSysex", [&] { return s.SendSysex(&request); }, kUnknownEndpoint},
        {"EndpointDispose", [&] { return s.EndpointDispose(0); }, kUnknownEndpoint},
        {"FlushOutput all", [&] { return s.FlushOutput(0); }, kNoErr},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.run(), row.expected) << row.call;
    EXPECT_EQ(ep, 0u);
    EXPECT_EQ(port, 0u);
    EXPECT_FALSE(request.complete.load());
    EXPECT_NE(s.HostTimeNow(), 0u);
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
