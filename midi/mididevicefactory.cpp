#include "midi/mididevicefactory.h"

#include "foundation/containers/tstringlist.h"
#include "foundation/threads/bclock.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmididevicelisteners.h"

namespace Tr {

namespace {

constexpr int32_t kQuietMillis = 1500;

// Same-named endpoints get duplicate numbers 1, 2, 3, ... in cache order; those that also
// share serial and interface are the same hardware and are told apart by renaming.
void numberDuplicates(BList<MidiDeviceDescriptor*>& cache)
{
    BList<MidiDeviceDescriptor*> identical;
    auto addOnce = [&identical](MidiDeviceDescriptor* d) {
        for (int k = 0; k < identical.count; ++k)
            if (identical.items[k] == d)
                return;
        identical.add(d);
    };
    for (int j = 0; j < cache.count; ++j) {
        MidiDeviceDescriptor* dj = cache.items[j];
        if (dj == nullptr)
            continue;
        dj->duplicateNumber = 0;
        for (int i = 0; i < j; ++i) {
            MidiDeviceDescriptor* di = cache.items[i];
            if (di == nullptr || di->name != dj->name)
                continue;
            if (di->duplicateNumber == 0)
                di->duplicateNumber = 1;
            ++dj->duplicateNumber;
            if (!dj->interfaceName.isEmpty() && dj->Matches(di)) {
                addOnce(dj);
                addOnce(di);
            }
        }
        if (dj->duplicateNumber > 0)
            ++dj->duplicateNumber;
    }
    for (int k = 0; k < identical.count; ++k) {
        MidiDeviceDescriptor* d = identical.items[k];
        d->name = d->name + " " + BString::fromInt(d->duplicateNumber);
        d->duplicateNumber = 0;
    }
}

} // namespace

MidiDeviceFactory::MidiDeviceFactory() : clock_(&getMilliTime) {}

MidiDeviceFactory::~MidiDeviceFactory()
{
    SetCacheCount(1, 0, 0);
    SetCacheCount(0, 0, 0);
}

int MidiDeviceFactory::GetNumDevs(int direction)
{
    requireCache();
    return cachedCount(direction);
}

int MidiDeviceFactory::cachedCount(int direction)
{
    BLockGuard guard(lock_);
    return cacheOf(direction).count;
}

void MidiDeviceFactory::requireCache()
{
    const unsigned now = clock_();
    const unsigned old = lastCacheTime_.exchange(now);
    const int32_t gap = timeDiff(now, old);
    if (old != 0 && gap >= 0 && gap < kQuietMillis)
        return;
    rebuild();
}

void MidiDeviceFactory::rebuild()
{
    BLockGuard guard(lock_);
    recreateCache(0, outCache_);
    recreateCache(1, inCache_);
    numberDuplicates(outCache_);
    numberDuplicates(inCache_);
    rebuilds_.fetch_add(1);
}

void MidiDeviceFactory::GetDeviceList(int direction, BList<MidiDeviceDescriptor*>& list)
{
    requireCache();
    // A backend that counts its endpoints live may know of more (or fewer) than a cache
    // kept from a request less than 1500 ms ago: handing out that cache would hide a device
    // that just arrived, and the manager, which keeps the new count, would not look again.
    if (GetNumDevs(direction) != cachedCount(direction))
        rebuild();
    BLockGuard guard(lock_);
    const BOwnedList<MidiDeviceDescriptor*>& cache = cacheOf(direction);
    const int n = cache.count;
    for (int i = 0; i < n; ++i) {
        MidiDeviceDescriptor* item = cache.items[i];
        MidiDeviceDescriptor* copy = item != nullptr ? item->Clone() : nullptr;
        if (i < list.count)
            list.setItem(i, copy);
        else
            list.add(copy);
    }
    while (list.count > n)
        list.remove(list.count - 1);
}

void MidiDeviceFactory::GetDeviceList(int direction, TStringList& list)
{
    requireCache();
    BLockGuard guard(lock_);
    list.Clear();
    const BOwnedList<MidiDeviceDescriptor*>& cache = cacheOf(direction);
    for (int i = 0; i < cache.count; ++i) {
        const MidiDeviceDescriptor* d = cache.items[i];
        if (d != nullptr)
            list.Add(d->GetName(), reinterpret_cast<void*>(static_cast<intptr_t>(d->index)));
    }
}

void MidiDeviceFactory::GetPublicDeviceNameList(int direction, TStringList& list)
{
    requireCache();
    BLockGuard guard(lock_);
    list.Clear();
    const BOwnedList<MidiDeviceDescriptor*>& cache = cacheOf(direction);
    for (int i = 0; i < cache.count; ++i) {
        const MidiDeviceDescriptor* d = cache.items[i];
        if (d != nullptr && !d->publicName.isEmpty())
            list.Add(d->publicName, reinterpret_cast<void*>(static_cast<intptr_t>(d->index)));
    }
}

MidiDeviceDescriptor* MidiDeviceFactory::getDevice(bool input, int index)
{
    requireCache();
    BLockGuard guard(lock_);
    const BOwnedList<MidiDeviceDescriptor*>& cache = cacheOf(input ? 1 : 0);
    if (index < 0 || index >= cache.count)
        return nullptr;
    return cache.items[index];
}

void MidiDeviceFactory::SetCacheCount(int direction, int count, int grow)
{
    BLockGuard guard(lock_);
    BOwnedList<MidiDeviceDescriptor*>& cache = cacheOf(direction);
    while (cache.count > count && cache.count > 0)
        cache.remove(cache.count - 1);
    if (grow)
        while (cache.count < count)
            cache.add(nullptr);
}

TMidiDeviceBase* MidiDeviceFactory::CreateInputDevice(const MidiDeviceDescriptor* descriptor)
{
    return descriptor != nullptr && descriptor->IsInput() ? CreateDevice(descriptor) : nullptr;
}

TMidiDeviceBase* MidiDeviceFactory::CreateOutputDevice(const MidiDeviceDescriptor* descriptor)
{
    return descriptor != nullptr && !descriptor->IsInput() ? CreateDevice(descriptor) : nullptr;
}

void MidiDeviceFactory::FireMidiErrorEvent(TMidiDeviceBase* device, const BString& text)
{
    TMidiDeviceErrorListener* listener = errorListener_.load();
    if (listener != nullptr)
        listener->OnMidiDeviceError(device, text);
}

BString MidiDeviceFactory::GetNameManufacturerSuffix(const BString&) const
{
    return BString();
}

} // namespace Tr
