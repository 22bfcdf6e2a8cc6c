#include "model/ttranstype.h"

#include <cstring>

#include "foundation/text/strfuncs.h"
#include "foundation/text/ustring.h"
#include "model/relaxedint.h"

namespace Tr {

const BString SUnknownPresetDisplay = UString::ResourceString("(unnamed)");
const BString SAlwaysOnPresetDisplay = UString::ResourceString("[always active]");

namespace {

struct TypeRow {
    const char* name;
    int incomingBit;
    int outgoingBit;
};

constexpr TypeRow TypeTable[TransTypeCount] = {
    {"Unknown", 0, 0},
    {"MIDI", esMidiInput, esMidiOutput},
    {"Keystroke", esKeystrokeInput, esKeystrokeOutput},
    {"Mouse", esMouseInput, esMouseOutput},
    {"Timer", esTimerInput, esTimerOutput},
    {"Preset Change", esOtherIn, esOtherOut},
    {"Special", esOtherIn, esOtherOut},
    {"None", esOtherIn, esOtherOut},
    {"WM Message", 0, esMessageOutput},
    {"Image", esOtherIn, esOtherOut},
    {"Execute", esOtherIn, esOtherOut},
    {"Legacy", esOtherIn, esOtherOut},
    {"Tablet", esOtherIn, esOtherOut},
    {"Screen", esOtherIn, esOtherOut},
};

// Names of the activity bits, bit k at index k.
constexpr const char* ShowNames[] = {
    "Translating",     "MIDI Input",       "MIDI Output",         "MIDI Time Clock",
    "MIDI Active Sensing", "Timer Input",  "Timer Output",        "Keystroke Input",
    "Keystroke Output", "Mouse Input",     "Mouse Output",        "Message Output",
    "MIDI Thru",       "Other In",         "Other Out",           "Custom In",
    "Custom Out",
};

constexpr int IncomingMask = 0xA0A2;
constexpr int OutgoingMask = 0x15D44;

bool validType(TTransType type) { return type >= 0 && type < TransTypeCount; }

} // namespace

BString getTransTypeName(TTransType type)
{
    return BString(validType(type) ? TypeTable[type].name : "[invalid]");
}

BString EventShows2String(BEventShows bit)
{
    for (unsigned k = 0; k < sizeof(ShowNames) / sizeof(ShowNames[0]); ++k) {
        if (bit == (1 << k))
            return BString(ShowNames[k]);
    }
    return BString();
}

int TransType2EventShows(TTransType type, int incoming)
{
    if (!validType(type))
        return 0;
    return incoming ? TypeTable[type].incomingBit : TypeTable[type].outgoingBit;
}

int isIncomingState(int bits) { return (bits & IncomingMask) != 0; }

int isOutgoingState(int bits) { return (bits & OutgoingMask) != 0; }

int typeExistsInArray(TTransType type, const TTransType* array, int count)
{
    if (!array)
        return 0;
    for (int i = 0; i < count; ++i) {
        if (array[i] == type)
            return 1;
    }
    return 0;
}

void ClearIncomingActionParams(TIncomingActionParams& params)
{
    // Every byte, padding included, so that records copied into queues compare as bytes.
    std::memset(static_cast<void*>(&params), 0, sizeof(params));
}

void ClearLocalVars(int (&locals)[10])
{
    for (int& v : locals)
        v = 0;
}

void ClearGlobalVars(int (*globals)[360])
{
    if (!globals)
        return;
    // Other threads may read globals meanwhile; each store is atomic on its own.
    for (int& v : *globals)
        relaxedStore(v, 0);
}

bool IsAlwaysOnPresetName(const BString& name)
{
    return std::strcmp(name.c_str(), "(always active)") == 0
        || std::strcmp(name.c_str(), "[always active]") == 0;
}

BString GetRawPresetName(const BString& name) { return name; }

BString GetDisplayPresetName(const BString& name) { return name; }

BString KeyData::toString() const
{
    return Format("KeyData: VK=%d  Scan=%d%s%s%s", static_cast<int>(virtualKey),
                  static_cast<int>(scanCode), repeated ? "  Repeated" : "",
                  extended ? "  Extended" : "", down == 0 ? "  Release" : "");
}

} // namespace Tr
