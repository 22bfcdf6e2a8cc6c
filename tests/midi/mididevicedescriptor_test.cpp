#include "midi/mididevicedescriptor.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/midifakebackend.h"

namespace Tr {
namespace {

using Test::FakeMidiFactory;

TEST(MidiDeviceDescriptor, NameShowsTheDuplicateNumberFromTwo)
{
    const struct {
        int number;
        const char* name;
    } rows[] = {{0, "Port"}, {1, "Port"}, {2, "Port (2)"}, {3, "Port (3)"}, {-1, "Port"}};
    for (const auto& row : rows) {
        MidiDeviceDescriptor d(nullptr, 1, 0, "Port", "", "", "");
        d.duplicateNumber = row.number;
        EXPECT_STREQ(d.GetName().c_str(), row.name) << row.number;
    }
}

TEST(MidiDeviceDescriptor, CloneCopiesEveryFieldAndIsEqual)
{
    FakeMidiFactory factory;
    MidiDeviceDescriptor d(&factory, 1, 4, "Port", "00000001", "0000000A", "Public");
    d.duplicateNumber = 2;
    std::unique_ptr<MidiDeviceDescriptor> copy(d.Clone());
    EXPECT_EQ(copy->factory, &factory);
    EXPECT_EQ(copy->direction, 1);
    EXPECT_EQ(copy->index, 4);
    EXPECT_STREQ(copy->name.c_str(), "Port");
    EXPECT_STREQ(copy->serial.c_str(), "00000001");
    EXPECT_STREQ(copy->interfaceName.c_str(), "0000000A");
    EXPECT_STREQ(copy->publicName.c_str(), "Public");
    EXPECT_EQ(copy->duplicateNumber, 2);
    EXPECT_TRUE(copy->IsEqual(&d));
    EXPECT_TRUE(copy->Matches(&d));
    EXPECT_EQ(copy->GetType(), factory.GetType());
    EXPECT_STREQ(copy->GetTypeName().c_str(), "Fake In");
    EXPECT_EQ(MidiDeviceDescriptor().GetType(), 0u);
    EXPECT_TRUE(MidiDeviceDescriptor().GetTypeName().isEmpty());
}

TEST(MidiDeviceDescriptor, MatchesByIdentityAndIsEqualByEveryField)
{
    FakeMidiFactory f1;
    FakeMidiFactory f2(0x44494D5Au);
    auto make = [](FakeMidiFactory* f, int dir, const char* name, const char* serial,
                   const char* iface, int dup = 0, int index = 0) {
        MidiDeviceDescriptor d(f, dir, index, name, serial, iface, "");
        d.duplicateNumber = dup;
        return d;
    };
    const MidiDeviceDescriptor base = make(&f1, 1, "Port", "S1", "I1");
    const MidiDeviceDescriptor plain = make(&f1, 1, "Port", "", "");
    const struct {
        const char* what;
        MidiDeviceDescriptor self;
        MidiDeviceDescriptor other;
        bool matches;
        bool equal;
    } rows[] = {
        {"same", base, base, true, true},
        {"other index", base, make(&f1, 1, "Port", "S1", "I1", 0, 5), true, false},
        {"other factory", base, make(&f2, 1, "Port", "S1", "I1"), false, false},
        {"no factory here", make(nullptr, 1, "Port", "S1", "I1"), base, true, false},
        {"no factory there", base, make(nullptr, 1, "Port", "S1", "I1"), true, false},
        {"other direction", base, make(&f1, 0, "Port", "S1", "I1"), false, false},
        {"any non-zero is input", base, make(&f1, 7, "Port", "S1", "I1"), true, true},
        {"other name", base, make(&f1, 1, "port", "S1", "I1"), false, false},
        {"other serial", base, make(&f1, 1, "Port", "S2", "I1"), false, false},
        {"other interface", base, make(&f1, 1, "Port", "S1", "I2"), false, false},
        {"other duplicate number", base, make(&f1, 1, "Port", "S1", "I1", 2), true, false},
        {"no identity: duplicate numbers", plain, make(&f1, 1, "Port", "S1", "I1"), true, false},
        {"no identity: other number", plain, make(&f1, 1, "Port", "", "", 2), false, false},
        {"placeholder and enumerated", make(nullptr, 1, "Port", "", "", 0, -1), plain, true,
         false},
        // Only this descriptor's identity decides which rule applies.
        {"identity here, none there", base, plain, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.self.Matches(&row.other), row.matches) << row.what;
        EXPECT_EQ(row.self.IsEqual(&row.other), row.equal) << row.what;
    }
    EXPECT_FALSE(base.Matches(nullptr));
    EXPECT_FALSE(base.IsEqual(nullptr));

    MidiDeviceDescriptor invalidated = base;
    invalidated.InvalidateSerialAndInterface();
    EXPECT_TRUE(invalidated.serial.isEmpty());
    EXPECT_TRUE(invalidated.interfaceName.isEmpty());
    EXPECT_FALSE(base.Matches(&invalidated));
}

TEST(MidiDeviceDescriptor, CreatesDevicesOfItsDirectionOnly)
{
    FakeMidiFactory factory;
    MidiDeviceDescriptor in(&factory, 1, 0, "In", "", "", "");
    MidiDeviceDescriptor out(&factory, 0, 0, "Out", "", "", "");
    std::unique_ptr<TMidiDeviceBase> a(in.CreateInputDevice());
    std::unique_ptr<TMidiDeviceBase> b(in.CreateOutputDevice());
    std::unique_ptr<TMidiDeviceBase> c(out.CreateOutputDevice());
    std::unique_ptr<TMidiDeviceBase> d(out.CreateInputDevice());
    EXPECT_NE(dynamic_cast<TMidiInputBase*>(a.get()), nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(dynamic_cast<TMidiOutputBase*>(c.get()), nullptr);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(MidiDeviceDescriptor().CreateDevice(), nullptr);
    EXPECT_TRUE(a->GetDescriptor()->IsEqual(&in));
    EXPECT_NE(a->GetDescriptor(), &in);
}

} // namespace
} // namespace Tr
