#include "midi/tmididevicebase.h"

#include "midi/mididevicedescriptor.h"
#include "midi/mididevicefactory.h"
#include "midi/midiopendevices.h"

namespace Tr {

TMidiDeviceBase::TMidiDeviceBase(MidiDeviceDescriptor* descriptor)
    : descriptor_(descriptor != nullptr ? descriptor : new MidiDeviceDescriptor)
{
}

TMidiDeviceBase::~TMidiDeviceBase()
{
    delete descriptor_;
}

void TMidiDeviceBase::VerifyOpenState() {}

BString TMidiDeviceBase::GetName() const
{
    return descriptor_->GetName();
}

void TMidiDeviceBase::Open()
{
    if (IsOpen())
        return;
    {
        BLockGuard guard(lock_);
        OpenImpl();
    }
    AddOpenMidiDevice(descriptor_->IsInput() ? 1 : 0, GetName());
}

void TMidiDeviceBase::Close()
{
    void* old = handle_.exchange(nullptr);
    if (old != nullptr) {
        BLockGuard guard(lock_);
        CloseImpl(old);
    }
    RemoveOpenMidiDevice(descriptor_->IsInput() ? 1 : 0, GetName());
}

void TMidiDeviceBase::SetDescriptor(const MidiDeviceDescriptor* descriptor)
{
    if (descriptor == nullptr || descriptor->IsEqual(descriptor_))
        return;
    MidiDeviceDescriptor* fresh = descriptor->Clone();
    delete descriptor_;
    descriptor_ = fresh;
}

void TMidiDeviceBase::FireMidiErrorEvent(const BString& text) const
{
    if (descriptor_->factory != nullptr)
        descriptor_->factory->FireMidiErrorEvent(const_cast<TMidiDeviceBase*>(this), text);
}

} // namespace Tr
