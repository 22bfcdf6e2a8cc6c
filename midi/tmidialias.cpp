#include "midi/tmidialias.h"

#include "foundation/files/tinifile.h"
#include "foundation/text/ustring.h"

namespace Tr {

const BString SAliasNone = UString::ResourceString("None");
const BString SAliasMidiIn = UString::ResourceString("MIDI IN");
const BString SAliasMidiOut = UString::ResourceString("MIDI OUT");
const BString SAliasSerial = UString::ResourceString("Serial Port");

const char* const SECTION_ALIAS = "MIDI.alias";
const char* const IDENT_NAME = "Name";
const char* const IDENT_DEVICE = "Device";

BString GetAliasTypeDisplayString(TAliasType type)
{
    switch (type) {
    case atNone:
        return SAliasNone;
    case atMidiIn:
        return SAliasMidiIn;
    case atMidiOut:
        return SAliasMidiOut;
    case atSerialPort:
        return SAliasSerial;
    }
    return BString();
}

bool IsLegalMidiAliasName(const BString& name)
{
    return !name.isEmpty() && !name.contains('"');
}

TMidiAlias::TMidiAlias(const BString& aName, const BString& aDeviceName, TAliasType aType)
    : type(aType), name(aName), deviceName(aDeviceName)
{
}

TMidiAlias::TMidiAlias(const BString& aName, const TIniFile& ini, int index)
    : type(atNone), name(aName)
{
    loadFromIniFile(ini, index);
}

TMidiAlias::~TMidiAlias() = default;

bool TMidiAlias::SameAs(const BString& aName, TAliasType aType) const
{
    return type.load() == aType && name == aName;
}

void TMidiAlias::saveToIniFile(TIniFile& ini, int index) const
{
    const BString suffix = BString::fromInt(index);
    ini.WriteString(SECTION_ALIAS, BString(IDENT_NAME) + suffix, name);
    ini.WriteString(SECTION_ALIAS, BString(IDENT_DEVICE) + suffix,
                    BString::fromInt(static_cast<int>(type.load())) + ":" + deviceName);
}

void TMidiAlias::loadFromIniFile(const TIniFile& ini, int index)
{
    const BString value =
        ini.ReadString(SECTION_ALIAS, BString(IDENT_DEVICE) + BString::fromInt(index), BString());
    type = atNone;
    deviceName = BString();
    const int colon = value.indexOf(':');
    if (colon <= 0)
        return;
    // Digits only, so that " 1:", "+1:" or "-0:" are no types; long runs cannot overflow.
    int t = 0;
    for (int i = 0; i < colon; ++i) {
        const char c = value[i];
        if (c < '0' || c > '9')
            return;
        t = t * 10 + (c - '0');
        if (t > atSerialPort)
            return;
    }
    type = static_cast<TAliasType>(t);
    deviceName = value.substr(colon + 1);
}

} // namespace Tr
