#include "midi/virtual/tvmidiinput.h"

#include "foundation/text/exception.h"
#include "foundation/text/ustring.h"
#include "midi/emidierror.h"
#include "midi/midibytes.h"
#include "midi/mididevicedescriptor.h"
#include "midi/virtual/ezmidierror.h"
#include "midi/virtual/zmidifactory.h"

namespace Tr {

namespace {

// Local to the virtual ports: the manager has a message of the same name.
const BString& SFInCouldNotBeOpened()
{
    static const BString text = UString::ResourceString("Error opening virtual MIDI IN device '%s':");
    return text;
}

const BString& SFCannotOpenPort()
{
    static const BString text = UString::ResourceString("Cannot open virtual MIDI port '%s'.");
    return text;
}

const BString& SCannotStartWhenClosed()
{
    static const BString text =
        UString::ResourceString("Cannot start virtual MIDI IN if port not opened.");
    return text;
}

constexpr int kReceiveBufferSize = 15360;
// After a failing receive (a port gone, a connection ended) the loop waits this long before
// it asks again, so that a lasting failure never spins.
constexpr int kRetryPauseMs = 10;

} // namespace

TVMidiInputThread::TVMidiInputThread(TVMidiInput* input)
    : BThread(0, "ZMIDI Input"), input_(input)
{
    SetPriority(2);
    SetSpare(40000);
    Start();
}

TVMidiInputThread::~TVMidiInputThread()
{
    join();
}

int TVMidiInputThread::Kill()
{
    join();
    return 1;
}

void TVMidiInputThread::join()
{
    if (isCurrentThread())
        return;
    Terminate();
    // waitFor gives up after a while; a delivery may take longer, and cancelling a thread
    // in the middle of one would leave its locks taken.
    while (!waitFor()) {
    }
}

void TVMidiInputThread::Execute()
{
    unsigned char buffer[kReceiveBufferSize];
    _ZMIDI_MESSAGE message{};
    while (!isTerminated()) {
        try {
            message.buffer = buffer;
            message.bufferSize = kReceiveBufferSize;
            void* handle = input_->GetHandle();
            if (handle == nullptr) {
                Terminate();
                break;
            }
            input_->receiveCount_.fetch_add(1, std::memory_order_relaxed);
            const int32_t code = ZMIDI_Receive(handle, &message);
            if (isTerminated())
                break;
            if (code != ZMIDI_NOERROR) {
                if (code != ZMIDI_ERR_NO_DATA)
                    getEvent().WaitMs(kRetryPauseMs); // Terminate notifies: ends at once
                continue;
            }
            if (!input_->IsStarted())
                continue;
            input_->DispatchMidiMessage(message);
        } catch (const Exception& e) {
            input_->FireMidiErrorEvent(BString("Error in virtual MIDI input: ") + e.what());
        } catch (const std::exception& e) {
            input_->FireMidiErrorEvent(BString("Error in virtual MIDI input: ") + e.what());
        }
    }
}

TVMidiInput::TVMidiInput(MidiDeviceDescriptor* descriptor) : TMidiInputBase(descriptor)
{
    SetActiveSensing(1);
    SetTimingClock(1);
}

TVMidiInput::~TVMidiInput()
{
    Close();
    FreeThread();
    FreePortInfo();
}

void TVMidiInput::OpenImpl()
{
    ZMIDIFactory::instance();
    FreePortInfo();
    ZMIDI_PORT_INFO* record = nullptr;
    ZMIDICheck(ZMIDI_GetPortInfo(GetDescriptor()->index, &record),
               "getting info about virtual input port");
    portInfo_ = record;
    if (!ZMIDI_IsInfoValid(1, record)) {
        const BString outName = record->outName != nullptr ? BString(record->outName) : BString();
        throw EMidiError(UString::FormatS1(SFCannotOpenPort(), outName));
    }
    ZMIDI_HANDLE handle = nullptr;
    ZMIDICheck(ZMIDI_Connect(record, ZMIDI_CONNECT_INPUT, &handle),
               UString::FormatS1(SFInCouldNotBeOpened(), GetName()));
    SetHandle(handle);
    EnsureFreshThread();
}

void TVMidiInput::Start()
{
    if (!IsOpen() || portInfo_ == nullptr)
        throw EMidiError(SCannotStartWhenClosed());
    started_.store(true);
}

void TVMidiInput::Stop()
{
    started_.store(false);
}

void TVMidiInput::CloseImpl(void* handle)
{
    Stop();
    TVMidiInputThread* thread = thread_.exchange(nullptr);
    if (thread != nullptr)
        thread->Terminate();
    // Wakes the receive thread when it waits in the library on this connection.
    ZMIDI_Disconnect(handle, ZMIDI_CONNECT_INPUT);
    if (thread != nullptr) {
        if (thread->isCurrentThread()) {
            // Closed from its own delivery: the thread sees its end request as soon as the
            // delivery returns and then deletes itself, touching nothing of the input.
            thread->SetFreeOnTerminate(1);
        } else {
            thread->join();
            delete thread;
        }
    }
    FreePortInfo();
}

void TVMidiInput::DispatchMidiMessage(const _ZMIDI_MESSAGE& message)
{
    TMidiDeviceDataListener* listener = GetDataListener();
    if (listener == nullptr)
        return;
    if (message.type == 1) {
        unsigned char bytes[3] = {static_cast<unsigned char>(message.shortMessage & 0xFF),
                                  static_cast<unsigned char>((message.shortMessage >> 8) & 0xFF),
                                  static_cast<unsigned char>((message.shortMessage >> 16) & 0xFF)};
        if (bytes[0] == 0xFE && !GetActiveSensing())
            return;
        if (bytes[0] == 0xF8 && !GetTimingClock())
            return;
        listener->OnMidiDeviceMessage(this, 0, bytes, ShortMidiMessageLength(bytes[0]));
    } else if (message.type == 2) {
        listener->OnMidiDeviceMessage(this, 0, message.buffer, message.length);
    }
}

void TVMidiInput::FreeThread()
{
    TVMidiInputThread* thread = thread_.exchange(nullptr);
    if (thread == nullptr)
        return;
    Stop();
    if (thread->isCurrentThread()) {
        thread->Terminate();
        thread->SetFreeOnTerminate(1);
        return;
    }
    thread->join();
    delete thread;
}

void TVMidiInput::EnsureFreshThread()
{
    if (thread_.load() == nullptr)
        thread_.store(new TVMidiInputThread(this));
}

void TVMidiInput::FreePortInfo()
{
    if (portInfo_ != nullptr) {
        ZMIDI_DestroyInfo(portInfo_);
        portInfo_ = nullptr;
    }
}

} // namespace Tr
