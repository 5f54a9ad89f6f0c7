#pragma once

#include "transport/SSHHost.h"
#include "transport/SSHHostKey.h"

#include <string>
#include <vector>

namespace tervalane {

// One server as the trusted-servers list shows it, built on every read from
// the trust records and the pins of saved SFTP sites. More than one key means
// those sources disagree, which the user has to resolve.
struct TrustedSSHServer {
    SSHHost endpoint;
    // Ascending by fingerprint text.
    std::vector<SSHHostKey> keys;

    std::string id() const { return endpoint.address(); }

    friend bool operator==(const TrustedSSHServer&, const TrustedSSHServer&) = default;
};

} // namespace tervalane

template <> struct std::hash<tervalane::TrustedSSHServer> {
    std::size_t operator()(const tervalane::TrustedSSHServer& server) const noexcept {
        std::size_t value = std::hash<tervalane::SSHHost>()(server.endpoint);
        for (const tervalane::SSHHostKey& key : server.keys)
            value = value * 31 + std::hash<tervalane::SSHHostKey>()(key);
        return value;
    }
};
