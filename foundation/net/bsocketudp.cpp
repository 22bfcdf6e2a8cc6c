#include "foundation/net/bsocketudp.h"

#include "foundation/threads/bclock.h"
#include "foundation/threads/bthread.h"
#include "foundation/system/debugoutput.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace Tr {

namespace {

constexpr int kReceiveSize = 65535;
constexpr int kIdleMs = 500;
constexpr int kLingerSeconds = 500;
constexpr int kThreadSpare = 262144;
constexpr int kMaxReceiveErrors = 100;
// How long a close waits for the receive loop to let go of the descriptor. Generous: the
// loop may be inside a listener callback.
constexpr int kCloseWaitMs = 5000;

const sockaddr* systemAddress(const BNetAddress& a)
{
    return static_cast<const sockaddr*>(a.getSocketAddress());
}

int familyOf(const BNetAddress& a)
{
    sa_family_t f = 0;
    std::memcpy(&f, static_cast<const unsigned char*>(a.getSocketAddress()) + offsetof(sockaddr, sa_family),
                sizeof f);
    return f;
}

// The thread object whose receive loop the calling thread runs, if any.
thread_local const void* t_loopOf = nullptr;

struct LoopMark {
    explicit LoopMark(const void* loop) { t_loopOf = loop; }
    ~LoopMark() { t_loopOf = nullptr; }
    LoopMark(const LoopMark&) = delete;
    LoopMark& operator=(const LoopMark&) = delete;
};

} // namespace

/** The receive thread and the descriptor of one socket. The configuring thread owns every
    field but the descriptor and the session, which the loop reads. */
class BSocketUDP::Impl : public BThread {
public:
    explicit Impl(BSocketUDP* owner) : BThread(0, BString("BSocketUDP")), owner_(owner) {}
    ~Impl() override { Kill(); }

    void Execute() override;

    BSocketUDP* const owner_;
    std::atomic<int> fd_{-1};
    // Raised by every close: a loop that outlived its close (its wait timed out, or the close
    // came from its own callback and a bind followed) must not go on under a descriptor
    // number that the system handed out again.
    std::atomic<unsigned> session_{0};
    int lingerAccepted_ = 0;
    std::atomic<int> bound_{0};
    const int receiveSize_ = kReceiveSize;
    // Guards boundAddress_: a close from a listener callback reads it on the receive thread.
    std::mutex addressLock_;
    BMutableNetAddress boundAddress_;
    // The thread's display name; the thread object keeps the name it was made with.
    BString threadName_;
};

void BSocketUDP::Impl::Execute()
{
    const int fd = fd_.load();
    const unsigned session = session_.load();
    if (fd == -1)
        return;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[receiveSize_]);
    int errors = 0;
    const LoopMark mark(this);
    // Checked before every receive as well: a close from a callback has already closed the
    // descriptor, and its number may belong to another socket by now. After a callback the
    // socket itself may be gone (deleted from the callback, which closes it first), so
    // nothing of it is touched before this test.
    while (fd_.load() == fd && session_.load() == session) {
        sockaddr_in6 from; // room for either family
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            recvfrom(fd, buffer.get(), receiveSize_, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        const int error = errno;
        if (fd_.load() != fd || session_.load() != session)
            break;
        if (n > 0) {
            errors = 0;
            if (Listener* listener = owner_->listener_.load()) {
                const BNetAddressImpl sender(&from, static_cast<int>(fromLength));
                listener->onDataReceived(owner_, buffer.get(), static_cast<int>(n), sender);
            }
        } else if (n == 0) {
            continue; // the wake-up datagram of a close, or an empty one from a peer
        } else if (error == EBADF) {
            break;
        } else if (error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT) {
            if (Listener* listener = owner_->listener_.load())
                listener->onSocketIdle(owner_);
        } else if (++errors > kMaxReceiveErrors) {
            break;
        }
    }
}

BSocketUDP::BSocketUDP(const BString& name) : impl_(new Impl(this)), name_(name) {}

