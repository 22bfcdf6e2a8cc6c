#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"

namespace Tr {

class ref_PZMIDI_PORT_INFO;

// Counting, finding, adding and removing the program's virtual ports. The port-count setter
// runs on the main thread: it may show modal boxes (`MessageDlgWaited`).

/** The messages of a failed removal and a failed add (port name, status text), localised
    once. */
const BString& SFFPortRemoveFailed(); // "Problem removing virtual MIDI port \"%s\":\r\n%s"
const BString& SFFPortAddFailed();    // "Unable to add virtual MIDI port \"%s\":\r\n%s"

/** The ports of a base port ID and a name: a port counts when (the base is empty or
    `isSameBasePortID`) and (the trimmed name is empty or its in name, else its out name,
    `portNameStartsWith` the name). With a list, it is emptied and then holds their records
    in library order. Returns the endpoints counted as pairs: the total (2 for a port with
    both endpoints, else 1) when below 2, else half of it. */
int GetPortsByBasePortID(BOwnedList<ref_PZMIDI_PORT_INFO*>* list, const BString& base,
                         const BString& name);

int ZMIDI_GetPortCountByID(const BString& base);
int ZMIDI_GetPortCountByID(const wchar_t* base);
int ZMIDI_GetPortCountByIDAndName(const BString& base, const BString& name);
int ZMIDI_GetPortCountByIDAndName(const wchar_t* base, const wchar_t* name);

/** The first free port ID of the base (cleaned first): the base and n in at least four digits
    for n = 100, 101, ..., the first not used by a port of that base (ignoring case). */
BString ZMIDI_GetAvailablePortID(const BString& base);
std::wstring ZMIDI_GetAvailablePortID(const wchar_t* base);

/** Makes the number of this program's ports of the name (empty: all of them) equal to count
    (below 0: 0). Shrinking closes each port's devices in the MIDI manager, then removes the
    port, from the last one found backwards; a failure asks OK (go on) or Cancel (stop: false).
    Growing names each new port "<name>", or "<name> <n>" once a name is in use or with number
    first, in the endpoint names "From <stem>"/"To <stem>" with prefixes or "<stem>" without;
    a failure is shown and stops with false. The third argument has no effect. */
bool SetVirtualMidiPortCount(const BString& name, int count, int ignored, int numberFirst,
                             int withPrefixes);
int SetVirtualMidiPortCount(const wchar_t* name, int count, int ignored, int numberFirst,
                            int withPrefixes);

/** `SetVirtualMidiPortCount(name, 1, flag, 0, 0)`; the flag has no effect. */
bool AddVirtualMidiPort(const BString& name, int flag);
/** `SetVirtualMidiPortCount(name, 0, 0, 0, 0)`. */
bool RemoveVirtualMidiPort(const BString& name);

} // namespace Tr
