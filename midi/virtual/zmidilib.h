#pragma once

#include <cstdint>

// The virtual MIDI port library: this program's own MIDI ports, each a virtual source (other
// applications read the program's MIDI from it) and a virtual destination (they send MIDI to
// the program through it) in the MIDI services layer. Plain functions returning status codes
// and exchanging plain records; the virtual port factory and devices are its users.
//
// Status codes: 0 for success, the library's own codes below, or a MIDI services status
// (-10830 to -10843) passed through unchanged. Nothing is thrown.
//
// Handles: `ZMIDI_Connect` hands out one handle per connection, a fixed non-zero base plus a
// serial number that is never reused. A handle stays valid until its own `ZMIDI_Disconnect`,
// whatever happens to other ports and connections; once its port is removed it answers 5.
//
// Threads: every function may be called from any thread at the same time. The port list is
// guarded, and a port stays alive while a call uses it, so sends, receives and the services
// layer's read procedure on one port are safe against ports being added and removed.
//
// Texts crossing the interface are zero-terminated wide texts (UTF-32).

/** Status codes of the library. */
enum : int32_t {
    ZMIDI_NOERROR = 0,
    ZMIDI_ERR_INVALID_PARAMETER = 1,
    ZMIDI_ERR_ALREADY_EXISTS = 2,
    ZMIDI_ERR_NO_PORT = 3,
    ZMIDI_ERR_STILL_CONNECTED = 4,
    ZMIDI_ERR_INVALID_HANDLE = 5,
    ZMIDI_ERR_NOT_OUTPUT = 6,
    ZMIDI_ERR_NOT_INPUT = 7,
    ZMIDI_ERR_NO_RESOURCES = 8,
    ZMIDI_ERR_IO = 9,
    ZMIDI_ERR_NO_DATA = 10,
    ZMIDI_ERR_ALREADY_CONNECTED = 11,
    ZMIDI_ERR_NOT_CONNECTED = 12,
    ZMIDI_ERR_BUS_CONNECT = 13,
    ZMIDI_ERR_BUS_INSTALL = 14,
    ZMIDI_ERR_BUS_REMOVE = 15,
    ZMIDI_ERR_BUFFER_TOO_SMALL = 16,
    ZMIDI_ERR_VERSION_MISMATCH = 18,
};

/** The library's version, also the tag of every port record. */
constexpr int32_t ZMIDI_VERSION = 4097;

/** Port kinds, seen from the other applications: 1 a source only (named by the in name), 2 a
    destination only (the out name), 3 both, 0 none. */
enum : int32_t {
    ZMIDI_KIND_NONE = 0,
    ZMIDI_KIND_INPUT = 1,
    ZMIDI_KIND_OUTPUT = 2,
    ZMIDI_KIND_BOTH = 3,
};

/** Connection types: 1 output (the program sends out of the port's source), 2 input (the
    program receives what reaches its destination), 3 both. */
enum : int32_t {
    ZMIDI_CONNECT_OUTPUT = 1,
    ZMIDI_CONNECT_INPUT = 2,
    ZMIDI_CONNECT_BOTH = 3,
};

/** One port. A record from `ZMIDI_GetPortInfo` is one heap block holding its texts, freed with
    `ZMIDI_DestroyInfo`; a record the caller passes in is the caller's, with its own texts. */
struct ZMIDI_PORT_INFO {
    int32_t tag;            ///< ZMIDI_VERSION; anything else makes the record invalid
    int32_t kind;           ///< ZMIDI_KIND_...
    const wchar_t* portID;  ///< unique among the ports (compared exactly)
    const wchar_t* inName;  ///< the source's name; null without a source
    const wchar_t* outName; ///< the destination's name; null without a destination
    int32_t index;          ///< position in the port list
    int32_t uniqueID;       ///< serial number, from 1, never reused
};

/** One received message. */
struct _ZMIDI_MESSAGE {
    int32_t type;          ///< 1 short message, 2 long message
    int32_t flags;         ///< bit 0: the long message was cut to the buffer size
    uint32_t shortMessage; ///< type 1: status in the low byte, then the data bytes
    unsigned char* buffer; ///< the caller's buffer for long messages
    int32_t length;        ///< type 2: bytes copied into the buffer
    int32_t bufferSize;    ///< the buffer's size in bytes
};

