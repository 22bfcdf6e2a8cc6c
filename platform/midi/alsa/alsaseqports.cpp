#include "platform/midi/alsa/alsaseqports.h"

#include <alsa/asoundlib.h>

#include <map>

namespace Tr {
namespace midisys {

namespace {

struct Card {
    std::string id;
    std::string name;
};

// A driver's card as its control device describes it; empty when it cannot be opened.
Card CardOf(int card)
{
    Card c;
    if (card < 0)
        return c;
    snd_ctl_t* ctl = nullptr;
    const std::string device = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, device.c_str(), 0) < 0)
        return c;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) >= 0) {
        c.id = snd_ctl_card_info_get_id(info);
        c.name = snd_ctl_card_info_get_name(info);
    }
    snd_ctl_close(ctl);
    return c;
}

bool Has(unsigned int caps, unsigned int wanted)
{
    return (caps & wanted) == wanted;
}

}  // namespace

int32_t AlsaPortInfo::deviceUniqueID() const
{
    return AlsaDeviceUniqueID(cardID.empty() ? clientName : cardID);
}

int32_t AlsaPortInfo::entityUniqueID() const
{
    return AlsaEntityUniqueID(deviceUniqueID(), cardClient, port);
}

std::vector<AlsaPortInfo> AlsaListPorts(_snd_seq* seq)
{
    std::vector<AlsaPortInfo> ports;
    if (seq == nullptr)
        return ports;
    std::map<int, Card> cards;  // several clients of one card open its control device once
    std::map<int, int> clientsOfCard;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_t* port = nullptr;
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int c = snd_seq_client_info_get_client(client);
        if (c == SND_SEQ_CLIENT_SYSTEM)
            continue;
        const bool kernel = snd_seq_client_info_get_type(client) == SND_SEQ_KERNEL_CLIENT;
        Card card;
        int cardClient = 0;
        if (kernel) {
            const int number = snd_seq_client_info_get_card(client);
            if (number >= 0) {
                auto found = cards.find(number);
                if (found == cards.end())
                    found = cards.emplace(number, CardOf(number)).first;
                card = found->second;
                cardClient = clientsOfCard[number]++;
            }
        }
        snd_seq_port_info_set_client(port, c);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned int caps = snd_seq_port_info_get_capability(port);
            if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
                continue;
            AlsaPortInfo info;
            info.isSource = Has(caps, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
            info.isDestination = Has(caps, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
            if (!info.isSource && !info.isDestination)
                continue;
            info.client = c;
            info.port = snd_seq_port_info_get_port(port);
            info.owner = kernel ? AlsaOwner::Kernel : AlsaOwner::Application;
            info.portName = snd_seq_port_info_get_name(port);
            info.clientName = snd_seq_client_info_get_name(client);
            info.cardID = card.id;
            info.cardName = card.name;
            info.cardClient = cardClient;
            ports.push_back(std::move(info));
        }
    }
    return ports;
}

}  // namespace midisys
}  // namespace Tr
