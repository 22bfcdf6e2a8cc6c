#include "platform/midi/alsa/alsaeventcoder.h"
#include "platform/midi/alsa/alsamidiservices.h"
#include "tests/support/midiservicescontract.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The layer's contract on the kernel's sequencer. The rest of the computer is a sequencer
// client of the test's own with its ports. The sequencer keeps the real clock and cannot be
// told to fail, so the suite waits for future stamps and leaves failure injection out.

namespace Tr {
namespace midisys {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kPeerClient = "contract peer";
constexpr int kListedWaitMs = 20000;  // a machine under software emulation is slow

std::string stringProperty(MidiServices& s, ObjectRef object, Property p)
{
    cf::StringRef str = nullptr;
    if (s.ObjectGetStringProperty(object, p, &str) != kNoErr)
        return std::string();
    char buf[512];
    const bool ok = cf::StringGetCString(str, buf, sizeof buf, cf::Encoding::UTF8);
    cf::Release(str);
    return ok ? buf : std::string();
}

class AlsaPeer : public Test::MidiServicesPeer {
public:
    bool open()
    {
        if (!services_.available())
            return false;
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, kPeerClient);
        return true;
    }
    ~AlsaPeer() override
    {
        if (seq_ != nullptr)
            snd_seq_close(seq_);
    }

    MidiServices& services() override { return services_; }

    EndpointRef addSource(const std::string& name) override
    {
        return add(name, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ, true);
    }
    EndpointRef addDestination(const std::string& name) override
    {
        return add(name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE, false);
    }

    bool removeEndpoint(EndpointRef endpoint) override
    {
        auto it = ports_.find(endpoint);
        if (it == ports_.end() || snd_seq_delete_port(seq_, it->second.port) < 0)
            return false;
        const bool source = it->second.source;
        ports_.erase(it);
        return waitUntil([&] { return !listed(endpoint, source); });
    }

    bool sendFrom(EndpointRef source, const Bytes& bytes) override
    {
        auto it = ports_.find(source);
        if (it == ports_.end())
            return false;
        struct Context {
            snd_seq_t* seq;
            int port;
        } c{seq_, it->second.port};
        AlsaEventEncoder encoder;
        return encoder.encode(
            bytes.data(), bytes.size(),
            [](void* context, snd_seq_event* ev) {
                auto* c = static_cast<Context*>(context);
                snd_seq_ev_set_source(ev, static_cast<unsigned char>(c->port));
                snd_seq_ev_set_subs(ev);
                snd_seq_ev_set_direct(ev);
                return snd_seq_event_output_direct(c->seq, ev) >= 0;
            },
            &c);
    }

    std::vector<Bytes> waitCaptured(EndpointRef destination, std::size_t count, int timeoutMs) override
    {
        auto it = ports_.find(destination);
        if (it == ports_.end())
            return {};
        const int port = it->second.port;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (captured_[port].size() < count) {
            snd_seq_event_t* ev = nullptr;
            const int r = snd_seq_event_input(seq_, &ev);
            if (r >= 0 && ev != nullptr) {
                uint8_t buf[512];
                const std::size_t n = decoder_.decode(ev, buf, sizeof buf);
                if (n > 0 && n <= sizeof buf)
                    captured_[ev->dest.port].push_back(Bytes(buf, buf + n));
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            std::vector<pollfd> fds(static_cast<std::size_t>(snd_seq_poll_descriptors_count(seq_, POLLIN)));
            snd_seq_poll_descriptors(seq_, fds.data(), fds.size(), POLLIN);
            poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        }
        return captured_[port];
    }

private:
    struct PeerPort {
        int port;
        bool source;
    };

    EndpointRef add(const std::string& name, unsigned int caps, bool source)
    {
        const int port = snd_seq_create_simple_port(
            seq_, name.c_str(), caps, SND_SEQ_PORT_TYPE_APPLICATION | SND_SEQ_PORT_TYPE_MIDI_GENERIC);
        if (port < 0)
            return 0;
        EndpointRef found = 0;
        waitUntil([&] {
            found = find(name, source);
            return found != 0;
        });
        if (found != 0)
            ports_[found] = PeerPort{port, source};
        return found;
    }

    // The listed endpoint of this peer with the name.
    EndpointRef find(const std::string& name, bool source)
    {
        MidiServices& s = services_;
        const std::size_t n = source ? s.GetNumberOfSources() : s.GetNumberOfDestinations();
        for (std::size_t i = 0; i < n; ++i) {
            const EndpointRef ep = source ? s.GetSource(i) : s.GetDestination(i);
            if (ep != 0 && ports_.count(ep) == 0 && stringProperty(s, ep, Property::Name) == name &&
                stringProperty(s, ep, Property::Model) == kPeerClient)
                return ep;
        }
        return 0;
    }

    bool listed(EndpointRef ep, bool source)
    {
        MidiServices& s = services_;
        const std::size_t n = source ? s.GetNumberOfSources() : s.GetNumberOfDestinations();
        for (std::size_t i = 0; i < n; ++i)
            if ((source ? s.GetSource(i) : s.GetDestination(i)) == ep)
                return true;
        return false;
    }

    template <class F>
    bool waitUntil(F done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kListedWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            usleep(1000);  // the sequencer tells the other client at once; this is a poll of it
        }
        return true;
    }

    AlsaMidiServices services_;
    snd_seq_t* seq_ = nullptr;
    AlsaEventDecoder decoder_;
    std::map<EndpointRef, PeerPort> ports_;
    std::map<int, std::vector<Bytes>> captured_;
};

std::unique_ptr<Test::MidiServicesPeer> makeAlsaPeer(std::string& skipReason)
{
    if (access("/dev/snd/seq", F_OK) != 0) {
        skipReason = "skipped: /dev/snd/seq is missing, no kernel MIDI sequencer here; "
                     "\"make test-alsa-vm\" runs this program in a virtual machine";
        return nullptr;
    }
    auto peer = std::make_unique<AlsaPeer>();
    if (!peer->open()) {
        skipReason = "the sequencer could not be opened";
        return nullptr;
    }
    return peer;
}

using Test::MidiServicesContract;

INSTANTIATE_TEST_SUITE_P(Alsa, MidiServicesContract,
                         ::testing::Values(Test::MidiServicesContractParam{"Alsa", &makeAlsaPeer}),
                         Test::MidiServicesContractName());

}  // namespace
}  // namespace midisys
}  // namespace Tr
