#pragma once

#include "transport/TransferProtocol.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tervalane {

// A server connected to recently: where to connect, and nothing about who.
// Equal when protocol, host and port are equal as stored; lists tell servers
// apart by id, in which the host's letter case does not count.
struct RecentEndpoint {
    TransferProtocol mode = TransferProtocol::sftp;
    std::string host;
    std::int64_t port = 0;

    // The protocol's text, "|", the lower-cased host, "|", the port.
    std::string id() const;
    // "host:port (protocol)", for menus.
    std::string label() const;

    friend bool operator==(const RecentEndpoint&, const RecentEndpoint&) = default;
};

// {"mode", "host", "port"}, all required on decoding.
void to_json(nlohmann::ordered_json& json, const RecentEndpoint& endpoint);
void from_json(const nlohmann::ordered_json& json, RecentEndpoint& endpoint);

} // namespace tervalane

template <> struct std::hash<tervalane::RecentEndpoint> {
    std::size_t operator()(const tervalane::RecentEndpoint& endpoint) const noexcept {
        return std::hash<std::string>()(std::string(endpoint.mode.rawValue()) + '|' +
                                        endpoint.host + '|' + std::to_string(endpoint.port));
    }
};
