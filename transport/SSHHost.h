#pragma once

#include "platform/JsonCoding.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tervalane {

class Connection;

// The server a trusted key belongs to: canonical host and port.
class SSHHost {
public:
    // invalidPort outside 1 to 65535, else the host check's errors.
    SSHHost(std::string_view host, std::int64_t port);
    // Values as stored, without validation.
    static SSHHost decoded(std::string host, std::int64_t port);

    const std::string& host() const { return host_; }
    std::int64_t port() const { return port_; }
    // host, ":" and the port; also the identity.
    std::string address() const;
    std::string id() const { return address(); }

    // Whether the connection addresses this host over SFTP; a connection whose
    // host does not validate simply does not match.
    bool matches(const Connection& connection) const;

    friend bool operator==(const SSHHost&, const SSHHost&) = default;

private:
    SSHHost() = default;
    std::string host_;
    std::int64_t port_ = 0;
};

} // namespace tervalane

template <> struct nlohmann::adl_serializer<tervalane::SSHHost> {
    template <typename Json> static void to_json(Json& json, const tervalane::SSHHost& host) {
        json = Json::object();
        json["host"] = host.host();
        json["port"] = host.port();
    }
    template <typename Json> static tervalane::SSHHost from_json(const Json& json) {
        const auto port = tervalane::json::optionalInt64(json, "port");
        if (!port)
            tervalane::json::fail("port", "an integer");
        return tervalane::SSHHost::decoded(tervalane::json::requiredString(json, "host"), *port);
    }
};

template <> struct std::hash<tervalane::SSHHost> {
    std::size_t operator()(const tervalane::SSHHost& host) const noexcept {
        return std::hash<std::string>()(host.address());
    }
};
