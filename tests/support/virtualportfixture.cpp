#include "tests/support/virtualportfixture.h"

#include <chrono>

#include "foundation/system/autodelete.h"
#include "midi/virtual/tvmidiinput.h"
#include "midi/virtual/zmidifactory.h"
#include "midi/virtual/zmidilib.h"
#include "platform/cf/cfstring.h"
#include "tests/support/testlatch.h"

namespace Tr {
namespace Test {

using namespace midisys;

void VirtualPortTest::SetUp()
{
    MidiSingletonsTest::SetUp();
    ZMIDIFactory::ForgetDestructionForTesting();
    sim = std::make_unique<InProcessMidiServices>();
    install(sim.get());
}

void VirtualPortTest::TearDown()
{
    MidiSingletonsTest::TearDown();
    zmidilib::shutdownLibrary();
    zmidilib::failNextRemoveForTesting(0, 0);
    ZMIDIFactory::ForgetDestructionForTesting();
    install(nullptr);
    sim.reset();
}

std::string VirtualPortTest::stringProperty(ObjectRef object, Property property)
{
    cf::StringRef value = nullptr;
    if (sim->ObjectGetStringProperty(object, property, &value) != kNoErr)
        return "";
    const std::string text = BString(value).c_str();
    cf::Release(value);
    return text;
}

EndpointRef VirtualPortTest::findSource(const std::string& name)
{
    for (std::size_t i = 0; i < sim->GetNumberOfSources(); ++i)
        if (stringProperty(sim->GetSource(i), Property::Name) == name)
            return sim->GetSource(i);
    return 0;
}

EndpointRef VirtualPortTest::findDestination(const std::string& name)
{
    for (std::size_t i = 0; i < sim->GetNumberOfDestinations(); ++i)
        if (stringProperty(sim->GetDestination(i), Property::Name) == name)
            return sim->GetDestination(i);
    return 0;
}

std::vector<std::string> VirtualPortTest::sourceNames()
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sim->GetNumberOfSources(); ++i)
        names.push_back(stringProperty(sim->GetSource(i), Property::Name));
    return names;
}

std::vector<std::string> VirtualPortTest::destinationNames()
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < sim->GetNumberOfDestinations(); ++i)
        names.push_back(stringProperty(sim->GetDestination(i), Property::Name));
    return names;
}

std::vector<std::vector<uint8_t>> VirtualPortTest::appBytes(ObjectRef app)
{
    std::vector<std::vector<uint8_t>> out;
    for (const InProcessMidiServices::CapturedPacket& p : sim->appReceived(app))
        out.push_back(p.bytes);
    return out;
}

bool VirtualPortTest::waitAppReceived(ObjectRef app, std::size_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEventually);
    while (std::chrono::steady_clock::now() < until) {
        if (sim->appReceived(app).size() >= count)
            return true;
        sim->waitIdle(100);
    }
    return false;
}

ScriptedDialogs::ScriptedDialogs(std::vector<Answer> answers)
    : answers_(answers.begin(), answers.end()), previous_(SetMessageDlgService(this))
{
}

ScriptedDialogs::~ScriptedDialogs()
{
    SetMessageDlgService(previous_);
}

TMessageDlgService::Answer ScriptedDialogs::Ask(const BString& title, const BString& text,
                                                Icon icon, Buttons buttons)
{
    asked.push_back({title, text, icon, buttons});
    if (answers_.empty())
        return Answer::Cancel;
    const Answer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void VirtualInputRecorder::OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long timeStamp,
                                               unsigned char* bytes, int count)
{
    auto* virtualInput = dynamic_cast<TVMidiInput*>(input);
    const bool onThread = virtualInput != nullptr && virtualInput->IsOnReceiveThread();
    std::lock_guard<std::mutex> guard(mutex_);
    messages_.emplace_back(bytes, bytes + count);
    stamps_.push_back(timeStamp);
    if (!onThread)
        ++offThread_;
    changed_.notify_all();
}

bool VirtualInputRecorder::waitFor(std::size_t count, int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return messages_.size() >= count; });
}

std::vector<std::vector<uint8_t>> VirtualInputRecorder::messages()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return messages_;
}

std::vector<unsigned long long> VirtualInputRecorder::stamps()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return stamps_;
}

int VirtualInputRecorder::offThread()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return offThread_;
}

} // namespace Test
} // namespace Tr
