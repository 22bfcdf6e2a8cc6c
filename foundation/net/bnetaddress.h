#pragma once

#include "foundation/containers/blists.h"
#include "foundation/text/bstring.h"

namespace Tr {

/** One IPv4 or IPv6 socket address with a port and an optional host name.

    The socket address is kept in the system's layout (family, port in network order, then the
    address; IPv6 adds flow information and the scope) together with its length: length 0
    means the address holds nothing. An address is IPv4 with the IPv4 family and a length of at
    least 16, IPv6 with the IPv6 family and a length of at least 28, and valid when it is
    either. The host name is empty unless copied from another address or set by the local-host
    makers ("localhost"); resolving a text never changes it.

    Plain value type: any thread may use its own copies; one object must not be changed while
    another thread reads it. */
class BNetAddress {
public:
    /** The 16 bytes of an IPv6 address in network order. */
    struct RawIP6Data {
        unsigned char bytes[16];
    };

    /** 0.0.0.0, ::, and 255.255.255.255, each with port 0. Bound while the static initialisers
        run; code that itself runs from a static initialiser calls the functions below, which
        make the address on first use and never destroy it. */
    static const BNetAddress& ALL_INTERFACES_IP4;
    static const BNetAddress& ALL_INTERFACES_IP6;
    static const BNetAddress& ALL_BROADCAST_IP4;
    static const BNetAddress& allInterfacesIP4();
    static const BNetAddress& allInterfacesIP6();
    static const BNetAddress& allBroadcastIP4();

    /** IPv6 with those bytes and port (flow information and scope 0). */
    BNetAddress(const RawIP6Data& raw, unsigned short port);
    /** IPv4 from a host-order number (0x7F000001 is 127.0.0.1) and a port. */
    BNetAddress(unsigned int packedIP4, unsigned short port);
    /** A copy of the other address, its host name included. */
    BNetAddress(const BNetAddress& other);
    /** A copy with the port replaced (ignored when the other is not valid). */
    BNetAddress(const BNetAddress& other, unsigned short port);
    /** Resolves the text (`setHostOrAddress`); port 0. Not valid when it does not resolve. */
    BNetAddress(const BString& hostOrAddress);
    /** Resolves the text, then sets the port. */
    BNetAddress(const BString& hostOrAddress, unsigned short port);
    virtual ~BNetAddress();

    /** Copies as `setAddress`. */
    BNetAddress& operator=(const BNetAddress& other);

    int isIP4() const;
    int isIP6() const;
    int isValid() const;

    /** The port in host order; 0 for an address that is not valid. */
    unsigned short getPort() const;
    int hasPort() const { return getPort() != 0; }
    /** Ignored on an address that is not valid. */
    void setPort(unsigned short port);

    /** The IPv4 address as a host-order number; 0 for any address that is not IPv4. */
    unsigned int getIP4packed() const;

    /** Makes the address IPv4 (length 16) with that address and port; the host name stays. */
    void setPackedIP4(unsigned int packedIP4, unsigned short port);
    /** Makes the address IPv6 (length 28) with those bytes and port, flow information and scope
        0; the host name stays. */
    void setRawIP6(const RawIP6Data& raw, unsigned short port);
    /** Copies the other's host name and socket address. */
    void setAddress(const BNetAddress& other);
    /** Resolves a host name or a numeric IPv4 or IPv6 text through the system resolver; when
        it yields several addresses the last IPv4 or IPv6 one stands. When nothing usable comes
        back the address is left not valid (the family it had is kept). The host name stays. */
    void setHostOrAddress(const BString& hostOrAddress);

    /** Both IPv4 with equal stored bytes, or both IPv6 with equal stored bytes, ports
        included; false when this address is not valid. */
    bool equals(const BNetAddress& other) const;
    /** IPv4: both are IPv4 with the same four address bytes (ports not compared). IPv6: both
        are IPv6 and their whole socket addresses are equal, the port included. False when
        this address is not valid. */
    bool equalsAddress(const BNetAddress& other) const;