/** A connection's handle; never null. */
using ZMIDI_HANDLE = void*;

int32_t ZMIDI_GetVersion();
/** Ports in the list, of every kind. */
int32_t ZMIDI_GetPortCount();
/** Nothing to install or remove: 0, 0 and 1. */
int32_t ZMIDI_InstallBusDriver();
int32_t ZMIDI_UninstallBusDriver();
int32_t ZMIDI_IsBusInstalled();
/** `Tr::ShortMidiMessageLength`: 0 to 3. */
int32_t ZMIDI_GetShortMessageLength(int32_t status);

/** A new record describing the port at the index, stored into `out`: 0; 1 for a null `out` or
    an index outside the list (`out` is then null). */
int32_t ZMIDI_GetPortInfo(int32_t index, ZMIDI_PORT_INFO** out);
/** Frees a record of `ZMIDI_GetPortInfo`: 0; 1 for null or a wrong tag (nothing freed). */
int32_t ZMIDI_DestroyInfo(ZMIDI_PORT_INFO* info);

/** Creates a port with the record's port ID, names and kind, and writes its index and unique
    ID into the record. 1 for a null record, a wrong tag or a null port ID; -10837 without a
    MIDI services client; 2 for a port ID in use; a services status when an endpoint cannot
    be made (nothing of the port is left then). */
int32_t ZMIDI_AddPort(ZMIDI_PORT_INFO* info);
/** Removes the port with the record's port ID and disposes its endpoints; receivers waiting
    on it wake with 5, and its connections answer 5 from then on. 1 for a bad record, 3 when
    there is no such port. */
int32_t ZMIDI_RemovePort(const ZMIDI_PORT_INFO* info);
/** Connects the program to the port with the record's port ID and flushes the endpoints'
    pending output. Type 1 needs a source, type 2 a destination (else 1); type 3 counts what
    the port has. 1 for a bad record or type, 3 when there is no such port. */
int32_t ZMIDI_Connect(const ZMIDI_PORT_INFO* info, int32_t type, ZMIDI_HANDLE* handle);
/** Ends the connection (the type argument is not needed: the handle knows its connection) and
    wakes the receivers waiting on it, which get 5. 5 for a handle that is not connected. */
int32_t ZMIDI_Disconnect(ZMIDI_HANDLE handle, int32_t type);

/** One short message out of the port's source: the status's length in bytes, all three for a
    status without a fixed length. 5 for a bad handle, 6 for a connection without output, else
    the services status. */
int32_t ZMIDI_SendShort(ZMIDI_HANDLE handle, uint32_t packed);
/** A stream of messages out of the port's source, in as many packet lists as it needs (a
    message longer than one list goes out in consecutive packets). 1 for null data or length 0,
    0 for a negative length, 5, 6, else the last services status. Allocates nothing. */
int32_t ZMIDI_SendLong(ZMIDI_HANDLE handle, const unsigned char* data, int32_t length);

/** The next received message, waiting for one. 1 for a null message or buffer or a buffer
    size of 0 or less; 5 for a bad handle, and when the connection ends or the port goes away
    while waiting; 7 for a connection without input. */
int32_t ZMIDI_Receive(ZMIDI_HANDLE handle, _ZMIDI_MESSAGE* message);
/** The same without waiting: 10 when nothing is queued. */
int32_t ZMIDI_Receive_NB(ZMIDI_HANDLE handle, _ZMIDI_MESSAGE* message);

/** Writes "ZMIDI(<code>): <text>\n" to standard output ("unknown error" for a code without a
    text); the number of characters written. */
int32_t ZMIDI_DebugOutWinMsg(int32_t code);

namespace zmidilib {

/** The text of a library status code, or null for a code without one. */
const char* errorDescription(int32_t code);

/** Takes every port away at once: their endpoints are disposed, their waiting receivers woken
    (5), every handle becomes invalid and the services client is given back. The shutdown
    registry runs it once the library has taken a client; the next port added starts afresh. */
void shutdownLibrary();

/** For tests: the next `times` calls of `ZMIDI_RemovePort` with a valid record fail with
    `code` without removing anything. */
void failNextRemoveForTesting(int32_t code, int times = 1);

}  // namespace zmidilib
