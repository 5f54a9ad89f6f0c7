#pragma once

#include "platform/SecretText.h"
#include "transport/FTPFilenameEncoding.h"
#include "transport/RemotePath.h"
#include "transport/SSHCredentials.h"
#include "transport/TransferProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// One server account for the operations that use it. The validating
// constructor is the only way to make one, so every connection that reaches
// the bridge carries a validated host, port and credentials. Not persisted.
class Connection {
public:
    // The first failing rule decides: SFTP without network-library support
    // (unsupportedProtocol) or without credentials (unknownHostKey); plain FTP
    // without permission (insecureFTP); the port (invalidPort); the host
    // (invalidHost); an empty user name, or a user name or password over 4096
    // bytes or with control bytes (invalidCredential). SFTP always stores
    // passive mode and the automatic filename encoding.
    Connection(TransferProtocol transport, std::string_view host, std::int64_t port,
               std::string username, std::string password, bool allowPlainFTP,
               std::optional<SSHCredentials> ssh, bool activeFTP,
               FTPFilenameEncoding filenameEncoding);

    // The one host check: ASCII names of labels of 1 to 63 bytes without a
    // leading or trailing hyphen, at most 253 bytes, one final point allowed;
    // or IPv6 literals with or without brackets. The canonical form (lower case,
    // compressed IPv6) is for stored keys and comparisons; IPv6 comes back in
    // brackets either way. invalidHost on failure.
    static std::string validatedHost(std::string_view host, bool canonical);

    TransferProtocol transport() const { return transport_; }
    const std::string& host() const { return host_; }
    std::int64_t port() const { return port_; }
    const std::string& username() const { return username_; }
    const std::optional<SSHCredentials>& ssh() const { return ssh_; }
    bool activeFTP() const { return activeFTP_; }
    FTPFilenameEncoding filenameEncoding() const { return filenameEncoding_; }
    const std::string& password() const { return password_.text(); }

    // The transfer URL for the bridge: after the origin "/" for SFTP ("//"
    // before a first component "~") or "/%2F" for FTP, so every path counts
    // from the server's root and not from the login folder.
    std::string url(const RemotePath& path, bool directory) const;
    // scheme://host:port
    std::string origin() const;
    // The address Copy puts on the clipboard; never a user name or password.
    std::string addressForClipboard(const RemotePath& path, bool directory) const;

private:
    // The constructor's rules, in order.
    void validate(bool allowPlainFTP, std::string_view host);

    TransferProtocol transport_;
    std::string host_;
    std::int64_t port_;
    std::string username_;
    std::optional<SSHCredentials> ssh_;
    bool activeFTP_;
    FTPFilenameEncoding filenameEncoding_;
    // Wiped from memory by every copy when it goes away or is assigned over.
    SecretText password_;
};

namespace connectionRules {
// Rules 5 to 7 of the constructor, shared with the parsing of pasted addresses.
void checkAddressAndCredentials(std::string_view scheme, const std::string& host, std::int64_t port,
                                std::string_view username, std::string_view password);
} // namespace connectionRules

} // namespace tervalane
