#include "foundation/net/bnetaddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

using Tr::BMutableNetAddress;
using Tr::BNetAddress;
using Tr::BString;

std::string str(const BString& s)
{
    return std::string(s.c_str());
}

BNetAddress::RawIP6Data rawIP6(const char* text)
{
    BNetAddress::RawIP6Data raw{};
    EXPECT_EQ(inet_pton(AF_INET6, text, raw.bytes), 1) << text;
    return raw;
}

// Every text form of one address and what it says about itself.
struct TextRow {
    const char* what;
    BNetAddress address;
    int ip4, ip6;
    unsigned short port;
    unsigned int packed;
    const char* addressText;
    const char* addressAndPort;
    const char* hostOrAddress;
    const char* full; // toString and getHostOrAddressAndPortString
};

std::ostream& operator<<(std::ostream& os, const TextRow& row)
{
    return os << row.what;
}

TEST(BNetAddress, NumericNamedAndEmptyAddressesGiveTheirTextForms)
{
    const TextRow rows[] = {
        {"numeric IPv4 with port", BNetAddress(BString("127.0.0.1"), 8000), 1, 0, 8000, 0x7F000001,
         "127.0.0.1", "127.0.0.1:8000", "127.0.0.1", "127.0.0.1:8000"},
        {"numeric IPv4 without port", BNetAddress(BString("10.1.2.3")), 1, 0, 0, 0x0A010203,
         "10.1.2.3", "10.1.2.3", "10.1.2.3", "10.1.2.3"},
        {"numeric IPv6 with port", BNetAddress(BString("fe80::1:2"), 7), 0, 1, 7, 0, "fe80::1:2",
         "fe80::1:2:7", "fe80::1:2", "fe80::1:2:7"},
        {"packed IPv4", BNetAddress(0xC0A80001u, 65535), 1, 0, 65535, 0xC0A80001u, "192.168.0.1",
         "192.168.0.1:65535", "192.168.0.1", "192.168.0.1:65535"},
        {"local host IPv4 with port", BNetAddress::getLocalHostIP4(8000), 1, 0, 8000, 0x7F000001,
         "127.0.0.1", "127.0.0.1:8000", "localhost", "localhost:8000"},
        {"local host IPv4", BNetAddress::getLocalHostIP4(), 1, 0, 0, 0x7F000001, "127.0.0.1",
         "127.0.0.1", "localhost", "localhost"},
        {"local host IPv6", BNetAddress::getLocalHostIP6(), 0, 1, 0, 0, "::1", "::1", "localhost",
         "localhost"},
        {"local host IPv6 with port", BNetAddress::getLocalHostIP6(9000), 0, 1, 9000, 0, "::1",
         "::1:9000", "localhost", "localhost:9000"},
        {"raw IPv6 bytes", BNetAddress(rawIP6("2001:db8::42"), 443), 0, 1, 443, 0, "2001:db8::42",
         "2001:db8::42:443", "2001:db8::42", "2001:db8::42:443"},
        {"all interfaces IPv4", BNetAddress::ALL_INTERFACES_IP4, 1, 0, 0, 0, "0.0.0.0", "0.0.0.0",
         "0.0.0.0", "0.0.0.0"},
        {"all interfaces IPv6", BNetAddress::ALL_INTERFACES_IP6, 0, 1, 0, 0, "::", "::", "::", "::"},
        {"broadcast IPv4", BNetAddress::ALL_BROADCAST_IP4, 1, 0, 0, 0xFFFFFFFFu, "255.255.255.255",
         "255.255.255.255", "255.255.255.255", "255.255.255.255"},
        {"name that does not resolve", BNetAddress(BString("nonexistent.invalid"), 8000), 0, 0, 0, 0,
         "", "", "", ""},
        {"empty text", BNetAddress(BString("")), 0, 0, 0, 0, "", "", "", ""},
        {"malformed numeric text", BNetAddress(BString("1.2.3.4.5:80"), 80), 0, 0, 0, 0, "", "", "", ""},
    };
    for (const TextRow& row : rows) {
        const BNetAddress& a = row.address;
        EXPECT_EQ(a.isIP4(), row.ip4) << row;
        EXPECT_EQ(a.isIP6(), row.ip6) << row;
        EXPECT_EQ(a.isValid(), row.ip4 || row.ip6 ? 1 : 0) << row;
        EXPECT_EQ(a.getPort(), row.port) << row;
        EXPECT_EQ(a.hasPort(), row.port != 0 ? 1 : 0) << row;
        EXPECT_EQ(a.getIP4packed(), row.packed) << row;
        EXPECT_EQ(str(a.getAddressString()), row.addressText) << row;
        EXPECT_EQ(str(a.getAddressAndPortString()), row.addressAndPort) << row;
        EXPECT_EQ(str(a.getHostOrAddressString()), row.hostOrAddress) << row;
        EXPECT_EQ(str(a.getHostOrAddressAndPortString()), row.full) << row;
        EXPECT_EQ(str(a.toString()), row.full) << row;
    }
}

