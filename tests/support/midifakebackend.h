#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "midi/mididevicefactory.h"
#include "midi/tmidiinputbase.h"
#include "midi/tmidioutputbase.h"

namespace Tr {
namespace Test {

/** One endpoint that a fake backend enumerates. */
struct FakeEndpoint {
    FakeEndpoint(std::string aName, std::string aSerial = "", std::string anInterface = "",
                 std::string aPublicName = "")
        : name(std::move(aName)), serial(std::move(aSerial)),
          interfaceName(std::move(anInterface)), publicName(std::move(aPublicName))
    {
    }

    std::string name;
    std::string serial;
    std::string interfaceName;
    std::string publicName;
};

/** A backend that enumerates the endpoints a test gives it and makes fake devices.
    With live counting on it answers `GetNumDevs` from its endpoints, as the system backend
    does, rather than from its cache. Endpoints may be changed from any thread. */
class FakeMidiFactory : public MidiDeviceFactory {
public:
    explicit FakeMidiFactory(uint32_t type = 0x4944494D, bool liveCount = false);
    ~FakeMidiFactory() override;

    void setEndpoints(int direction, std::vector<FakeEndpoint> endpoints);
    void setFailOpen(bool fail) { failOpen_ = fail; }
    bool failOpen() const { return failOpen_; }
    /** Opens that succeed without setting the open handle. */
    void setOpenWithoutHandle(bool on) { openWithoutHandle_ = on; }
    bool openWithoutHandle() const { return openWithoutHandle_; }
    /** Appends " (<manufacturer>)" to names, as the system backend does. */
    void setManufacturerSuffix(bool on) { suffix_ = on; }
    BString GetNameManufacturerSuffix(const BString& manufacturer) const override;

    void recreateCache(int direction, BList<MidiDeviceDescriptor*>& cache) override;
    int GetNumDevs(int direction) override;
    uint32_t GetType() const override { return type_; }
    BString GetTypeName(int direction) const override;
    TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override;

    /** The cache's names (GetName) of the direction, read through GetDeviceList. */
    std::vector<std::string> listedNames(int direction);

private:
    std::mutex mutex_;
    std::vector<FakeEndpoint> endpoints_[2]; // under mutex_; 0 MIDI OUT, 1 MIDI IN
    const uint32_t type_;
    const bool liveCount_;
    std::atomic<bool> failOpen_{false};
    std::atomic<bool> openWithoutHandle_{false};
    std::atomic<bool> suffix_{false};
};

/** A fake input: opens unless its factory fails opens, and delivers what `receive` gets. */
class FakeMidiInput : public TMidiInputBase {
public:
    FakeMidiInput(MidiDeviceDescriptor* descriptor, FakeMidiFactory* factory);
    ~FakeMidiInput() override;

    void OpenImpl() override;
    void CloseImpl(void* handle) override;
    void Start() override { started_ = true; }
    void Stop() override { started_ = false; }
    bool IsStarted() const override { return started_; }

    /** Splits and delivers the bytes as received. */
    int receive(std::vector<unsigned char> bytes, unsigned long long timeStamp = 0);

    std::atomic<int> opens{0};
    std::atomic<int> closes{0};

private:
    FakeMidiFactory* factory_;
    std::atomic<bool> started_{false};
    int handle_ = 0;
};

/** A fake output that records what it is asked to send. */
class FakeMidiOutput : public TMidiOutputBase {
public:
    FakeMidiOutput(MidiDeviceDescriptor* descriptor, FakeMidiFactory* factory);
    ~FakeMidiOutput() override;

    void OpenImpl() override;
    void CloseImpl(void* handle) override;
    using TMidiOutputBase::SendShort;
    int SendShort(unsigned char status, unsigned char data1, unsigned char data2) override;
    int SendShort(unsigned int packed) override;
    int SendLong(void* bytes, int count) override;
    int SendLongWait(void* bytes, int count, TMidiOutWaitCallback* callback) override;

    std::vector<std::vector<unsigned char>> sent();
    /** Packed short sends and their values; long sends. */
    std::vector<unsigned int> packedSent();
    std::atomic<int> shortSends{0};
    std::atomic<int> longSends{0};
    /** While clear, sends are only counted (nothing is stored, nothing allocated). */
    std::atomic<bool> recording{true};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};

private:
    FakeMidiFactory* factory_;
    std::mutex mutex_;
    std::vector<std::vector<unsigned char>> sent_; // under mutex_
    std::vector<unsigned int> packed_;             // under mutex_
    int handle_ = 0;
};

/** Records the messages an input delivers. */
class RecordingMidiDataListener : public TMidiDeviceDataListener {
public:
    virtual ~RecordingMidiDataListener() = default;
    void OnMidiDeviceMessage(TMidiInputBase* input, unsigned long long timeStamp,
                             unsigned char* bytes, int count) override;

    std::vector<std::vector<unsigned char>> messages;
    std::vector<unsigned long long> stamps;
};

} // namespace Test
} // namespace Tr
