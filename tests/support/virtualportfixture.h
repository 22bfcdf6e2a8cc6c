#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "midi/tmididevicelisteners.h"
#include "midi/virtual/messagedlgwaited.h"
#include "platform/midi/inprocess/inprocessmidiservices.h"
#include "tests/support/midisingletons.h"

namespace Tr {
namespace Test {

/** Fresh MIDI singletons (the virtual port factory included) over an in-process MIDI system
    installed for the test. Tear-down shuts the singletons and the port library down before
    the MIDI system goes. */
class VirtualPortTest : public MidiSingletonsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /** The endpoint of that name among the sources or destinations, or 0. */
    midisys::EndpointRef findSource(const std::string& name);
    midisys::EndpointRef findDestination(const std::string& name);
    /** The string property, or "" when it is not set. */
    std::string stringProperty(midisys::ObjectRef object, midisys::Property property);
    /** Names of all sources or destinations, in enumeration order. */
    std::vector<std::string> sourceNames();
    std::vector<std::string> destinationNames();
    /** What the application read, bytes only. */
    std::vector<std::vector<uint8_t>> appBytes(midisys::ObjectRef app);
    /** Waits until the application read at least count packets. */
    bool waitAppReceived(midisys::ObjectRef app, std::size_t count);

    std::unique_ptr<midisys::InProcessMidiServices> sim;
};

/** Answers the question boxes from a script and records them; installed while it lives. An
    empty script answers Cancel. */
class ScriptedDialogs : public TMessageDlgService {
public:
    struct Asked {
        BString title;
        BString text;
        Icon icon;
        Buttons buttons;
    };

    explicit ScriptedDialogs(std::vector<Answer> answers = {});
    ~ScriptedDialogs() override;
    Answer Ask(const BString& title, const BString& text, Icon icon, Buttons buttons) override;

    std::vector<Asked> asked;

private:
    std::deque<Answer> answers_;
    TMessageDlgService* previous_ = nullptr;
};

/** Records what an input delivers, with the time stamp and whether it came on the input's
    receive thread; any thread. */
class VirtualInputRecorder : public TMidiDeviceDataListener {
public:
    virtual ~VirtualInputRecorder() = default;
    void OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long timeStamp,
                             unsigned char* bytes, int count) override;
    /** True once at least count messages arrived within the time. */
    bool waitFor(std::size_t count, int ms);
    std::vector<std::vector<uint8_t>> messages();
    std::vector<unsigned long long> stamps();
    /** Messages that came on another thread than the input's "ZMIDI Input" thread. */
    int offThread();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> messages_;
    std::vector<unsigned long long> stamps_;
    int offThread_ = 0;
};

} // namespace Test
} // namespace Tr
