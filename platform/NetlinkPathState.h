#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <tuple>
#include <vector>

namespace tervalane::platform {

// What the kernel's routing messages say about the network path. Usable
// ("satisfied") while an interface other than loopback is up and running with
// an address of global scope, or while a default route exists. Fed with whole
// datagrams of rtnetlink messages; every message and attribute is checked
// against the bounds of the datagram, and whatever does not fit is skipped.
class NetlinkPathState {
public:
    // Applies every link, address and route message of one datagram; true
    // when it held a link or address message. The kernel drops IPv4 routes
    // that lose their interface or address without announcing it, so the
    // routes must be read again after such a change.
    bool apply(std::span<const std::byte> datagram);
    // Forgets everything, before a fresh dump.
    void clear();
    // Forgets the routes, before a fresh dump of them.
    void clearRoutes() { routes_.clear(); }
    bool satisfied() const;

private:
    void applyLink(std::uint16_t type, std::span<const std::byte> payload);
    void applyAddress(std::uint16_t type, std::span<const std::byte> payload);
    void applyRoute(std::uint16_t type, std::span<const std::byte> payload);

    // Interface index -> its flags (IFF_UP, IFF_RUNNING, IFF_LOOPBACK).
    std::map<int, unsigned> links_;
    // Global-scope addresses: family, interface index, address bytes.
    std::set<std::tuple<int, int, std::vector<std::byte>>> addresses_;
    // Default unicast routes: family, table, output interface, gateway, metric.
    std::set<std::tuple<int, std::uint32_t, int, std::vector<std::byte>, std::uint32_t>> routes_;
};

} // namespace tervalane::platform
