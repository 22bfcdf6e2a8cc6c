#include "foundation/net/bnetaddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace Tr {

namespace {

constexpr int kIP4Length = static_cast<int>(sizeof(sockaddr_in));
constexpr int kIP6Length = static_cast<int>(sizeof(sockaddr_in6));
static_assert(kIP4Length == 16 && kIP6Length == 28, "socket address sizes");
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port),
              "the port lies at the same place in both families");

// The system's socket address has no length field of its own, so the length travels beside
// it; nothing longer than an IPv6 address is ever kept.
constexpr int kMaxTaken = kIP6Length;

} // namespace

// Made on first use and never destroyed: sockets and addresses built by static initialisers
// (or torn down by static destructors) of any unit copy them.
const BNetAddress& BNetAddress::allInterfacesIP4()
{
    static const BNetAddress* const address = new BNetAddress(0u, 0);
    return *address;
}

const BNetAddress& BNetAddress::allInterfacesIP6()
{
    static const BNetAddress* const address = new BNetAddress(RawIP6Data{}, 0);
    return *address;
}

const BNetAddress& BNetAddress::allBroadcastIP4()
{
    static const BNetAddress* const address = new BNetAddress(0xFFFFFFFFu, 0);
    return *address;
}

const BNetAddress& BNetAddress::ALL_INTERFACES_IP4 = BNetAddress::allInterfacesIP4();
const BNetAddress& BNetAddress::ALL_INTERFACES_IP6 = BNetAddress::allInterfacesIP6();
const BNetAddress& BNetAddress::ALL_BROADCAST_IP4 = BNetAddress::allBroadcastIP4();

BNetAddress::BNetAddress() = default;

BNetAddress::BNetAddress(const RawIP6Data& raw, unsigned short port)
{
    setRawIP6(raw, port);
}

BNetAddress::BNetAddress(unsigned int packedIP4, unsigned short port)
{
    setPackedIP4(packedIP4, port);
}

BNetAddress::BNetAddress(const BNetAddress& other)
{
    setAddress(other);
}

BNetAddress::BNetAddress(const BNetAddress& other, unsigned short port)
{
    setAddress(other);
    setPort(port);
}

BNetAddress::BNetAddress(const BString& hostOrAddress)
{
    setHostOrAddress(hostOrAddress);
    setPort(0);
}

BNetAddress::BNetAddress(const BString& hostOrAddress, unsigned short port)
{
    setHostOrAddress(hostOrAddress);
    setPort(port);
}

BNetAddress::~BNetAddress() = default;

BNetAddress& BNetAddress::operator=(const BNetAddress& other)
{
    setAddress(other);
    return *this;
}

int BNetAddress::family() const
{
    sa_family_t f = 0;
    std::memcpy(&f, storage_ + offsetof(sockaddr, sa_family), sizeof f);
    return f;
}

int BNetAddress::isIP4() const
{
    return family() == AF_INET && length_ >= kIP4Length ? 1 : 0;
}

int BNetAddress::isIP6() const
{
    return family() == AF_INET6 && length_ >= kIP6Length ? 1 : 0;
}

int BNetAddress::isValid() const
{
    return isIP4() || isIP6() ? 1 : 0;
}

unsigned short BNetAddress::getPort() const
{
    if (!isValid())
        return 0;
    in_port_t p = 0;
    std::memcpy(&p, storage_ + offsetof(sockaddr_in, sin_port), sizeof p);
    return ntohs(p);
}

void BNetAddress::setPort(unsigned short port)
{
    if (!isValid())
        return;
    const in_port_t p = htons(port);
    std::memcpy(storage_ + offsetof(sockaddr_in, sin_port), &p, sizeof p);
}

unsigned int BNetAddress::getIP4packed() const
{
    if (!isIP4())
        return 0;
    sockaddr_in a;
    std::memcpy(&a, storage_, sizeof a);
    return ntohl(a.sin_addr.s_addr);
}

