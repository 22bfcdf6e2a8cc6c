// Every action type registers itself from a static initialiser of its own unit, which nothing
// else refers to. This program links the object libraries like every other program and must
// find each of them; the table grows with every action type the system gets.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/ttransaction.h"

namespace Tr {
namespace {

struct Registered {
    const char* tag;
    TTransType type;
    int properties;
};

// Add the rows of each action type as it lands; the execute-file action comes only in the
// outgoing direction, whatever the registry is asked for.
const Registered Expected[] = {
    {"Rec1", ttLegacy, 3}, // the test action type of tests/support
    {"Rec2", ttImage, 2},
    {"MID1", ttMidi, 3},
    {"MID2", ttMidi, 3},
    {"Tim0", ttTimer, 3},
    {"KAM1", ttKeystroke, 3},
    {"KAM2", ttKeystroke, 3},
    {"KSQ1", ttKeystroke, 3},
    {"Key ", ttKeystroke, 3},
    {"EnDi", ttSpecial, 3}, // runtime/actions: processing switch and Special events
    {"None", ttNone, 3},
    {"Pres", ttPresetChange, 3},
    {"ExF1", ttExecute, 2},
};

// Types whose factory makes an outgoing action in either direction.
bool outgoingOnly(const Registered& row) { return row.properties == 2 && row.type == ttExecute; }

TEST(ActionRegistry, EveryActionTypeIsRegisteredInALinkedProgram)
{
    for (const Registered& row : Expected) {
        for (int isIncoming : {0, 1}) {
            std::unique_ptr<TTransAction> action(CreateTransAction(BString(row.tag), isIncoming));
            ASSERT_NE(action.get(), nullptr) << row.tag;
            EXPECT_EQ(action->isIncoming(), outgoingOnly(row) ? 0 : isIncoming) << row.tag;
            EXPECT_EQ(action->getActionType(), row.type) << row.tag;
            EXPECT_EQ(action->getProperties(), row.properties) << row.tag;
        }
        EXPECT_EQ(getTransActionTypeFromMagic(BString(row.tag)), row.type) << row.tag;
    }
}

TEST(ActionRegistry, InstalledTypesFollowTheTagOrderOncePerArray)
{
    std::vector<Registered> sorted(std::begin(Expected), std::end(Expected));
    std::sort(sorted.begin(), sorted.end(), [](const Registered& a, const Registered& b) {
        return std::string(a.tag) < std::string(b.tag);
    });
    std::vector<TTransType> triggers, actions;
    for (const Registered& row : sorted) {
        if ((row.properties & 1) && std::find(triggers.begin(), triggers.end(), row.type) == triggers.end())
            triggers.push_back(row.type);
        if ((row.properties & 2) && std::find(actions.begin(), actions.end(), row.type) == actions.end())
            actions.push_back(row.type);
    }

    TTransType in[TransTypeCount], out[TransTypeCount];
    int inCount = -1, outCount = -1;
    getInstalledTransActionTypes(in, inCount, out, outCount);
    EXPECT_EQ(std::vector<TTransType>(in, in + inCount), triggers);
    EXPECT_EQ(std::vector<TTransType>(out, out + outCount), actions);

    // A null array is skipped; its count stays 0.
    getInstalledTransActionTypes(nullptr, inCount, out, outCount);
    EXPECT_EQ(inCount, 0);
    EXPECT_EQ(std::vector<TTransType>(out, out + outCount), actions);
}

} // namespace
} // namespace Tr