// Built by this unit's static initialisers, which may run before the address unit's own.
const BMutableNetAddress earlyDefault;
const BNetAddress earlyAll6(BNetAddress::allInterfacesIP6(), 9);

TEST(BNetAddress, StaticInitialisersOfOtherUnitsSeeTheFixedAddresses)
{
    EXPECT_EQ(str(earlyDefault.getAddressAndPortString()), "0.0.0.0");
    EXPECT_TRUE(earlyDefault.isIP4());
    EXPECT_EQ(str(earlyAll6.getAddressAndPortString()), ":::9");
    EXPECT_EQ(&BNetAddress::ALL_INTERFACES_IP4, &BNetAddress::allInterfacesIP4());
    EXPECT_EQ(&BNetAddress::ALL_INTERFACES_IP6, &BNetAddress::allInterfacesIP6());
    EXPECT_EQ(&BNetAddress::ALL_BROADCAST_IP4, &BNetAddress::allBroadcastIP4());
}

TEST(BNetAddress, AnAddressThatHoldsNothingIgnoresANewPort)
{
    BNetAddress a(BString("nonexistent.invalid"));
    a.setPort(8000);
    EXPECT_FALSE(a.isValid());
    EXPECT_EQ(a.getPort(), 0);
    EXPECT_EQ(str(a.getAddressString()), "");

    // A valid address that fails a later resolve holds nothing either, and keeps its name.
    BMutableNetAddress b(BNetAddress::getLocalHostIP4(8000));
    b.setHostOrAddress(BString("nonexistent.invalid")).setPort(9);
    EXPECT_FALSE(b.isValid());
    EXPECT_EQ(b.getPort(), 0);
    EXPECT_EQ(str(b.toString()), "localhost");
}

// The system's socket addresses carry no length of their own: the length handed over with
// them decides validity, and no more than an IPv6 address is ever taken.
TEST(BNetAddress, SystemAddressesAreValidOnlyWithTheirFullLength)
{
    // Room beyond the address, as the system's larger address structures have.
    alignas(8) unsigned char four[64] = {};
    alignas(8) unsigned char six[64] = {};
    alignas(8) unsigned char other[64] = {};
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(8000);
        a.sin_addr.s_addr = htonl(0x7F000001);
        std::memcpy(four, &a, sizeof a);
        sockaddr_in6 b{};
        b.sin6_family = AF_INET6;
        b.sin6_port = htons(9000);
        b.sin6_addr = in6addr_loopback;
        std::memcpy(six, &b, sizeof b);
        const sa_family_t local = AF_UNIX;
        std::memcpy(other, &local, sizeof local);
    }
    const struct {
        const char* what;
        const void* address;
        int length;
        int ip4, ip6, kept;
        const char* text;
    } rows[] = {
        {"IPv4", four, 16, 1, 0, 16, "127.0.0.1:8000"},
        {"IPv4 one byte short", four, 15, 0, 0, 15, ""},
        {"IPv6", six, 28, 0, 1, 28, "::1:9000"},
        {"IPv6 with only an IPv4 length", six, 16, 0, 0, 16, ""},
        {"IPv6 with a longer length", six, 64, 0, 1, 28, "::1:9000"},
        {"another family", other, 28, 0, 0, 28, ""},
        {"no address", nullptr, 16, 0, 0, 0, ""},
        {"negative length", four, -1, 0, 0, 0, ""},
    };
    for (const auto& row : rows) {
        const Tr::BNetAddressImpl a(row.address, row.length);
        EXPECT_EQ(a.isIP4(), row.ip4) << row.what;
        EXPECT_EQ(a.isIP6(), row.ip6) << row.what;
        EXPECT_EQ(a.getSocketAddressLength(), row.kept) << row.what;
        EXPECT_EQ(str(a.getAddressAndPortString()), row.text) << row.what;
        const BNetAddress copy(a);
        EXPECT_EQ(copy.isValid(), a.isValid()) << row.what;
        EXPECT_EQ(copy.getSocketAddressLength(), row.kept) << row.what;
    }
}

