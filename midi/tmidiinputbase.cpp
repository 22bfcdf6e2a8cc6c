#include "midi/tmidiinputbase.h"

#include "midi/midibytes.h"

namespace Tr {

TMidiInputBase::TMidiInputBase(MidiDeviceDescriptor* descriptor) : TMidiDeviceBase(descriptor) {}

TMidiInputBase::~TMidiInputBase() = default;

int TMidiInputBase::GetActiveSensing() const { return activeSensing_.load(); }
void TMidiInputBase::SetActiveSensing(int on) { activeSensing_.store(on); }
int TMidiInputBase::GetTimingClock() const { return timingClock_.load(); }
void TMidiInputBase::SetTimingClock(int on) { timingClock_.store(on); }

void TMidiInputBase::SetDataListener(TMidiDeviceDataListener* listener)
{
    listener_.store(listener);
}

int TMidiInputBase::SplitAndDispatchMidiMessage(unsigned long long timeStamp,
                                                unsigned char* bytes, int count)
{
    TMidiDeviceDataListener* listener = listener_.load();
    if (listener == nullptr)
        return -1;
    if (bytes == nullptr || count <= 0)
        return 0;
    const int passSensing = activeSensing_.load();
    const int passClock = timingClock_.load();
    int delivered = 0;
    int pos = 0;
    while (pos < count) {
        const int left = count - pos;
        const unsigned char status = bytes[pos];
        int length = ShortMidiMessageLength(status);
        if (length == 0) {
            // Variable length: system exclusive ends at its F7 (kept) or where the next
            // message begins; data bytes without a status run to the next status byte.
            length = left;
            for (int i = 1; i < left; ++i) {
                const unsigned char b = bytes[pos + i];
                if (b & 0x80) {
                    length = b == 0xF7 ? i + 1 : i;
                    break;
                }
            }
        } else if (length > left) {
            // The buffer ends inside the message: what arrived is passed on as it is.
            length = left;
        }
        const bool pass = (status != 0xFE || passSensing) && (status != 0xF8 || passClock);
        if (pass) {
            listener->OnMidiDeviceMessage(this, timeStamp, bytes + pos, length);
            ++delivered;
        }
        pos += length;
    }
    return delivered;
}

} // namespace Tr
