/*
 * Holds a server's host and port, and compares them with a connection after putting its host
 * through the same validation.
 */
#include "transport/SSHHost.h"

#include "transport/Connection.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

bool validPort(std::int64_t port) {
    return port >= 1 && port <= 65535;
}

} // namespace

// The port is checked first, so invalidPort wins when both values are bad.
SSHHost::SSHHost(std::string_view host, std::int64_t port) : port_(port) {
    if (!validPort(port))
        throw TervalaneError(TervalaneError::Case::invalidPort);
    host_ = Connection::validatedHost(host, true);
}

// Uses the private default constructor to bypass both checks.
SSHHost SSHHost::decoded(std::string host, std::int64_t port) {
    SSHHost result;
    result.host_ = std::move(host);
    result.port_ = port;
    return result;
}

std::string SSHHost::address() const {
    return host_ + ":" + std::to_string(port_);
}

bool SSHHost::matches(const Connection& connection) const {
    if (connection.transport() != TransferProtocol::sftp || !validPort(connection.port()) ||
        connection.port() != port_)
        return false;
    try {
        // Validated as in the constructor, so both sides are compared in the same form.
        return Connection::validatedHost(connection.host(), true) == host_;
    } catch (const TervalaneError&) {
        return false;
    }
}

} // namespace tervalane
