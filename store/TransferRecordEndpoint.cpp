#include "store/TransferRecord.h"
#include "transport/Connection.h"

namespace tervalane {

TransferRecord::Endpoint::Endpoint(const Connection& connection)
    : mode(connection.transport()), host(connection.host()), port(connection.port()),
      username(connection.username()), filenameEncoding(connection.filenameEncoding()) {
    if (connection.ssh())
        pin = connection.ssh()->pin();
}

bool TransferRecord::Endpoint::matches(const Connection& connection) const {
    std::optional<std::string> connectionPin;
    if (connection.ssh())
        connectionPin = connection.ssh()->pin();
    return mode == connection.transport() && sameHost(host, connection.host()) &&
           port == connection.port() && username == connection.username() && pin == connectionPin &&
           filenameEncoding.value_or(FTPFilenameEncoding::automatic) ==
               connection.filenameEncoding();
}

} // namespace tervalane
