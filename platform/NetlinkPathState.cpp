/*
 * Turns rtnetlink datagrams into three collections, links, addresses and default routes, and
 * answers from them whether the network path is usable. apply() walks the messages of a datagram
 * and passes each payload to the handler for its kind, which reads the fixed header, then the
 * attributes, and adds or removes one entry. satisfied() only looks at what has been collected, so
 * it means little until the dumps have been applied. There is no locking, so one thread should own
 * the object.
 */
#include "platform/NetlinkPathState.h"

#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

namespace tervalane::platform {

namespace {

// One fixed header copied out of the bytes, which need not be aligned for it.
template <class Header> bool readHeader(std::span<const std::byte> bytes, Header& header) {
    if (bytes.size() < sizeof(Header))
        return false;
    std::memcpy(&header, bytes.data(), sizeof(Header));
    return true;
}

// The attributes after a fixed header, each checked against what is left.
template <class Visit>
void forEachAttribute(std::span<const std::byte> payload, std::size_t headerSize, Visit visit) {
    // Attributes begin at the next multiple of four after the fixed header; for rtmsg that is byte
    // 12.
    const std::size_t start = NLMSG_ALIGN(headerSize);
    if (payload.size() < start)
        return;
    std::span<const std::byte> rest = payload.subspan(start);
    // Copied out like the message headers: the bytes need not be aligned.
    while (rest.size() >= sizeof(rtattr)) {
        rtattr attribute{};
        std::memcpy(&attribute, rest.data(), sizeof attribute);
        if (!RTA_OK(&attribute, static_cast<int>(rest.size())))
            return;
        // RTA_OK has made sure that rta_len covers at least its own header and fits in what is
        // left, so the subtraction cannot wrap. An IPv6 address has rta_len 20: 4 bytes of header
        // and 16 of value.
        visit(attribute.rta_type, rest.subspan(RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0)));
        const std::size_t step = RTA_ALIGN(attribute.rta_len);
        // Lengths are rounded up to four, so a value of 1 byte has rta_len 5 and a step of 8. The
        // last attribute may lack that padding, and subspan must not be given an offset past the
        // end.
        if (step >= rest.size())
            return;
        rest = rest.subspan(step);
    }
}

// Netlink integers are in the host's byte order, so a plain copy is enough. A value that is too
// short reads as 0.
std::uint32_t readU32(std::span<const std::byte> value) {
    std::uint32_t number = 0;
    if (value.size() >= sizeof number)
        std::memcpy(&number, value.data(), sizeof number);
    return number;
}

} // namespace

bool NetlinkPathState::apply(std::span<const std::byte> datagram) {
    bool linksOrAddresses = false;
    // A datagram is at most the receive buffer, far below INT_MAX.
    std::span<const std::byte> rest = datagram;
    while (rest.size() >= sizeof(nlmsghdr)) {
        nlmsghdr header{};
        std::memcpy(&header, rest.data(), sizeof header);
        // The header is a copy, so the check reads nothing past the bytes left.
        if (!NLMSG_OK(&header, static_cast<int>(rest.size())))
            return linksOrAddresses;
        // The payload ends at the message's own length, so the attributes of one message cannot
        // run on into the next. NLMSG_OK guarantees a length of at least the header's.
        const std::span<const std::byte> payload =
            rest.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        switch (header.nlmsg_type) {
        case RTM_NEWLINK:
        case RTM_DELLINK:
            applyLink(header.nlmsg_type, payload);
            linksOrAddresses = true;
            break;
        case RTM_NEWADDR:
        case RTM_DELADDR:
            applyAddress(header.nlmsg_type, payload);
            linksOrAddresses = true;
            break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
            applyRoute(header.nlmsg_type, payload);
            break;
        // Control messages such as NLMSG_DONE are passed over, so dump datagrams can be fed in
        // whole.
        default:
            break;
        }
        const std::size_t step = NLMSG_ALIGN(header.nlmsg_len);
        if (step >= rest.size())
            break;
        rest = rest.subspan(step);
    }
    return linksOrAddresses;
}

