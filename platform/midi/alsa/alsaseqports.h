#pragma once

#include "platform/midi/alsa/alsanames.h"

#include <cstdint>
#include <string>
#include <vector>

// The tag of libasound's sequencer handle (snd_seq_t); its header stays inside .cpp files.
struct _snd_seq;

namespace Tr {
namespace midisys {

/** One sequencer port as the MIDI services layer sees it: a source, a destination or both. */
struct AlsaPortInfo {
    int client = -1;
    int port = -1;
    bool isSource = false;       // others may read from it and subscribe to it
    bool isDestination = false;  // others may write to it and subscribe it
    AlsaOwner owner = AlsaOwner::Application;  // Kernel or Application; the caller knows its own
    std::string portName;
    std::string clientName;
    std::string cardID;    // a driver's card, when it has one: its short ID ("VirMIDI")...
    std::string cardName;  // ...and its name ("Virtual MIDI Card 1")
    int cardClient = 0;    // the client's place among its card's clients, 0 for the first

    /** The device's unique ID: from the card's ID, else from the client's name, so that it
        stays the same when the device is plugged in again under another client number. */
    int32_t deviceUniqueID() const;
    /** The entity's unique ID (a driver's port); for other programs' ports the same rule. Two
        ports of one device never share it: a card with one client per MIDI device gives each
        client's port 0 an ID of its own. */
    int32_t entityUniqueID() const;
};

/** The ports of every client that other programs can use, ordered by client and port: every
    port that can be read and subscribed to, or written and subscribed, except those of the
    System client (timer and announcements) and those not meant for others (no export).
    Empty for a null handle. Any thread, as long as the handle is not used by another thread
    at the same time. */
std::vector<AlsaPortInfo> AlsaListPorts(_snd_seq* seq);

}  // namespace midisys
}  // namespace Tr
