/*
 * Follows network changes on a background thread and reports after each one whether the path is
 * usable. The constructor opens and binds the routing socket, then starts run(), which loads
 * links, addresses and routes as three dumps into a NetlinkPathState and afterwards applies the
 * changes as they arrive. Both phases read through receive(), which also watches an eventfd that
 * the destructor writes to end the thread. Lost messages lead to a full reload, while a stop or a
 * socket failure ends the thread.
 */
#include "platform/NetlinkPathMonitor.h"

#include "platform/NetlinkPathState.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <span>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tervalane::platform {

namespace {

// The subscription covers the same three kinds of data that run() dumps, so each part of the state
// is kept up to date after its dump.
constexpr unsigned groups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
// Room for a burst of changes, so the kernel seldom drops any (ENOBUFS).
constexpr int receiveBuffer = 1 << 20;

// The dump step in run() returns these too; there `datagram` means that the dump was read to its
// end.
enum class Received { datagram, stop, overrun, failed };

// Waits for one datagram from the kernel (nl_pid 0); others are dropped.
Received receive(int socket, int stop, std::span<std::byte> buffer, std::size_t& length) {
    for (;;) {
        std::array<pollfd, 2> waits{{{socket, POLLIN, 0}, {stop, POLLIN, 0}}};
        if (::poll(waits.data(), waits.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return Received::failed;
        }
        // Looked at before the socket, so a steady stream of changes cannot delay the stop. The
        // eventfd is not read, so it stays readable and any later wait would end at once too.
        if (waits[1].revents != 0)
            return Received::stop;
        if (waits[0].revents == 0)
            continue;
        sockaddr_nl sender{};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(socket, &message, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            // ENOBUFS says the kernel had to drop messages but the socket still works, so the
            // caller can reload; other errors are final.
            return errno == ENOBUFS ? Received::overrun : Received::failed;
        }
        // A datagram cut short lost changes as surely as an overrun.
        if ((message.msg_flags & MSG_TRUNC) != 0)
            return Received::overrun;
        // Other processes can send to a netlink socket as well. Only the kernel has port id 0, and
        // the kernel fills in the sender's address.
        if (message.msg_namelen != sizeof sender || sender.nl_family != AF_NETLINK ||
            sender.nl_pid != 0)
            continue;
        length = std::size_t(got);
        return Received::datagram;
    }
}

// Whether the datagram ends the dump with this sequence number.
bool endsDump(std::span<const std::byte> datagram, std::uint32_t sequence) {
    std::span<const std::byte> rest = datagram;
    while (rest.size() >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        std::memcpy(&header, rest.data(), sizeof header);
        if (!NLMSG_OK(&header, static_cast<int>(rest.size())))
            return false;
        // An error reply must end the dump as well: no NLMSG_DONE follows it, and the reader would
        // wait for one indefinitely. The sequence number ties the end to this request and not to
        // an earlier one.
        if (header.nlmsg_seq == sequence &&
            (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR))
            return true;
        const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
        // Checked before subspan, whose offset must not pass the end; the aligned step can do so
        // when the last message has no padding.
        if (step >= rest.size())
            return false;
        rest = rest.subspan(step);
    }
    return false;
}

template <class Body> bool requestDump(int socket, std::uint16_t type, std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        Body body;
    } request{};
    // Header plus body without trailing padding: for rtmsg that is 16 + 12 = 28 bytes. The body
    // stays zero, so its family is AF_UNSPEC, which asks for IPv4 and IPv6 together.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Body));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(socket, &request, request.header.nlmsg_len, 0,
                    reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0;
}

} // namespace

NetlinkPathMonitor::NetlinkPathMonitor(Report report) : report_(std::move(report)) {
    FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    FileDescriptor stop(::eventfd(0, EFD_CLOEXEC));
    if (!socket || !stop)
        return;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    // Bound to the groups before any dump is requested, so a change that happens during a dump is
    // queued on the socket and not missed.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return;
    // The members are set only once everything has succeeded, and the thread starts last because
    // run() uses them straight away. After an early return the thread is not joinable, which is
    // how the destructor knows there is nothing to stop.
    socket_ = std::move(socket);
    stop_ = std::move(stop);
    thread_ = std::thread([this] { run(); });
}

NetlinkPathMonitor::~NetlinkPathMonitor() {
    if (!thread_.joinable())
        return;
    // An eventfd takes writes of exactly eight bytes, and a nonzero count makes it readable, which
    // wakes the poll in receive(). The join is needed even if run() has already returned after a
    // failure. The destructor must not run inside a report, since the thread would then join
    // itself.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
}

void NetlinkPathMonitor::run() {
    // Aligned for the kernel's messages; 32 KiB holds any one datagram it
    // sends for these groups.
    alignas(nlmsghdr) std::array<std::byte, 32768> buffer;
    // Local to the thread, so the state needs no lock.
    NetlinkPathState state;
    std::uint32_t sequence = 0;
    // One dump, with the changes that arrive meanwhile applied in order.
    const auto dump = [&](std::uint16_t type) {
        // A new number for each dump keeps a late end message of an abandoned dump from ending the
        // next one.
        ++sequence;
        const bool sent =
            type == RTM_GETLINK   ? requestDump<ifinfomsg>(socket_.get(), type, sequence)
            : type == RTM_GETADDR ? requestDump<ifaddrmsg>(socket_.get(), type, sequence)
                                  : requestDump<rtmsg>(socket_.get(), type, sequence);
        if (!sent)
            return Received::failed;
        for (;;) {
            std::size_t length = 0;
            const Received got = receive(socket_.get(), stop_.get(), buffer, length);
            if (got != Received::datagram)
                return got;
            const std::span<const std::byte> datagram(buffer.data(), length);
            state.apply(datagram);
            if (endsDump(datagram, sequence))
                return Received::datagram;
        }
    };
    for (;;) {
        // A full dump first, and again after an overrun, which lost changes.
        state.clear();
        Received got = Received::datagram;
        // A dump that stops early skips the remaining ones, and its result then decides below
        // between a reload and the end of the thread.
        for (std::uint16_t type : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE})
            if (got == Received::datagram)
                got = dump(type);
        while (got == Received::datagram) {
            report_(state.satisfied());
            std::size_t length = 0;
            got = receive(socket_.get(), stop_.get(), buffer, length);
            if (got != Received::datagram)
                break;
            // For example, when a cable is pulled a link message arrives: apply returns true, the
            // routes are forgotten and dumped again, and only then does the loop report. The
            // half-filled route set is thus not reported.
            if (state.apply(std::span<const std::byte>(buffer.data(), length))) {
                state.clearRoutes();
                got = dump(RTM_GETROUTE);
            }
        }
        if (got != Received::overrun)
            return;
    }
}

} // namespace tervalane::platform
