/*
 * Checks the path state on hand-built netlink datagrams, then the live monitor against what
 * iproute2 says about this machine. The builders for links, addresses and routes fill a fixed
 * struct and pass it to message, which adds the header, lengths and padding. Each table case
 * applies its datagrams in order to a fresh state and compares the final answer. The live test
 * gathers reports from the monitor's thread in Reports, which guards them with a mutex.
 */
#include "platform/NetlinkPathMonitor.h"
#include "platform/NetlinkPathState.h"
#include "testing/ChildProcess.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <net/if.h>
#include <optional>
#include <vector>

namespace tervalane::platform {
namespace {

using Bytes = std::vector<std::byte>;

// Holds the bare payload; message adds the rtattr header and the padding.
struct Attribute {
    unsigned short type;
    Bytes value;
};

Bytes bytesOf(const void* data, std::size_t size) {
    const auto* start = static_cast<const std::byte*>(data);
    return Bytes(start, start + size);
}

// Netlink carries its integers in host byte order, so the bytes are copied unchanged. The
// addresses below are in network order, as inet_pton writes them.
Bytes u32(std::uint32_t value) {
    return bytesOf(&value, sizeof value);
}

// The text must be a valid address: a failed conversion goes unreported and leaves zeros.
Bytes ipv4(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return bytesOf(&address, sizeof address);
}

Bytes ipv6(const char* text) {
    in6_addr address{};
    inet_pton(AF_INET6, text, &address);
    return bytesOf(&address, sizeof address);
}

// One message as the kernel lays it out: header, fixed part, attributes.
template <class Fixed>
Bytes message(std::uint16_t type, const Fixed& fixed,
              const std::vector<Attribute>& attributes = {}) {
    Bytes body = bytesOf(&fixed, sizeof fixed);
    // Attributes start on an aligned offset, so the fixed part is padded first.
    body.resize(NLMSG_ALIGN(body.size()));
    for (const Attribute& attribute : attributes) {
        rtattr header{};
        header.rta_type = attribute.type;
        // The length covers the attribute's header and value but not the padding after it: 4 + 4 =
        // 8 for an IPv4 address, 4 + 16 = 20 for an IPv6 one.
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(attribute.value.size()));
        Bytes part = bytesOf(&header, sizeof header);
        part.insert(part.end(), attribute.value.begin(), attribute.value.end());
        // Padding comes after the length is set, so that the next attribute starts aligned.
        part.resize(RTA_ALIGN(part.size()));
        body.insert(body.end(), part.begin(), part.end());
    }
    nlmsghdr header{};
    header.nlmsg_type = type;
    // Counts the header too: an IPv4 address message is 16 + 8 + 8 = 32 bytes.
    header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_HDRLEN + body.size());
    Bytes whole = bytesOf(&header, sizeof header);
    whole.resize(NLMSG_HDRLEN);
    whole.insert(whole.end(), body.begin(), body.end());
    return whole;
}

Bytes link(std::uint16_t type, int index, unsigned flags) {
    ifinfomsg fixed{};
    fixed.ifi_index = index;
    fixed.ifi_flags = flags;
    return message(type, fixed);
}

// On a point-to-point link IFA_ADDRESS holds the peer's address and IFA_LOCAL the interface's own,
// so a case can choose which one it sends.
Bytes address(std::uint16_t type, int family, int index, unsigned char scope, Bytes bytes,
              unsigned short kind = IFA_ADDRESS) {
    ifaddrmsg fixed{};
    fixed.ifa_family = static_cast<unsigned char>(family);
    fixed.ifa_index = static_cast<unsigned>(index);
    fixed.ifa_scope = scope;
    return message(type, fixed, {{kind, std::move(bytes)}});
}

Bytes route(std::uint16_t type, int family, unsigned char destinationLength, unsigned char kind,
            std::uint32_t table, int output) {
    rtmsg fixed{};
    fixed.rtm_family = static_cast<unsigned char>(family);
    fixed.rtm_dst_len = destinationLength;
    fixed.rtm_type = kind;
    // This field is a single byte, in which table 1000 would turn into 232. Larger numbers are
    // left unspecified here and appear in full in RTA_TABLE, so a reader has to prefer the
    // attribute.
    fixed.rtm_table = static_cast<unsigned char>(table < 256 ? table : RT_TABLE_UNSPEC);
    return message(type, fixed, {{RTA_TABLE, u32(table)}, {RTA_OIF, u32(std::uint32_t(output))}});
}

