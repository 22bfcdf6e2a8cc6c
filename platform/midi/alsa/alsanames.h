#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How the sequencer's clients and ports are named and identified as MIDI devices, entities and
// endpoints. The sequencer keeps no persistent identity of its own: client numbers change from
// one plug-in to the next, so the unique IDs are made from names, which stay the same.

namespace Tr {
namespace midisys {

/** The most bytes of a client or port name the sequencer keeps. */
constexpr std::size_t kAlsaNameMax = 63;

/** The unique ID of a device: the 32-bit FNV-1a hash of its card's ID, or of the client's name
    for a kernel client without a card. Never 0 or -1, which callers read as "no ID". */
int32_t AlsaDeviceUniqueID(const std::string& key);

/** The unique ID of a device's entity (one port of a kernel client): the device's ID, the
    client's place among the clients of its card (0 for the first; a card such as snd-virmidi's
    has one client per MIDI device, each with a port 0) and the port number hashed together.
    Never 0 or -1. */
int32_t AlsaEntityUniqueID(int32_t deviceID, int cardClient, int port);

/** Who owns a sequencer client, as far as its endpoints' properties go. */
enum class AlsaOwner {
    Kernel,       // a driver: a card's or a kernel module's ports (hardware to the program)
    Application,  // another program
    Own,          // this program's own virtual endpoints
};

/** The Model property of an endpoint: the card's name for a driver (its client's name when it
    has no card), the client's name for another program, and empty for this program's own
    endpoints, whose names must stay exactly as given so that the program can recognise and
    hide them. */
std::string AlsaModelName(AlsaOwner owner, const std::string& cardName,
                          const std::string& clientName);

/** The name as the sequencer can keep it: at most kAlsaNameMax bytes, cut before a UTF-8
    character that would not fit whole (the sequencer itself cuts bytes blindly). */
std::string AlsaSeqName(const std::string& name);

}  // namespace midisys
}  // namespace Tr
