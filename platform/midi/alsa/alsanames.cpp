#include "platform/midi/alsa/alsanames.h"

namespace Tr {
namespace midisys {

namespace {

constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

uint32_t FnvAdd(uint32_t h, uint8_t byte)
{
    return (h ^ byte) * kFnvPrime;
}

// 0 and -1 mean "no ID" to the callers; the two hashes that give them move to a neighbour.
int32_t NeverNone(uint32_t h)
{
    if (h == 0u)
        h = 1u;
    else if (h == 0xFFFFFFFFu)
        h = 0xFFFFFFFEu;
    return static_cast<int32_t>(h);
}

}  // namespace

int32_t AlsaDeviceUniqueID(const std::string& key)
{
    uint32_t h = kFnvOffset;
    for (char c : key)
        h = FnvAdd(h, static_cast<uint8_t>(c));
    return NeverNone(h);
}

int32_t AlsaEntityUniqueID(int32_t deviceID, int cardClient, int port)
{
    // The numbers byte by byte, least significant first, so that the ID does not depend on
    // the machine's byte order. The client's number is left out: it changes from one plug-in
    // to the next, while its place among its card's clients does not.
    uint32_t h = kFnvOffset;
    const uint32_t parts[3] = {static_cast<uint32_t>(deviceID), static_cast<uint32_t>(cardClient),
                               static_cast<uint32_t>(port)};
    for (uint32_t v : parts)
        for (int shift = 0; shift < 32; shift += 8)
            h = FnvAdd(h, static_cast<uint8_t>(v >> shift));
    return NeverNone(h);
}

std::string AlsaModelName(AlsaOwner owner, const std::string& cardName,
                          const std::string& clientName)
{
    switch (owner) {
    case AlsaOwner::Kernel:
        return cardName.empty() ? clientName : cardName;
    case AlsaOwner::Application:
        return clientName;
    case AlsaOwner::Own:
        break;
    }
    return std::string();
}

std::string AlsaSeqName(const std::string& name)
{
    if (name.size() <= kAlsaNameMax)
        return name;
    std::size_t cut = kAlsaNameMax;
    // Back off over the continuation bytes (10xxxxxx) of the character the cut falls into.
    while (cut > 0 && (static_cast<uint8_t>(name[cut]) & 0xC0u) == 0x80u)
        --cut;
    return name.substr(0, cut);
}

}  // namespace midisys
}  // namespace Tr