// Puts several messages into one datagram, which a reader must split by their lengths.
Bytes joined(std::vector<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;
constexpr unsigned loopback = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

// The datagrams are applied in order, and satisfied is the answer expected after the last one.
struct PathCase {
    const char* name;
    std::vector<Bytes> datagrams;
    bool satisfied;
};

TEST(NetlinkPathState, AnswersFromLinksAddressesAndDefaultRoutes) {
    const Bytes lo = link(RTM_NEWLINK, 1, loopback);
    const Bytes eth = link(RTM_NEWLINK, 2, upRunning);
    const Bytes global4 = address(RTM_NEWADDR, AF_INET, 2, RT_SCOPE_UNIVERSE, ipv4("192.0.2.7"));
    Bytes cutShort = global4;
    // The header still claims 32 bytes while only 28 remain.
    cutShort.resize(cutShort.size() - 4);
    Bytes cutShortRemoval = address(RTM_DELADDR, AF_INET, 2, RT_SCOPE_UNIVERSE, ipv4("192.0.2.7"));
    // If this removal were applied in spite of its missing bytes, the address before it in the
    // joined case would vanish and the answer would be false.
    cutShortRemoval.resize(cutShortRemoval.size() - 4);
    // The message keeps its correct total length; only the attribute inside it is wrong. The
    // changed byte is at offset 16 + 8 = 24, the low byte of rta_len on a little-endian machine,
    // so 8 becomes 200.
    Bytes overlongAttribute = global4;
    // The address attribute claims more bytes than the message holds.
    overlongAttribute[NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ifaddrmsg))] = std::byte{200};
    // Two things satisfy the path: an interface other than loopback that is up and running with an
    // address of universe scope, or a unicast default route in the main table, even with no link
    // known. The address may arrive before its link. Deleting a link forgets its addresses, so the
    // same index coming back starts without any. The last case has 8 bytes, fewer than the 16 of a
    // message header.
    const std::vector<PathCase> cases = {
        {"nothing at all", {}, false},
        {"loopback with an address of global scope",
         {lo, address(RTM_NEWADDR, AF_INET, 1, RT_SCOPE_UNIVERSE, ipv4("127.0.0.1"))},
         false},
        {"an interface up and running with a global IPv4 address", {eth, global4}, true},
        {"the address before its link, in one datagram", {joined({global4, eth})}, true},
        {"a global IPv6 address",
         {eth, address(RTM_NEWADDR, AF_INET6, 2, RT_SCOPE_UNIVERSE, ipv6("2001:db8::7"))},
         true},
        {"the point-to-point local address",
         {eth, address(RTM_NEWADDR, AF_INET, 2, RT_SCOPE_UNIVERSE, ipv4("192.0.2.8"), IFA_LOCAL)},
         true},
        {"up but not running", {link(RTM_NEWLINK, 2, IFF_UP), global4}, false},
        {"running, then taken down", {eth, global4, link(RTM_NEWLINK, 2, IFF_RUNNING)}, false},
        {"a link-scope address only",
         {eth, address(RTM_NEWADDR, AF_INET6, 2, RT_SCOPE_LINK, ipv6("fe80::1"))},
         false},
        {"the address removed again",
         {eth, global4, address(RTM_DELADDR, AF_INET, 2, RT_SCOPE_UNIVERSE, ipv4("192.0.2.7"))},
         false},
        {"the link deleted with its addresses",
         {eth, global4, link(RTM_DELLINK, 2, 0), link(RTM_NEWLINK, 2, upRunning)},
         false},
        {"a default route in the main table",
         {route(RTM_NEWROUTE, AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN, 2)},
         true},
        {"a default IPv6 route",
         {route(RTM_NEWROUTE, AF_INET6, 0, RTN_UNICAST, RT_TABLE_MAIN, 2)},
         true},
        {"a default route removed again",
         {route(RTM_NEWROUTE, AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN, 2),
          route(RTM_DELROUTE, AF_INET, 0, RTN_UNICAST, RT_TABLE_MAIN, 2)},
         false},
        {"a route to one network",
         {route(RTM_NEWROUTE, AF_INET, 24, RTN_UNICAST, RT_TABLE_MAIN, 2)},
         false},
        {"a default route of the local table",
         {route(RTM_NEWROUTE, AF_INET, 0, RTN_UNICAST, RT_TABLE_LOCAL, 2)},
         false},
        {"a default route of a table above 255",
         {route(RTM_NEWROUTE, AF_INET, 0, RTN_UNICAST, 1000, 2)},
         false},
        {"an unreachable default",
         {route(RTM_NEWROUTE, AF_INET6, 0, RTN_UNREACHABLE, RT_TABLE_MAIN, 2)},
         false},
        {"an address message cut short", {eth, cutShort}, false},
        {"an attribute longer than its message", {eth, overlongAttribute}, false},
        {"the messages before one cut short in the same datagram",
         {eth, joined({global4, cutShortRemoval})},
         true},
        {"a header alone", {Bytes(8, std::byte{0xff})}, false},
    };
    for (const PathCase& path : cases) {
        NetlinkPathState state;
        for (const Bytes& datagram : path.datagrams)
            state.apply(datagram);
        EXPECT_EQ(state.satisfied(), path.satisfied) << path.name;
    }
}

