/*
 * Takes the server and account from a connection, tests whether a connection still names them, and
 * joins them into one queue key. The constructor and matches both get the pin from sshPin, so
 * stored and current pins are derived alike.
 */
#include "platform/AsciiCase.h"
#include "platform/Base64.h"
#include "store/TransferRecord.h"
#include "transport/Connection.h"

namespace tervalane {

TransferRecord::Endpoint::Endpoint(const Connection& connection)
    : mode(connection.transport()), host(connection.host()), port(connection.port()),
      username(connection.username()), pin(sshPin(connection)),
      filenameEncoding(connection.filenameEncoding()) {}

std::optional<std::string> sshPin(const Connection& connection) {
    if (!connection.ssh())
        return std::nullopt;
    return connection.ssh()->pin();
}

bool TransferRecord::Endpoint::matches(const Connection& connection) const {
    // An absent encoding equals an explicit automatic one here, although the defaulted operator==
    // tells the two apart.
    return mode == connection.transport() && sameHost(host, connection.host()) &&
           port == connection.port() && username == connection.username() &&
           pin == sshPin(connection) &&
           filenameEncoding.value_or(FTPFilenameEncoding::automatic) ==
               connection.filenameEncoding();
}

std::string TransferRecord::Endpoint::queueSite() const {
    // Lower-cased the way sameHost compares, so hosts that match share a site.
    const char separator = '\0';
    std::string site(mode.rawValue());
    site += separator;
    site += ascii::lowercased(host);
    site += separator;
    site += std::to_string(port);
    site += separator;
    // Base64 text holds no NUL, so a user name containing one cannot be mistaken for a field
    // boundary.
    site += base64::encode(bytesOf(username));
    site += separator;
    site += pin.value_or("");
    site += separator;
    site += filenameEncoding.value_or(FTPFilenameEncoding::automatic).rawValue();
    return site;
}

} // namespace tervalane
