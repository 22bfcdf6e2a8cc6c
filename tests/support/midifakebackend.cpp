#include "tests/support/midifakebackend.h"

#include "midi/emidierror.h"
#include "midi/mididevicedescriptor.h"
#include "midi/tmidiinputbase.h"

namespace Tr {
namespace Test {

FakeMidiFactory::FakeMidiFactory(uint32_t type, bool liveCount)
    : type_(type), liveCount_(liveCount)
{
}

FakeMidiFactory::~FakeMidiFactory() = default;

void FakeMidiFactory::setEndpoints(int direction, std::vector<FakeEndpoint> endpoints)
{
    std::lock_guard<std::mutex> guard(mutex_);
    endpoints_[direction != 0 ? 1 : 0] = std::move(endpoints);
}

void FakeMidiFactory::recreateCache(int direction, BList<MidiDeviceDescriptor*>& cache)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const std::vector<FakeEndpoint>& list = endpoints_[direction != 0 ? 1 : 0];
    while (cache.count > 0)
        cache.remove(cache.count - 1);
    for (size_t i = 0; i < list.size(); ++i) {
        const FakeEndpoint& e = list[i];
        cache.add(new MidiDeviceDescriptor(this, direction != 0 ? 1 : 0, static_cast<int>(i),
                                           e.name.c_str(), e.serial.c_str(),
                                           e.interfaceName.c_str(), e.publicName.c_str()));
    }
}

int FakeMidiFactory::GetNumDevs(int direction)
{
    if (!liveCount_)
        return MidiDeviceFactory::GetNumDevs(direction);
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(endpoints_[direction != 0 ? 1 : 0].size());
}

BString FakeMidiFactory::GetTypeName(int direction) const
{
    return direction != 0 ? "Fake In" : "Fake Out";
}

BString FakeMidiFactory::GetNameManufacturerSuffix(const BString& manufacturer) const
{
    if (!suffix_ || manufacturer.isEmpty())
        return BString();
    return BString(" (") + manufacturer + ")";
}

TMidiDeviceBase* FakeMidiFactory::CreateDevice(const MidiDeviceDescriptor* descriptor)
{
    if (descriptor == nullptr)
        return nullptr;
    if (descriptor->IsInput())
        return new FakeMidiInput(descriptor->Clone(), this);
    return new FakeMidiOutput(descriptor->Clone(), this);
}

std::vector<std::string> FakeMidiFactory::listedNames(int direction)
{
    BOwnedList<MidiDeviceDescriptor*> list;
    GetDeviceList(direction, list);
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i)
        names.emplace_back(list.items[i]->GetName().c_str());
    return names;
}

FakeMidiInput::FakeMidiInput(MidiDeviceDescriptor* descriptor, FakeMidiFactory* factory)
    : TMidiInputBase(descriptor), factory_(factory)
{
}

FakeMidiInput::~FakeMidiInput()
{
    Close();
}

void FakeMidiInput::OpenImpl()
{
    if (factory_->failOpen())
        throw EMidiError(BString("cannot open ") + GetName());
    ++opens;
    if (!factory_->openWithoutHandle())
        SetHandle(&handle_);
}

void FakeMidiInput::CloseImpl(void*)
{
    ++closes;
}

int FakeMidiInput::receive(std::vector<unsigned char> bytes, unsigned long long timeStamp)
{
    return SplitAndDispatchMidiMessage(timeStamp, bytes.data(), static_cast<int>(bytes.size()));
}

FakeMidiOutput::FakeMidiOutput(MidiDeviceDescriptor* descriptor, FakeMidiFactory* factory)
    : TMidiOutputBase(descriptor), factory_(factory)
{
}

FakeMidiOutput::~FakeMidiOutput()
{
    Close();
}

void FakeMidiOutput::OpenImpl()
{
    if (factory_->failOpen())
        throw EMidiError(BString("cannot open ") + GetName());
    ++opens;
    if (!factory_->openWithoutHandle())
        SetHandle(&handle_);
}

void FakeMidiOutput::CloseImpl(void*)
{
    ++closes;
}

int FakeMidiOutput::SendShort(unsigned char status, unsigned char data1, unsigned char data2)
{
    if (!recording)
        return 1;
    std::lock_guard<std::mutex> guard(mutex_);
    sent_.push_back({status, data1, data2});
    return 1;
}

int FakeMidiOutput::SendShort(unsigned int packed)
{
    ++shortSends;
    if (recording) {
        std::lock_guard<std::mutex> guard(mutex_);
        packed_.push_back(packed);
    }
    return TMidiOutputBase::SendShort(packed);
}

int FakeMidiOutput::SendLong(void* bytes, int count)
{
    ++longSends;
    return TMidiOutputBase::SendLong(bytes, count);
}

int FakeMidiOutput::SendLongWait(void* bytes, int count, TMidiOutWaitCallback*)
{
    if (!recording)
        return 1;
    auto* b = static_cast<unsigned char*>(bytes);
    std::lock_guard<std::mutex> guard(mutex_);
    sent_.emplace_back(b, b + count);
    return 1;
}

std::vector<unsigned int> FakeMidiOutput::packedSent()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return packed_;
}

std::vector<std::vector<unsigned char>> FakeMidiOutput::sent()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return sent_;
}

void RecordingMidiDataListener::OnMidiDeviceMessage(TMidiInputBase*, unsigned long long timeStamp,
                                                    unsigned char* bytes, int count)
{
    messages.emplace_back(bytes, bytes + count);
    stamps.push_back(timeStamp);
}

} // namespace Test
} // namespace Tr