void BNetAddress::setPackedIP4(unsigned int packedIP4, unsigned short port)
{
    sockaddr_in a;
    std::memset(&a, 0, sizeof a); // sin_zero too: equals compares all 16 bytes
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(packedIP4);
    std::memcpy(storage_, &a, sizeof a);
    length_ = kIP4Length;
}

void BNetAddress::setRawIP6(const RawIP6Data& raw, unsigned short port)
{
    sockaddr_in6 a;
    std::memset(&a, 0, sizeof a);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    std::memcpy(&a.sin6_addr, raw.bytes, sizeof raw.bytes);
    std::memcpy(storage_, &a, sizeof a);
    length_ = kIP6Length;
}

void BNetAddress::setAddress(const BNetAddress& other)
{
    if (&other == this)
        return;
    hostName_ = other.hostName_;
    const int n = other.isIP4() ? kIP4Length : other.isIP6() ? kIP6Length : kStorageSize;
    std::memcpy(storage_, other.storage_, n);
    length_ = other.length_;
}

void BNetAddress::setSocketAddress(const void* address, int length)
{
    const int n = address ? std::min(std::max(length, 0), kMaxTaken) : 0;
    std::memset(storage_, 0, sizeof storage_);
    if (n > 0)
        std::memcpy(storage_, address, n);
    length_ = n;
}

void BNetAddress::setHostOrAddress(const BString& hostOrAddress)
{
    // Holds nothing until a usable answer arrives; the family stays, so a socket made from
    // an address that failed to resolve still gets a descriptor of that family.
    length_ = 0;

    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* results = nullptr;
    if (getaddrinfo(hostOrAddress.c_str(), "0", &hints, &results) != 0)
        return;
    for (const addrinfo* r = results; r; r = r->ai_next) {
        if (!r->ai_addr || (r->ai_family != AF_INET && r->ai_family != AF_INET6))
            continue;
        setSocketAddress(r->ai_addr, static_cast<int>(r->ai_addrlen));
    }
    freeaddrinfo(results);
}

bool BNetAddress::equals(const BNetAddress& other) const
{
    if (isIP4() && other.isIP4())
        return std::memcmp(storage_, other.storage_, kIP4Length) == 0;
    if (isIP6() && other.isIP6())
        return std::memcmp(storage_, other.storage_, kIP6Length) == 0;
    return false;
}

bool BNetAddress::equalsAddress(const BNetAddress& other) const
{
    // An IPv4 address is never equal to an IPv6 or empty one: at the IPv4 address's place
    // those hold flow information or stale bytes.
    if (isIP4()) {
        if (!other.isIP4())
            return false;
        const int at = offsetof(sockaddr_in, sin_addr);
        return std::memcmp(storage_ + at, other.storage_ + at, sizeof(in_addr)) == 0;
    }
    if (isIP6())
        return other.isIP6() && std::memcmp(storage_, other.storage_, kIP6Length) == 0;
    return false;
}

BString BNetAddress::getAddressString() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (isIP4()) {
        sockaddr_in a;
        std::memcpy(&a, storage_, sizeof a);
        if (inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
            return BString(text);
    } else if (isIP6()) {
        sockaddr_in6 a;
        std::memcpy(&a, storage_, sizeof a);
        if (inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text))
            return BString(text);
    }
    return BString();
}

namespace {

BString withPort(BString text, unsigned short port)
{
    if (port != 0)
        text += BString::format(":%u", static_cast<unsigned>(port));
    return text;
}

} // namespace

BString BNetAddress::getAddressAndPortString() const
{
    return withPort(getAddressString(), getPort());
}

BString BNetAddress::getHostOrAddressString() const
{
    return hostName_.isEmpty() ? getAddressString() : hostName_;
}

BString BNetAddress::getHostOrAddressAndPortString() const
{
    return withPort(getHostOrAddressString(), getPort());
}

BNetAddress BNetAddress::getLocalHostIP4()
{
    return getLocalHostIP4(0);
}

BNetAddress BNetAddress::getLocalHostIP4(unsigned short port)
{
    BNetAddress a(INADDR_LOOPBACK, port);
    a.hostName_ = BString("localhost");
    return a;
}