BSocketUDP::~BSocketUDP()
{
    // Deleted from one of its own callbacks, the socket cannot free the thread object: the
    // loop returns into it when the callback returns. The close ends the loop's session, so
    // the loop leaves at once then without touching the socket, and the thread object frees
    // itself at the end of its body.
    const bool fromOwnLoop = t_loopOf == impl_.get();
    const bool fromNewestLoop = fromOwnLoop && impl_->isCurrentThread() != 0;
    close(1);
    if (fromNewestLoop) {
        impl_->SetFreeOnTerminate(1);
        impl_.release();
        return;
    }
    if (fromOwnLoop) {
        // An older loop (the socket was bound again from its callback, which then deletes
        // it): the object frees itself only at the end of its newest thread, which the close
        // has just ended, and this loop still returns into it. Left to the system rather
        // than freed under the loop.
        impl_.release();
        return;
    }
    impl_.reset();
}

BSocketUDP& BSocketUDP::setListener(Listener* listener)
{
    listener_.store(listener);
    return *this;
}

BSocketUDP& BSocketUDP::setLocalAddress(const BNetAddress& address)
{
    if (!isBound() && address.isIP4() != localAddress_.isIP4())
        close(0);
    localAddress_.setAddress(address);
    return *this;
}

int BSocketUDP::descriptor()
{
    const int existing = impl_->fd_.load();
    if (existing != -1)
        return existing;
    // Not inherited by programs the application starts.
    const int fd = ::socket(familyOf(localAddress_), SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        EH_out(EH_ERROR, "Error initializing network (when creating %s socket)",
               localAddress_.isIP4() ? "IPv4" : "IPv6");
        return -1;
    }
    // Linux has no per-socket SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead.
    impl_->fd_.store(fd);
    return fd;
}

int BSocketUDP::isBound() const
{
    return impl_->fd_.load() != -1 && impl_->bound_.load() ? 1 : 0;
}

