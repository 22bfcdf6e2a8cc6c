#pragma once

#include "platform/midi/midiservices.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The contract of the MIDI services layer as one test suite that every implementation runs.
//
// An implementation's test file provides a factory for a `MidiServicesPeer` (the
// implementation under test plus a way to play the rest of the computer: another application
// with its own endpoints) and instantiates the suite with it:
//
//   INSTANTIATE_TEST_SUITE_P(InProcess, MidiServicesContract,
//                            ::testing::Values(Tr::Test::MidiServicesContractParam{
//                                "InProcess", &makeInProcessPeer}),
//                            Tr::Test::MidiServicesContractName());
//
// A factory that cannot run here (no sequencer on this machine) returns null with a reason,
// and every test of the suite is skipped with that reason printed.
//
// The suite runs on the main thread (notifications arrive through the main loop).

namespace Tr {
namespace Test {

/** The implementation under test and the rest of the computer around it. Owned by the test
    fixture, used from the test's thread only. */
class MidiServicesPeer {
public:
    virtual ~MidiServicesPeer() = default;

    virtual midisys::MidiServices& services() = 0;

    /** A source or destination of another application, listed by the implementation once the
        call returns; 0 on failure. What reaches a peer destination is kept for `waitCaptured`. */
    virtual midisys::EndpointRef addSource(const std::string& name) = 0;
    virtual midisys::EndpointRef addDestination(const std::string& name) = 0;
    /** The other application removes the endpoint (as an unplug does) and the call returns
        once the implementation no longer lists it; false on failure. */
    virtual bool removeEndpoint(midisys::EndpointRef endpoint) = 0;
    /** The peer source produces the bytes (one whole message) as one packet. */
    virtual bool sendFrom(midisys::EndpointRef source, const std::vector<uint8_t>& bytes) = 0;
    /** The packets that reached the peer destination, oldest first, once there are at least
        `count` of them or `timeoutMs` have passed. */
    virtual std::vector<std::vector<uint8_t>> waitCaptured(midisys::EndpointRef destination,
                                                           std::size_t count, int timeoutMs) = 0;

    /** A clock that stands still unless moved: false for an implementation on the real clock
        (the suite then waits for stamps in the future instead). */
    virtual bool hasFakeClock() { return false; }
    virtual void advanceClock(uint64_t nanos) {}

    /** Makes the next ClientCreate fail with `status`; false when the implementation cannot
        inject failures (those tests are skipped). */
    virtual bool failNextClientCreate(midisys::Status status) { return false; }
};

using MidiServicesPeerFactory = std::unique_ptr<MidiServicesPeer> (*)(std::string& skipReason);

struct MidiServicesContractParam {
    const char* name;
    MidiServicesPeerFactory make;
};

inline void PrintTo(const MidiServicesContractParam& param, std::ostream* os)
{
    *os << param.name;
}

/** Names the instantiations after the implementation. */
struct MidiServicesContractName {
    std::string operator()(const ::testing::TestParamInfo<MidiServicesContractParam>& info) const
    {
        return info.param.name;
    }
};

class MidiServicesContract : public ::testing::TestWithParam<MidiServicesContractParam> {
protected:
    void SetUp() override;
    void TearDown() override;

    midisys::MidiServices& services() { return peer_->services(); }
    MidiServicesPeer& peer() { return *peer_; }

    /** A client of the test without notifications, disposed at the end of the test. */
    midisys::ClientRef client();

    /** Keeps an object that callbacks use alive until the implementation is gone, so that no
        late callback reaches a destroyed one. */
    template <class T>
    T& keepAlive(std::shared_ptr<T> object)
    {
        keepAlive_.push_back(object);
        return *object;
    }

    std::unique_ptr<MidiServicesPeer> peer_;

private:
    midisys::ClientRef client_ = 0;
    std::vector<std::shared_ptr<void>> keepAlive_;  // released after peer_
};

}  // namespace Test
}  // namespace Tr
