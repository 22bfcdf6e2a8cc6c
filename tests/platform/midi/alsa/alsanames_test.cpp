#include "platform/midi/alsa/alsanames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace Tr {
namespace midisys {
namespace {

TEST(AlsaUniqueID, IsTheFnv1aHashOfTheNameMovedOffZeroAndMinusOne)
{
    struct Row {
        const char* key;
        uint32_t expected;
    };
    const Row rows[] = {
        {"", 2166136261u},
        {"a", 3826002220u},
        {"foobar", 3214735720u},
        {"sXbssr", 1u},            // hashes to 0
        {"yCXcFk", 0xFFFFFFFEu},  // hashes to 0xFFFFFFFF
    };
    for (const Row& row : rows) {
        EXPECT_EQ(static_cast<uint32_t>(AlsaDeviceUniqueID(row.key)), row.expected) << row.key;
    }
}

TEST(AlsaUniqueID, StaysTheSameAcrossAReplugAndDiffersBetweenPorts)
{
    // A replug gives the card a new client number but the same card ID.
    const int32_t device = AlsaDeviceUniqueID("VirMIDI");
    EXPECT_EQ(AlsaDeviceUniqueID("VirMIDI"), device);
    EXPECT_EQ(AlsaEntityUniqueID(device, 0, 0), AlsaEntityUniqueID(device, 0, 0));
    EXPECT_NE(AlsaEntityUniqueID(device, 0, 0), device);
    EXPECT_NE(AlsaEntityUniqueID(device, 0, 0),
              AlsaEntityUniqueID(AlsaDeviceUniqueID("Other"), 0, 0));
}

TEST(AlsaUniqueID, NoTwoPortsOfACardShareAnEntityID)
{
    // snd-virmidi: four clients of one card, each with a port 0; a USB interface: one client
    // with several ports.
    const int32_t device = AlsaDeviceUniqueID("VirMIDI");
    std::set<int32_t> ids;
    for (int client = 0; client < 4; ++client) {
        for (int port = 0; port < 4; ++port) {
            ids.insert(AlsaEntityUniqueID(device, client, port));
        }
    }
    EXPECT_EQ(ids.size(), 16u);
}

TEST(AlsaUniqueID, AnEntityIsNeverZeroOrMinusOne)
{
    // This device ID with client 0 and port 0 hashes to 0.
    EXPECT_EQ(AlsaEntityUniqueID(-1003412276, 0, 0), 1);
    for (int port = 0; port < 256; ++port) {
        const int32_t id = AlsaEntityUniqueID(-1003412276, 0, port);
        EXPECT_NE(id, 0) << port;
        EXPECT_NE(id, -1) << port;
    }
}

TEST(AlsaModelName, IsTheCardForADriverTheClientForAProgramAndEmptyForOurOwn)
{
    struct Row {
        AlsaOwner owner;
        const char* card;
        const char* client;
        const char* expected;
    };
    const Row rows[] = {
        {AlsaOwner::Kernel, "UM-ONE", "UM-ONE MIDI 1", "UM-ONE"},
        {AlsaOwner::Kernel, "", "Midi Through", "Midi Through"},
        {AlsaOwner::Application, "", "Sequencer Studio", "Sequencer Studio"},
        {AlsaOwner::Application, "ignored", "Sequencer Studio", "Sequencer Studio"},
        {AlsaOwner::Own, "", "XQV.1 Celvix", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AlsaModelName(row.owner, row.card, row.client), row.expected) << row.client;
    }
}

TEST(AlsaSeqName, KeepsAtMost63BytesAndNeverCutsACharacter)
{
    const std::string a61(61, 'a');
    const std::string a62(62, 'a');
    const std::string a63(63, 'a');
    struct Row {
        std::string name;
        std::string expected;
    };
    const Row rows[] = {
        {"", ""},
        {a63, a63},
        {a63 + "b", a63},
        {a61 + "\xC3\xA9", a61 + "\xC3\xA9"},              // e-acute ends at byte 63
        {a62 + "\xC3\xA9", a62},                            // it would end at byte 64
        {a61 + "\xE2\x82\xAC", a61},                        // a euro sign over the limit
        {a61 + "\xF0\x9F\x8E\xB9" "x", a61},              // a four-byte character
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AlsaSeqName(row.name), row.expected) << row.name.size();
    }
}

}  // namespace
}  // namespace midisys
}  // namespace Tr