BNetAddress BNetAddress::getLocalHostIP6()
{
    return getLocalHostIP6(0);
}

BNetAddress BNetAddress::getLocalHostIP6(unsigned short port)
{
    sockaddr_in6 a;
    std::memset(&a, 0, sizeof a);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    BNetAddressImpl result(&a, sizeof a);
    result.setHostName(BString("localhost"));
    return result;
}

void BNetAddress::getLocalAddresses(BOwnedList<BNetAddress*>& list, int includeIP4, int includeIP6,
                                    int includeLoopback)
{
    list.clear();
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return;
    for (const ifaddrs* i = all; i; i = i->ifa_next) {
        // Entries without an address exist (interfaces that are down, tunnels).
        if (!i->ifa_addr)
            continue;
        const int f = i->ifa_addr->sa_family;
        const int length = f == AF_INET ? kIP4Length : f == AF_INET6 ? kIP6Length : 0;
        if (length == 0)
            continue;
        BNetAddressImpl* a = new BNetAddressImpl(i->ifa_addr, length);
        const bool keep = a->isValid() && (!a->isIP4() || includeIP4) && (!a->isIP6() || includeIP6) &&
                          (includeLoopback || !(i->ifa_flags & IFF_LOOPBACK));
        if (keep)
            list.add(a);
        else
            delete a;
    }
    freeifaddrs(all);
}

void BNetAddress::getLocalAddresses(BOwnedList<BNetAddress*>& list)
{
    getLocalAddresses(list, 1, 1, 1);
}

// --- BMutableNetAddress -------------------------------------------------------------------

BMutableNetAddress::BMutableNetAddress() : BNetAddress(allInterfacesIP4()) {}
BMutableNetAddress::BMutableNetAddress(const RawIP6Data& raw, unsigned short port) : BNetAddress(raw, port) {}
BMutableNetAddress::BMutableNetAddress(unsigned int packedIP4, unsigned short port)
    : BNetAddress(packedIP4, port)
{
}
BMutableNetAddress::BMutableNetAddress(const BNetAddress& other) : BNetAddress(other) {}
BMutableNetAddress::BMutableNetAddress(const BMutableNetAddress& other) : BNetAddress(other) {}
BMutableNetAddress::BMutableNetAddress(const BNetAddress& other, unsigned short port)
    : BNetAddress(other, port)
{
}
BMutableNetAddress::BMutableNetAddress(const BString& hostOrAddress) : BNetAddress(hostOrAddress) {}
BMutableNetAddress::BMutableNetAddress(const BString& hostOrAddress, unsigned short port)
    : BNetAddress(hostOrAddress, port)
{
}

BMutableNetAddress& BMutableNetAddress::operator=(const BMutableNetAddress& other)
{
    BNetAddress::setAddress(other);
    return *this;
}

BMutableNetAddress& BMutableNetAddress::operator=(const BNetAddress& other)
{
    BNetAddress::setAddress(other);
    return *this;
}

BMutableNetAddress& BMutableNetAddress::setRawIP6(const RawIP6Data& raw)
{
    BNetAddress::setRawIP6(raw, getPort());
    return *this;
}

BMutableNetAddress& BMutableNetAddress::setPackedIP4(unsigned int packedIP4)
{
    BNetAddress::setPackedIP4(packedIP4, getPort());
    return *this;
}

BMutableNetAddress& BMutableNetAddress::setPort(unsigned short port)
{
    BNetAddress::setPort(port);
    return *this;
}

BMutableNetAddress& BMutableNetAddress::setHostOrAddress(const BString& hostOrAddress)
{
    BNetAddress::setHostOrAddress(hostOrAddress);
    return *this;
}

BMutableNetAddress& BMutableNetAddress::setAddress(const BNetAddress& other)
{
    BNetAddress::setAddress(other);
    return *this;
}

// --- BNetAddressImpl ----------------------------------------------------------------------

BNetAddressImpl::BNetAddressImpl(const void* address, int length)
{
    setSocketAddress(address, length);
}

} // namespace Tr
