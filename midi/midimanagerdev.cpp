#include "midi/midimanagerdev.h"

#include "midi/midimanager.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidialiasmanager.h"
#include "midi/tmididevicebase.h"

namespace Tr {

MidiManagerDev::MidiManagerDev(const MidiDeviceDescriptor* descriptor, int index)
    : index_(index),
      descriptor_(descriptor != nullptr ? descriptor->Clone() : new MidiDeviceDescriptor)
{
}

MidiManagerDev::MidiManagerDev(int index) : index_(index), descriptor_(new MidiDeviceDescriptor)
{
}

MidiManagerDev::~MidiManagerDev()
{
    // The manager deletes its entries when no thread sends any more: delete at once.
    TMidiDeviceBase* device = device_.exchange(nullptr);
    if (device != nullptr) {
        device->Close();
        delete device;
    }
    delete descriptor_;
}

void MidiManagerDev::InvalidateSerialAndInterface()
{
    descriptor_->InvalidateSerialAndInterface();
}

void MidiManagerDev::RebuildAliasList()
{
    if (!Exists() || !TMidiAliasManager::IsInstanceAllocated())
        return;
    TMidiAliasManager::instance()->FillAliasListByDevice(GetName(), IsInput() ? atMidiIn : atMidiOut,
                                                         aliases);
    const uint32_t type = GetType();
    for (int i = 0; i < aliases.count; ++i) {
        aliases.items[i]->devIndex.store(index_);
        aliases.items[i]->devType.store(type);
    }
}

TMidiDeviceBase* MidiManagerDev::GetDev()
{
    TMidiDeviceBase* device = device_.load();
    return device != nullptr ? device : CreateDevice();
}

bool MidiManagerDev::IsOpen() const
{
    const TMidiDeviceBase* device = device_.load();
    return device != nullptr && device->IsOpen();
}

BString MidiManagerDev::GetName() const
{
    return descriptor_->GetName();
}

uint32_t MidiManagerDev::GetType() const
{
    return descriptor_->GetType();
}

void MidiManagerDev::SetDescriptor(const MidiDeviceDescriptor* descriptor)
{
    if (descriptor == nullptr)
        return;
    if (!descriptor->IsEqual(descriptor_)) {
        MidiDeviceDescriptor* fresh = descriptor->Clone();
        delete descriptor_;
        descriptor_ = fresh;
    }
    TMidiDeviceBase* device = device_.load();
    if (device == nullptr)
        return;
    if (device->GetDescriptor()->GetType() == descriptor->GetType())
        device->SetDescriptor(descriptor);
    else
        deleteDevice();
}

void MidiManagerDev::SetDescriptor(uint32_t type, int direction, const BString& name)
{
    MidiDeviceFactory* factory =
        MidiManager::IsInstanceAllocated() ? MidiManager::instance()->GetFactory(type) : nullptr;
    auto* fresh = new MidiDeviceDescriptor(factory, direction, -1, name, BString(), BString(),
                                           BString());
    delete descriptor_;
    descriptor_ = fresh;
}

void MidiManagerDev::ReplaceDevice(TMidiDeviceBase* device)
{
    deleteDevice();
    if (device != nullptr)
        adoptDevice(device, false);
}

void MidiManagerDev::adoptDevice(TMidiDeviceBase* device, bool takeItsDescriptor)
{
    device->owner = this;
    device->index = index_;
    device_.store(device);
    // Either the entry takes the new device's descriptor, or hands its own to the device;
    // a device of another type code is dropped by SetDescriptor.
    SetDescriptor(takeItsDescriptor ? device->GetDescriptor() : descriptor_);
}

void MidiManagerDev::deleteDevice()
{
    TMidiDeviceBase* device = device_.exchange(nullptr);
    if (device == nullptr)
        return;
    device->Close();
    MidiManager::RetireDevice(device);
}

} // namespace Tr