void NetlinkPathState::applyLink(std::uint16_t type, std::span<const std::byte> payload) {
    ifinfomsg link{};
    if (!readHeader(payload, link))
        return;
    if (type == RTM_DELLINK) {
        links_.erase(link.ifi_index);
        // Addresses are tied to a link by its index. Left behind, they would count again if a new
        // link came up with the same index.
        std::erase_if(addresses_,
                      [&](const auto& address) { return std::get<1>(address) == link.ifi_index; });
        return;
    }
    // RTM_NEWLINK also announces changes to a link already known, so the flags are overwritten.
    links_[link.ifi_index] = link.ifi_flags;
}

void NetlinkPathState::applyAddress(std::uint16_t type, std::span<const std::byte> payload) {
    ifaddrmsg address{};
    // Narrower scopes are left out, so an interface with only a link-local address such as fe80::1
    // does not make the path usable.
    if (!readHeader(payload, address) || address.ifa_scope != RT_SCOPE_UNIVERSE)
        return;
    // IFA_LOCAL is the interface's own address on point-to-point links,
    // where IFA_ADDRESS names the peer.
    std::vector<std::byte> bytes;
    std::vector<std::byte> local;
    forEachAttribute(payload, sizeof(ifaddrmsg), [&](unsigned short kind, auto value) {
        if (kind == IFA_ADDRESS)
            bytes.assign(value.begin(), value.end());
        else if (kind == IFA_LOCAL)
            local.assign(value.begin(), value.end());
    });
    if (!local.empty())
        bytes = std::move(local);
    if (bytes.empty())
        return;
    // Adding and deleting build the same key, so a delete finds its entry. Inserting into a set
    // also makes repeats harmless, as when an address arrives both in a dump and as a change.
    auto key = std::make_tuple(int(address.ifa_family), int(address.ifa_index), std::move(bytes));
    if (type == RTM_NEWADDR)
        addresses_.insert(std::move(key));
    else
        addresses_.erase(key);
}

void NetlinkPathState::applyRoute(std::uint16_t type, std::span<const std::byte> payload) {
    rtmsg route{};
    if (!readHeader(payload, route) || route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST)
        return;
    // The header field has only 8 bits, so a table such as 1000 does not fit; RTA_TABLE carries
    // the full number and replaces it when present.
    std::uint32_t table = route.rtm_table;
    int output = 0;
    std::vector<std::byte> gateway;
    std::uint32_t metric = 0;
    forEachAttribute(payload, sizeof(rtmsg), [&](unsigned short kind, auto value) {
        if (kind == RTA_TABLE)
            table = readU32(value);
        else if (kind == RTA_OIF)
            output = int(readU32(value));
        else if (kind == RTA_GATEWAY)
            gateway.assign(value.begin(), value.end());
        else if (kind == RTA_PRIORITY)
            metric = readU32(value);
    });
    if (table != RT_TABLE_MAIN)
        return;
    // The metric and gateway are part of the key so that parallel default routes stay apart. With
    // one of metric 100 and one of metric 600, deleting the first leaves the second, and the path
    // stays usable.
    auto key = std::make_tuple(int(route.rtm_family), table, output, std::move(gateway), metric);
    if (type == RTM_NEWROUTE)
        routes_.insert(std::move(key));
    else
        routes_.erase(key);
}

void NetlinkPathState::clear() {
    links_.clear();
    addresses_.clear();
    routes_.clear();
}

bool NetlinkPathState::satisfied() const {
    // A default route is enough on its own; link flags are consulted only for addresses.
    if (!routes_.empty())
        return true;
    for (const auto& [family, index, bytes] : addresses_) {
        auto link = links_.find(index);
        // An address whose link has not been seen does not count, since its flags are unknown.
        if (link == links_.end())
            continue;
        const unsigned flags = link->second;
        // IFF_UP is the administrative setting and IFF_RUNNING the working state. An interface
        // that is enabled but has its cable unplugged has the first without the second and does
        // not count.
        if ((flags & IFF_LOOPBACK) == 0 && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0)
            return true;
    }
    return false;
}

} // namespace tervalane::platform
