#pragma once

#include "foundation/net/bnetaddress.h"
#include "foundation/text/bstring.h"

#include <atomic>
#include <memory>

namespace Tr {

/** A UDP socket with a receive thread that hands every datagram, every receive time-out and
    the closing of the socket to a listener.

    The descriptor is made on first need (an option setter or getter, or `bind`) for the family
    of the local address (0.0.0.0 port 0 until set). `bind` starts the receive thread, which
    calls `onDataReceived` for every datagram of at least one byte and `onSocketIdle` each time
    a receive waits longer than the idle interval (500 ms after `bind`). `close` ends the
    thread and tells the listener. Datagrams are accepted from any sender: a user checks the
    sender itself and binds to loopback where it can.

    Result codes of `bind`, `send` and the membership calls: 0 done, 1 the system call failed,
    2 no descriptor could be made, 3 already bound, 4 not bound, 5 the address family does not
    fit (invalid local address; group and bound address not of one family), 6 the membership
    option was refused. Errors are also reported through `EH_out` where stated; nothing throws.

    Threads: one thread at a time configures, binds, sends through or closes a socket (the
    listener's callbacks included: `close` may be called from them). The listener may be set
    at any time. The creator owns the socket and deletes it from any thread, also from inside
    the listener's callbacks (the receive thread then frees its own part once the callback
    returns); the listener is not owned and must outlive the socket's last `close`. */
class BSocketUDP {
public:
    /** Told of the socket's events; not owned by the socket. */
    class Listener {
    public:
        virtual ~Listener() = default;
        /** At the end of every `close`, on the closing thread. */
        virtual void onSocketClosed(BSocketUDP* socket) = 0;
        /** One datagram; the bytes are valid during the call only. On the receive thread. */
        virtual void onDataReceived(BSocketUDP* socket, const unsigned char* data, int length,
                                    const BNetAddress& sender) = 0;
        /** A receive waited the idle interval without a datagram. On the receive thread. */
        virtual void onSocketIdle(BSocketUDP* socket) = 0;
    };

    /** The receive thread and the descriptor (a `BThread`). */
    class Impl;

    /** Local address 0.0.0.0 port 0, no listener, no descriptor. */
    explicit BSocketUDP(const BString& name);
    BSocketUDP(const BSocketUDP&) = delete;
    BSocketUDP& operator=(const BSocketUDP&) = delete;
    /** Closes with a forced end (the listener is told), then frees the thread object; from
        inside a callback the receive thread frees it when the callback returns. */
    virtual ~BSocketUDP();

    BSocketUDP& setListener(Listener* listener);
    Listener* getListener() const { return listener_.load(); }
    void setName(const BString& name) { name_ = name; }
    BString getName() const { return name_; }

    /** Stores the address to bind to. On a socket that is not bound, a change between IPv4
        and IPv6 first closes it (the listener is told) so that a descriptor of the old family
        goes; on a bound socket the address takes effect at the next bind after a close. */
    BSocketUDP& setLocalAddress(const BNetAddress& address);
    const BMutableNetAddress& getLocalAddress() const { return localAddress_; }

    /** Binds the descriptor to the local address and, unless noThread, starts the receive
        thread; sets the idle interval to 500 ms and lingering on close to on. 3 when already
        bound, 2 when no descriptor can be made, 5 for an invalid local address, 1 when the
        system refuses the bind ("Cannot bind to socket: errno=%d"), else 0. */
    int bind(int noThread = 0);
    /** A descriptor exists and the last bind succeeded (and no close came since). */
    int isBound() const;

    /** Bound: the address the system bound to (the chosen port is learnt on the first call
        after a bind). Not bound: the all-interfaces address of the local address's family. */
    const BMutableNetAddress& getBoundAddress();

    /** One datagram of the bytes to the address: 4 when not bound, 1 when the system refused
        it (or the address is not valid), 0 when it was handed over. Never raises a signal. */
    int send(const BNetAddress& to, const unsigned char* data, int length);

    /** Membership of a multicast group on the bound socket, on the bound interface: 4 when
        not bound, 5 when the group and the bound address are not of one family, 6 when the
        system refuses, else 0. */
    int joinMulticastGroup(const BNetAddress& group);
    int leaveMulticastGroup(const BNetAddress& group);

    /** Closes the descriptor and ends the receive thread: from another thread it returns once
        the thread has left its loop (bounded by a generous time-out); from the listener's
        callbacks it returns at once and the loop ends when the callback returns. forceEnd
        cancels a thread that is still running afterwards. Always tells the listener, also
        for a socket that was never bound. */
    void close(int forceEnd = 0);

    /** Of the bound address when bound, else of the local address. */
    int isIP4();
    int isIP6();

    /** Options. Each but the idle pair makes the descriptor when there is none; the setters
        report nothing and the getters give the stated value when the option cannot be read. */
    BSocketUDP& setBroadcast(int on);
    int getBroadcast(); // 0 on failure
    /** Port reuse (SO_REUSEPORT): on Linux every sharing socket sets it, and datagrams to the
        port are spread over the sockets rather than copied to each. */
    BSocketUDP& setReuseAddress(int on);
    int getReuseAddress(); // 0 on failure
    BSocketUDP& setSendBufferSize(int bytes);
    int getSendBufferSize(); // 0 on failure
    BSocketUDP& setReceiveBufferSize(int bytes);
    int getReceiveBufferSize(); // 0 on failure
    BSocketUDP& setTrafficClass(unsigned char value);
    unsigned char getTrafficClass(); // 0 on failure
    BSocketUDP& setMulticastTimeToLive(unsigned char value);
    unsigned char getMulticastTimeToLive(); // 0 on failure
    BSocketUDP& disableMulticastLoopbackMode(int disable);
    int isMulticastLoopbackModeDisabled(); // 1 on failure
    /** The receive time-out, in milliseconds, of the current descriptor; nothing happens (and
        the getter gives 0) without one. `bind` sets 500, so set it after `bind`. */
    BSocketUDP& setMinimumIdleInterval(int ms);
    int getMinimumIdleInterval();

private:
    /** The descriptor, made when there is none; -1 when it cannot be made (reported). */
    int descriptor();
    int membership(const BNetAddress& group, int join);
    /** `getBoundAddress` with the address lock held by the caller. */
    const BMutableNetAddress& fillBoundAddress();
    /** A copy of `getBoundAddress`, taken under the address lock. */
    BMutableNetAddress boundAddressCopy();
    int setIntOption(int level, int name, int value);
    /** The option's value, or fallback when it cannot be read. */
    int getIntOption(int level, int name, int fallback);
    /** The option at the IP level for an IPv4 socket, else at the IPv6 level. */
    int setFamilyOption(int ip4Name, int ip6Name, int value);
    int getFamilyOption(int ip4Name, int ip6Name, int fallback);

    BMutableNetAddress localAddress_;
    std::atomic<Listener*> listener_{nullptr}; // read by the receive thread
    std::unique_ptr<Impl> impl_;
    BString name_;
};

} // namespace Tr