    /** The numeric text ("127.0.0.1", "::1"); empty for an address that is not valid. */
    BString getAddressString() const;
    /** The numeric text, then ":" and the port when the port is not 0 ("::1:9000", no
        brackets around IPv6). */
    BString getAddressAndPortString() const;
    /** The host name when there is one, else the numeric text. */
    BString getHostOrAddressString() const;
    /** The host name or numeric text, then ":" and the port when the port is not 0. */
    BString getHostOrAddressAndPortString() const;
    BString toString() const { return getHostOrAddressAndPortString(); }

    /** 127.0.0.1 with the port and the host name "localhost". */
    static BNetAddress getLocalHostIP4();
    static BNetAddress getLocalHostIP4(unsigned short port);
    /** ::1 with the port and the host name "localhost". */
    static BNetAddress getLocalHostIP6();
    static BNetAddress getLocalHostIP6(unsigned short port);

    /** Clears the list, then appends the system's interface addresses in its order (the list
        owns them): IPv4 ones when includeIP4, IPv6 ones when includeIP6, those of loopback
        interfaces only when includeLoopback. Nothing is added when the system's list cannot
        be read. */
    static void getLocalAddresses(BOwnedList<BNetAddress*>& list, int includeIP4, int includeIP6,
                                  int includeLoopback);
    static void getLocalAddresses(BOwnedList<BNetAddress*>& list);

    /** The stored socket address, for handing to the system (a `sockaddr`), and its length
        (0 when it holds nothing). */
    const void* getSocketAddress() const { return storage_; }
    int getSocketAddressLength() const { return length_; }
    /** The length to hand to the system with the address: 16 for IPv4, else 28. */
    int getSystemLength() const { return isIP4() ? 16 : 28; }

protected:
    /** Holds nothing: length 0, family 0, empty host name. */
    BNetAddress();
    /** Stores a socket address the system handed over; at most 28 bytes are taken. */
    void setSocketAddress(const void* address, int length);
    void setHostName(const BString& name) { hostName_ = name; }

private:
    static constexpr int kStorageSize = 50;

    int family() const;

    BString hostName_;
    alignas(8) unsigned char storage_[kStorageSize] = {};
    int length_ = 0;
};

/** The address with setters that return it; the setters keep the port where they say so. */
class BMutableNetAddress : public BNetAddress {
public:
    /** A copy of `ALL_INTERFACES_IP4` (0.0.0.0, port 0). */
    BMutableNetAddress();
    BMutableNetAddress(const RawIP6Data& raw, unsigned short port);
    BMutableNetAddress(unsigned int packedIP4, unsigned short port);
    BMutableNetAddress(const BNetAddress& other);
    BMutableNetAddress(const BMutableNetAddress& other);
    BMutableNetAddress(const BNetAddress& other, unsigned short port);
    BMutableNetAddress(const BString& hostOrAddress);
    BMutableNetAddress(const BString& hostOrAddress, unsigned short port);
    BMutableNetAddress& operator=(const BMutableNetAddress& other);
    BMutableNetAddress& operator=(const BNetAddress& other);

    using BNetAddress::setPackedIP4;
    using BNetAddress::setRawIP6;

    /** IPv6 with those bytes, keeping the current port. */
    BMutableNetAddress& setRawIP6(const RawIP6Data& raw);
    /** IPv4 from a host-order number, keeping the current port. */
    BMutableNetAddress& setPackedIP4(unsigned int packedIP4);
    BMutableNetAddress& setPort(unsigned short port);
    BMutableNetAddress& setHostOrAddress(const BString& hostOrAddress);
    BMutableNetAddress& setAddress(const BNetAddress& other);
};

/** An address made from a socket address that the system handed over (interface addresses,
    the sender of a datagram, a socket's own address). */
class BNetAddressImpl : public BNetAddress {
public:
    /** Takes at most 28 bytes of the system's socket address and its length. */
    BNetAddressImpl(const void* address, int length);
};

} // namespace Tr