TEST(BNetAddress, EqualsComparesPortsAndEqualsAddressDoesNotForIP4)
{
    const BNetAddress a80(BString("1.2.3.4"), 80);
    const BNetAddress a81(BString("1.2.3.4"), 81);
    const BNetAddress other(BString("1.2.3.5"), 80);
    const BNetAddress six(BString("::1"), 80);
    const BNetAddress six81(BString("::1"), 81);
    // An IPv6 address whose flow-information bytes match 1.2.3.4 where an IPv4 address keeps
    // its four address bytes.
    BNetAddress::RawIP6Data zero{};
    BNetAddress flow(zero, 80);
    {
        unsigned char bytes[28];
        std::memcpy(bytes, flow.getSocketAddress(), 28);
        const unsigned char ip[4] = {1, 2, 3, 4};
        std::memcpy(bytes + 4, ip, 4);
        flow = Tr::BNetAddressImpl(bytes, 28);
    }
    const BNetAddress empty(BString("nonexistent.invalid"));

    const struct {
        const char* what;
        const BNetAddress& left;
        const BNetAddress& right;
        bool equals, equalsAddress;
    } rows[] = {
        {"same address and port", a80, BNetAddress(a80), true, true},
        {"IPv4 ports differ", a80, a81, false, true},
        {"IPv4 addresses differ", a80, other, false, false},
        {"IPv4 against IPv6 with matching bytes", a80, flow, false, false},
        {"IPv4 against an empty address", a80, empty, false, false},
        {"empty against itself", empty, empty, false, false},
        {"IPv6 same", six, BNetAddress(BString("::1"), 80), true, true},
        {"IPv6 ports differ", six, six81, false, false},
        {"IPv6 against IPv4", six, a80, false, false},
        {"host name does not count", BNetAddress::getLocalHostIP4(80), BNetAddress(BString("127.0.0.1"), 80),
         true, true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.left.equals(row.right), row.equals) << row.what;
        EXPECT_EQ(row.left.equalsAddress(row.right), row.equalsAddress) << row.what;
    }
}

TEST(BNetAddress, CopiesAndMutableSettersKeepWhatTheySay)
{
    BMutableNetAddress m;
    EXPECT_TRUE(m.equals(BNetAddress::ALL_INTERFACES_IP4));

    m.setPort(5000).setPackedIP4(0x7F000001);
    EXPECT_EQ(str(m.getAddressAndPortString()), "127.0.0.1:5000");
    m.setRawIP6(rawIP6("::1"));
    EXPECT_TRUE(m.isIP6());
    EXPECT_FALSE(m.isIP4());
    EXPECT_EQ(str(m.getAddressAndPortString()), "::1:5000");
    EXPECT_TRUE(m.equals(BNetAddress::getLocalHostIP6(5000)));

    m.setAddress(BNetAddress::getLocalHostIP4(7));
    EXPECT_EQ(str(m.toString()), "localhost:7");
    const BNetAddress withPort(m, 8);
    EXPECT_EQ(str(withPort.toString()), "localhost:8");
    m.setHostOrAddress(BString("10.0.0.1"));
    EXPECT_EQ(str(m.toString()), "localhost") << "a resolve keeps the name and gives port 0";
    EXPECT_EQ(str(m.getAddressString()), "10.0.0.1");
}

TEST(BNetAddress, LocalAddressesFollowTheIncludeFlags)
{
    Tr::BOwnedList<BNetAddress*> all;
    BNetAddress::getLocalAddresses(all);
    bool loopback4 = false;
    for (int i = 0; i < all.count; ++i) {
        ASSERT_TRUE(all.items[i]->isValid()) << i;
        loopback4 = loopback4 || all.items[i]->getIP4packed() == 0x7F000001;
    }
    EXPECT_TRUE(loopback4) << "the loopback interface carries 127.0.0.1";

    Tr::BOwnedList<BNetAddress*> list;
    list.add(new BNetAddress(1u, 1)); // cleared first
    BNetAddress::getLocalAddresses(list, 1, 0, 0);
    for (int i = 0; i < list.count; ++i) {
        EXPECT_TRUE(list.items[i]->isIP4()) << i;
        EXPECT_NE(list.items[i]->getIP4packed() >> 24, 127u) << i;
    }
    BNetAddress::getLocalAddresses(list, 0, 1, 1);
    for (int i = 0; i < list.count; ++i)
        EXPECT_TRUE(list.items[i]->isIP6()) << i;
}

} // namespace