// Collects the monitor's reports from its thread.
class Reports {
public:
    // The callback keeps a pointer to this object, so Reports must outlive the monitor. Declaring
    // it before the monitor ensures that, since locals are destroyed in reverse order.
    NetlinkPathMonitor::Report sink() {
        return [this](bool satisfied) {
            std::lock_guard lock(mutex_);
            seen_.push_back(satisfied);
            arrived_.notify_all();
        };
    }
    // Waits for a report after the first `after` that equals wanted.
    bool waitFor(bool wanted, std::size_t after) {
        std::unique_lock lock(mutex_);
        // Scans the whole history from `after` on, so a matching report counts even if a different
        // one has already followed it. Gives up with false after ten seconds.
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (std::size_t index = after; index < seen_.size(); ++index)
                if (seen_[index] == wanted)
                    return true;
            return false;
        });
    }
    std::vector<bool> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<bool> seen_;
};

// The kernel's own answer for this machine, as iproute2 reads it.
bool usableByIproute() {
    const std::string routes =
        testing::runRequiredCommand({"ip", "route", "show", "default"}, "ip route").output +
        testing::runRequiredCommand({"ip", "-6", "route", "show", "default"}, "ip -6 route").output;
    // An unreachable default is no path, as in the table above; in that case the addresses decide.
    if (routes.find("default") != std::string::npos &&
        routes.find("unreachable") == std::string::npos)
        return true;
    const std::string addresses =
        testing::runRequiredCommand({"ip", "-o", "address", "show", "scope", "global", "up"},
                                    "ip address")
            .output;
    // Each line names its interface; a running one shows no NO-CARRIER flag
    // here, so check the links it names.
    std::size_t start = 0;
    while (start < addresses.size()) {
        const std::size_t end = addresses.find('\n', start);
        // For a last line without a newline, end is npos and substr simply stops at the end of the
        // text.
        const std::string line = addresses.substr(start, end - start);
        start = end == std::string::npos ? addresses.size() : end + 1;
        std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        // In "2: eth0    inet ..." the colon is at 1 and the next space at 7, so the name is the 7
        // - 1 - 2 = 4 characters from position 3.
        std::string name = line.substr(colon + 2, line.find(' ', colon + 2) - colon - 2);
        // A paired interface is printed as name@peer, but ip link show expects only the name.
        if (name.find('@') != std::string::npos)
            name = name.substr(0, name.find('@'));
        const std::string flags =
            testing::runRequiredCommand({"ip", "-o", "link", "show", name}, "ip link").output;
        // The comma keeps LOWER_UP from passing for UP. UP is the administrative state and
        // LOWER_UP the carrier; both are needed.
        if (flags.find("LOOPBACK") == std::string::npos && flags.find(",UP") != std::string::npos &&
            flags.find("LOWER_UP") != std::string::npos)
            return true;
    }
    return false;
}

TEST(NetlinkPathMonitor, ItsFirstReportAgreesWithTheKernelsTables) {
    Reports reports;
    NetlinkPathMonitor monitor(reports.sink());
    // Read while the monitor is already running, so the comparison assumes that the machine's
    // network does not change in between.
    const bool expected = usableByIproute();
    ASSERT_TRUE(reports.waitFor(expected, 0)) << "expected " << expected;
    // Waiting accepts a match anywhere in the history; this also requires the very first report to
    // be right.
    EXPECT_EQ(reports.seen().front(), expected);
}

} // namespace
} // namespace tervalane::platform
