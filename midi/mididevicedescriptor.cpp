#include "midi/mididevicedescriptor.h"

#include "midi/mididevicefactory.h"

namespace Tr {

MidiDeviceDescriptor::MidiDeviceDescriptor() = default;

MidiDeviceDescriptor::MidiDeviceDescriptor(MidiDeviceFactory* aFactory, int aDirection,
                                           int aIndex, const BString& aName,
                                           const BString& aSerial,
                                           const BString& aInterfaceName,
                                           const BString& aPublicName)
    : factory(aFactory), direction(aDirection), index(aIndex), name(aName),
      interfaceName(aInterfaceName), serial(aSerial), publicName(aPublicName)
{
}

MidiDeviceDescriptor::MidiDeviceDescriptor(const MidiDeviceDescriptor& other)
{
    AssignFrom(other);
}

MidiDeviceDescriptor& MidiDeviceDescriptor::operator=(const MidiDeviceDescriptor& other)
{
    AssignFrom(other);
    return *this;
}

MidiDeviceDescriptor::~MidiDeviceDescriptor() = default;

void MidiDeviceDescriptor::AssignFrom(const MidiDeviceDescriptor& other)
{
    factory = other.factory;
    direction = other.direction;
    index = other.index;
    name = other.name;
    duplicateNumber = other.duplicateNumber;
    interfaceName = other.interfaceName;
    serial = other.serial;
    publicName = other.publicName;
}

MidiDeviceDescriptor* MidiDeviceDescriptor::Clone() const
{
    auto* copy = new MidiDeviceDescriptor;
    copy->AssignFrom(*this);
    return copy;
}

bool MidiDeviceDescriptor::Matches(const MidiDeviceDescriptor* other) const
{
    if (other == nullptr)
        return false;
    if (factory != nullptr && other->factory != nullptr && factory != other->factory)
        return false;
    if ((direction != 0) != (other->direction != 0) || name != other->name)
        return false;
    if (serial.isEmpty() && interfaceName.isEmpty())
        return duplicateNumber == other->duplicateNumber;
    return serial == other->serial && interfaceName == other->interfaceName;
}

bool MidiDeviceDescriptor::IsEqual(const MidiDeviceDescriptor* other) const
{
    return other != nullptr && factory == other->factory &&
           (direction != 0) == (other->direction != 0) &&
           duplicateNumber == other->duplicateNumber && index == other->index &&
           name == other->name && serial == other->serial &&
           publicName == other->publicName && interfaceName == other->interfaceName;
}

BString MidiDeviceDescriptor::GetName() const
{
    if (duplicateNumber < 2)
        return name;
    return name + " (" + BString::fromInt(duplicateNumber) + ")";
}

uint32_t MidiDeviceDescriptor::GetType() const
{
    return factory != nullptr ? factory->GetType() : 0;
}

BString MidiDeviceDescriptor::GetTypeName() const
{
    return factory != nullptr ? factory->GetTypeName(direction) : BString();
}

TMidiDeviceBase* MidiDeviceDescriptor::CreateDevice() const
{
    return factory != nullptr ? factory->CreateDevice(this) : nullptr;
}

TMidiDeviceBase* MidiDeviceDescriptor::CreateInputDevice() const
{
    return IsInput() ? CreateDevice() : nullptr;
}

TMidiDeviceBase* MidiDeviceDescriptor::CreateOutputDevice() const
{
    return IsInput() ? nullptr : CreateDevice();
}

void MidiDeviceDescriptor::InvalidateSerialAndInterface()
{
    serial = BString();
    interfaceName = BString();
}

} // namespace Tr
