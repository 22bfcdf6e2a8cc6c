#pragma once

// What the programs that need a kernel sequencer share: the skip where there is none, a
// client of their own with one port, and the sequencer's tools for loading drivers.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace Tr {
namespace Test {

constexpr int kSeqWaitMs = 20000;  // ms; a machine under software emulation is slow
constexpr int kThroughClient = 14;
constexpr int kVirmidiDevices = 4;

using Address = std::pair<int, int>;  // client, port

/** True inside scripts/alsa-vm's machine, the only place where a test may load and unload
    kernel modules. */
inline bool InsideTestMachine()
{
    const char* v = std::getenv("ALSA_VM");
    return v != nullptr && std::string(v) == "1";
}

/** Runs a program found on PATH with its arguments, no shell; its exit status, or -1. */
inline int RunProgram(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

inline bool ModuleLoaded(const char* name)
{
    return access((std::string("/sys/module/") + name).c_str(), F_OK) == 0;
}

/** A client of the test's own with one port that can read, write and be subscribed both
    ways; every test is skipped where there is no /dev/snd/seq. */
class SeqTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/dev/snd/seq", F_OK) != 0) {
            GTEST_SKIP() << "skipped: /dev/snd/seq is missing, no kernel MIDI sequencer here; "
                            "\"make test-alsa-vm\" runs this program in a virtual machine";
        }
        ASSERT_EQ(snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK), 0);
        ASSERT_EQ(snd_seq_set_client_name(seq_, "seq smoke test"), 0);
        self_ = snd_seq_client_id(seq_);
        ASSERT_GE(self_, 0);
        port_ = snd_seq_create_simple_port(
            seq_, "smoke",
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE |
                SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_APPLICATION | SND_SEQ_PORT_TYPE_MIDI_GENERIC);
        ASSERT_GE(port_, 0);
    }

    void TearDown() override
    {
        if (seq_ != nullptr) {
            snd_seq_close(seq_);
        }
    }

    /** Every client but this one, by number, with its name. */
    std::map<int, std::string> Clients()
    {
        std::map<int, std::string> found;
        snd_seq_client_info_t* info = nullptr;
        snd_seq_client_info_alloca(&info);
        snd_seq_client_info_set_client(info, -1);
        while (snd_seq_query_next_client(seq_, info) >= 0) {
            int c = snd_seq_client_info_get_client(info);
            if (c != self_) {
                found[c] = snd_seq_client_info_get_name(info);
            }
        }
        return found;
    }

    /** A client's ports, by number, with their names. */
    std::map<int, std::string> Ports(int client)
    {
        std::map<int, std::string> found;
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        snd_seq_port_info_set_client(info, client);
        snd_seq_port_info_set_port(info, -1);
        while (snd_seq_query_next_port(seq_, info) >= 0) {
            found[snd_seq_port_info_get_port(info)] = snd_seq_port_info_get_name(info);
        }
        return found;
    }

    /** The next event, waiting up to ms milliseconds; false when none came. Only fixed-size
        events are read here, so the copy owns everything it carries. */
    bool Next(snd_seq_event_t* out, int ms)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            snd_seq_event_t* ev = nullptr;
            int r = snd_seq_event_input(seq_, &ev);
            if (r >= 0 && ev != nullptr) {
                *out = *ev;
                return true;
            }
            if (r != -EAGAIN) {
                ADD_FAILURE() << "snd_seq_event_input: " << snd_strerror(r);
                return false;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            std::vector<pollfd> fds(snd_seq_poll_descriptors_count(seq_, POLLIN));
            snd_seq_poll_descriptors(seq_, fds.data(), fds.size(), POLLIN);
            poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        }
    }

    snd_seq_t* seq_ = nullptr;
    int self_ = -1;
    int port_ = -1;
};

}  // namespace Test
}  // namespace Tr