int BSocketUDP::bind(int noThread)
{
    if (isBound())
        return 3;
    impl_->bound_.store(0);
    const int fd = descriptor();
    if (fd == -1)
        return 2;
    if (!localAddress_.isValid())
        return 5;
    {
        std::lock_guard<std::mutex> guard(impl_->addressLock_);
        impl_->boundAddress_.setAddress(localAddress_.isIP4() ? BNetAddress::allInterfacesIP4()
                                                              : BNetAddress::allInterfacesIP6());
    }
    timeval idle{0, kIdleMs * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    linger lingering{1, kLingerSeconds};
    impl_->lingerAccepted_ = setsockopt(fd, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering) == 0;

    if (::bind(fd, systemAddress(localAddress_), localAddress_.getSystemLength()) != 0) {
        EH_out(EH_ERROR, "Cannot bind to socket: errno=%d", errno);
        return 1;
    }
    // Set before the thread starts, so that a close from its first callback finds it.
    impl_->bound_.store(1);
    if (!noThread) {
        impl_->threadName_ = name_;
        impl_->threadName_ += " Thread";
        impl_->SetSpare(kThreadSpare);
        impl_->Start();
    }
    return 0;
}

const BMutableNetAddress& BSocketUDP::getBoundAddress()
{
    std::lock_guard<std::mutex> guard(impl_->addressLock_);
    return fillBoundAddress();
}

BMutableNetAddress BSocketUDP::boundAddressCopy()
{
    std::lock_guard<std::mutex> guard(impl_->addressLock_);
    return BMutableNetAddress(fillBoundAddress());
}

const BMutableNetAddress& BSocketUDP::fillBoundAddress()
{
    BMutableNetAddress& bound = impl_->boundAddress_;
    if (!isBound()) {
        bound.setAddress(localAddress_.isIP4() ? BNetAddress::allInterfacesIP4()
                                               : BNetAddress::allInterfacesIP6());
        return bound;
    }
    if (bound.isValid() && bound.hasPort())
        return bound;
    sockaddr_in6 own;
    socklen_t length = sizeof own;
    if (getsockname(impl_->fd_.load(), reinterpret_cast<sockaddr*>(&own), &length) == 0)
        bound.setAddress(BNetAddressImpl(&own, static_cast<int>(length)));
    return bound;
}

int BSocketUDP::send(const BNetAddress& to, const unsigned char* data, int length)
{
    if (!isBound())
        return 4;
    if (!to.isValid() || length < 0)
        return 1; // nothing sensible to hand to the system
    const ssize_t n = ::sendto(impl_->fd_.load(), data, static_cast<size_t>(length), MSG_NOSIGNAL,
                               systemAddress(to), to.getSystemLength());
    return n < 0 ? 1 : 0;
}

int BSocketUDP::membership(const BNetAddress& group, int join)
{
    if (!isBound())
        return 4;
    const BMutableNetAddress bound(boundAddressCopy());
    const int fd = impl_->fd_.load();
    int rc = 0;
    if (bound.isIP4() && group.isIP4()) {
        ip_mreq request;
        std::memset(&request, 0, sizeof request);
        request.imr_multiaddr.s_addr = htonl(group.getIP4packed());
        request.imr_interface.s_addr = htonl(bound.getIP4packed());
        rc = setsockopt(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                        sizeof request);
    } else if (bound.isIP6() && group.isIP6()) {
        sockaddr_in6 g;
        std::memcpy(&g, group.getSocketAddress(), sizeof g);
        ipv6_mreq request;
        std::memset(&request, 0, sizeof request);
        request.ipv6mr_multiaddr = g.sin6_addr;
        request.ipv6mr_interface = 0;
        rc = setsockopt(fd, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request,
                        sizeof request);
    } else {
        return 5;
    }
    return rc != 0 ? 6 : 0;
}

int BSocketUDP::joinMulticastGroup(const BNetAddress& group)
{
    return membership(group, 1);
}

int BSocketUDP::leaveMulticastGroup(const BNetAddress& group)
{
    return membership(group, 0);
}

void BSocketUDP::close(int forceEnd)
{
    BMutableNetAddress target(boundAddressCopy());
    const int fd = impl_->fd_.exchange(-1);
    impl_->session_.fetch_add(1);
    impl_->bound_.store(0);
    impl_->Terminate();
    if (fd != -1) {
        if (impl_->isActive()) {
            // Closing the descriptor does not wake a receive blocked on it; an empty datagram
            // to the socket's own address does (sent to the local host when bound to all
            // interfaces).
            const unsigned short port = target.getPort();
            if (target.isIP4() && target.equals(BNetAddress(BNetAddress::allInterfacesIP4(), port)))
                target.setAddress(BNetAddress::getLocalHostIP4(port));
            else if (target.isIP6() && target.equals(BNetAddress(BNetAddress::allInterfacesIP6(), port)))
                target.setAddress(BNetAddress::getLocalHostIP6(port));
            if (target.isValid())
                ::sendto(fd, "", 0, MSG_NOSIGNAL, systemAddress(target), target.getSystemLength());
            // Called from a listener callback, the loop ends as soon as the callback returns;
            // waiting here would only wait for itself.
            if (!impl_->isCurrentThread()) {
                // A second wake-up that needs no route to the bound address: a shut-down
                // socket's receive returns at once.
                ::shutdown(fd, SHUT_RDWR);
                // Wait whatever the lingering: once the descriptor is closed the system may
                // hand its number to a new socket, whose datagrams a loop still running here
                // would read and drop.
                const unsigned start = getMilliTime();
                while (impl_->isActive() && timeDiff(getMilliTime(), start) < kCloseWaitMs)
                    sleepMillis(1);
            }
        }
        ::close(fd);
    }
    if (forceEnd && impl_->isActive())
        impl_->Kill();
    if (Listener* listener = listener_.load())
        listener->onSocketClosed(this);
}

int BSocketUDP::isIP4()
{
    if (!isBound())
        return localAddress_.isIP4();
    std::lock_guard<std::mutex> guard(impl_->addressLock_);
    return impl_->boundAddress_.isIP4();
}

int BSocketUDP::isIP6()
{
    if (!isBound())
        return localAddress_.isIP6();
    std::lock_guard<std::mutex> guard(impl_->addressLock_);
    return impl_->boundAddress_.isIP6();
}

int BSocketUDP::setIntOption(int level, int name, int value)
{
    const int fd = descriptor();
    if (fd == -1)
        return 0;
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 1 : 0;
}

int BSocketUDP::getIntOption(int level, int name, int fallback)
{
    const int fd = descriptor();
    if (fd == -1)
        return fallback;
    int value = 0;
    socklen_t length = sizeof value;
    if (getsockopt(fd, level, name, &value, &length) != 0)
        return fallback;
    return value;
}

BSocketUDP& BSocketUDP::setBroadcast(int on)
{
    setIntOption(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
    return *this;
}

int BSocketUDP::getBroadcast()
{
    return getIntOption(SOL_SOCKET, SO_BROADCAST, 0) != 0 ? 1 : 0;
}

BSocketUDP& BSocketUDP::setReuseAddress(int on)
{
    setIntOption(SOL_SOCKET, SO_REUSEPORT, on ? 1 : 0);
    return *this;
}

int BSocketUDP::getReuseAddress()
{
    return getIntOption(SOL_SOCKET, SO_REUSEPORT, 0) != 0 ? 1 : 0;
}

BSocketUDP& BSocketUDP::setSendBufferSize(int bytes)
{
    setIntOption(SOL_SOCKET, SO_SNDBUF, bytes);
    return *this;
}

int BSocketUDP::getSendBufferSize()
{
    return getIntOption(SOL_SOCKET, SO_SNDBUF, 0);
}

BSocketUDP& BSocketUDP::setReceiveBufferSize(int bytes)
{
    setIntOption(SOL_SOCKET, SO_RCVBUF, bytes);
    return *this;
}

int BSocketUDP::getReceiveBufferSize()
{
    return getIntOption(SOL_SOCKET, SO_RCVBUF, 0);
}

// The descriptor is made first, so that the family test sees the one it was made for.
int BSocketUDP::setFamilyOption(int ip4Name, int ip6Name, int value)
{
    if (descriptor() == -1)
        return 0;
    return isIP4() ? setIntOption(IPPROTO_IP, ip4Name, value)
                   : setIntOption(IPPROTO_IPV6, ip6Name, value);
}

int BSocketUDP::getFamilyOption(int ip4Name, int ip6Name, int fallback)
{
    if (descriptor() == -1)
        return fallback;
    return isIP4() ? getIntOption(IPPROTO_IP, ip4Name, fallback)
                   : getIntOption(IPPROTO_IPV6, ip6Name, fallback);
}

BSocketUDP& BSocketUDP::setTrafficClass(unsigned char value)
{
    setFamilyOption(IP_TOS, IPV6_TCLASS, value);
    return *this;
}

unsigned char BSocketUDP::getTrafficClass()
{
    return static_cast<unsigned char>(getFamilyOption(IP_TOS, IPV6_TCLASS, 0) & 0xFF);
}

BSocketUDP& BSocketUDP::setMulticastTimeToLive(unsigned char value)
{
    setFamilyOption(IP_MULTICAST_TTL, IPV6_MULTICAST_HOPS, value);
    return *this;
}

unsigned char BSocketUDP::getMulticastTimeToLive()
{
    return static_cast<unsigned char>(getFamilyOption(IP_MULTICAST_TTL, IPV6_MULTICAST_HOPS, 0) & 0xFF);
}

BSocketUDP& BSocketUDP::disableMulticastLoopbackMode(int disable)
{
    setFamilyOption(IP_MULTICAST_LOOP, IPV6_MULTICAST_LOOP, disable ? 0 : 1);
    return *this;
}

int BSocketUDP::isMulticastLoopbackModeDisabled()
{
    // Read as disabled when the option cannot be read at all.
    const int v = getFamilyOption(IP_MULTICAST_LOOP, IPV6_MULTICAST_LOOP, 0);
    return v == 0 ? 1 : 0;
}

BSocketUDP& BSocketUDP::setMinimumIdleInterval(int ms)
{
    const int fd = impl_->fd_.load();
    if (fd != -1) {
        timeval t{ms / 1000, (ms % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    return *this;
}

int BSocketUDP::getMinimumIdleInterval()
{
    const int fd = impl_->fd_.load();
    if (fd == -1)
        return 0;
    timeval t{0, 0};
    socklen_t length = sizeof t;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, &length) != 0)
        return 0;
    return static_cast<int>(t.tv_sec * 1000 + t.tv_usec / 1000);
}

} // namespace Tr
