/*
 * Builds a validated server account and the addresses made from it. The constructor moves its
 * arguments into the members, then validate applies the rules in a fixed order and throws at the
 * first that fails, so no half-checked object survives. The host is stored last, in the form
 * validatedHost returns, and is then parsed again as part of a whole URL. The methods url and
 * addressForClipboard rely on those checks and add only the path, encoded with the stored filename
 * encoding.
 */
#include "transport/Connection.h"

#include "platform/Unicode.h"
#include "platform/UrlParts.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <arpa/inet.h>

namespace tervalane {

namespace {

constexpr std::size_t maximumHostBytes = 253;
constexpr std::size_t maximumLabelBytes = 63;
constexpr std::size_t maximumCredentialBytes = 4096;

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

bool validCredentialText(std::string_view text) {
    if (text.size() > maximumCredentialBytes || !unicode::isValidUtf8(text))
        return false;
    // The cast matters where char is signed: the bytes of a non-ASCII character such as é would
    // otherwise be negative, count as below 0x20 and be refused.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string lowerCased(std::string_view text) {
    std::string result(text);
    // Changes ASCII letters alone, so the result does not depend on the locale.
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

} // namespace

std::string Connection::validatedHost(std::string_view input, bool canonical) {
    std::string_view host = unicode::trimmed(input);
    bool bracketed = false;
    if (host.size() >= 2 && host.starts_with('[') && host.ends_with(']')) {
        host = host.substr(1, host.size() - 2);
        bracketed = true;
    }
    // A colon anywhere selects the IPv6 rules. A host typed with its port, such as example.com:21,
    // is therefore held to the IPv6 alphabet and refused at the x.
    const bool ipv6 = host.find(':') != std::string_view::npos;
    const std::string_view allowed =
        ipv6 ? "0123456789abcdefABCDEF:."
             : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-";
    if (host.empty() || host.size() > maximumHostBytes ||
        host.find_first_not_of(allowed) != std::string_view::npos ||
        host.find("..") != std::string_view::npos)
        fail(TervalaneError::Case::invalidHost);

    if (ipv6) {
        // inet_pton needs a terminated string, which a view into the input does not guarantee.
        const std::string text(host);
        in6_addr address;
        if (inet_pton(AF_INET6, text.c_str(), &address) != 1)
            fail(TervalaneError::Case::invalidHost);
        if (!canonical)
            return "[" + text + "]";
        char formatted[INET6_ADDRSTRLEN];
        if (!inet_ntop(AF_INET6, &address, formatted, sizeof formatted))
            fail(TervalaneError::Case::invalidHost);
        return "[" + std::string(formatted) + "]";
    }

    // Brackets belong to IPv6 literals alone, so [example.com] is refused.
    if (bracketed)
        fail(TervalaneError::Case::invalidHost);
    // One final point names the root zone and is kept; it does not count as an
    // empty label.
    std::string_view labels = host.ends_with('.') ? host.substr(0, host.size() - 1) : host;
    // Checks one label per round. For a.example the first round takes a, the second finds no
    // point, takes the rest as the last label and leaves after checking it. A host that is just a
    // point leaves one empty label and is refused.
    while (true) {
        const std::size_t point = labels.find('.');
        const std::string_view label = labels.substr(0, point);
        if (label.empty() || label.size() > maximumLabelBytes || label.starts_with('-') ||
            label.ends_with('-'))
            fail(TervalaneError::Case::invalidHost);
        if (point == std::string_view::npos)
            break;
        labels.remove_prefix(point + 1);
    }
    // Returns host and not labels, so a final point survives in both forms.
    return canonical ? lowerCased(host) : std::string(host);
}

void connectionRules::checkAddressAndCredentials(std::string_view scheme, const std::string& host,
                                                 std::int64_t port, std::string_view username,
                                                 std::string_view password) {
    // Catches hosts that the URL grammar would read differently.
    const auto parts =
        UrlParts::parse(std::string(scheme) + "://" + host + ":" + std::to_string(port) + "/");
    if (!parts || parts->host.empty() || parts->percentEncodedUser || parts->percentEncodedPassword)
        fail(TervalaneError::Case::invalidHost);
    if (username.empty() || !validCredentialText(username) || !validCredentialText(password))
        fail(TervalaneError::Case::invalidCredential);
}

Connection::Connection(TransferProtocol transport, std::string_view host, std::int64_t port,
                       std::string username, std::string password, bool allowPlainFTP,
                       std::optional<SSHCredentials> ssh, bool activeFTP,
                       FTPFilenameEncoding filenameEncoding)
    : transport_(transport), port_(port), username_(std::move(username)), ssh_(std::move(ssh)),
      activeFTP_(activeFTP), filenameEncoding_(filenameEncoding), password_(std::move(password)) {
    validate(allowPlainFTP, host);
}

void Connection::validate(bool allowPlainFTP, std::string_view host) {
    if (transport_ == TransferProtocol::sftp) {
        if (!TransferProtocol::sftp.implemented())
            fail(TervalaneError::Case::unsupportedProtocol);
        if (!ssh_)
            fail(TervalaneError::Case::unknownHostKey);
        // Overwrites whatever the caller passed, so url and the bridge settings never see FTP
        // options on an SFTP connection.
        activeFTP_ = false;
        filenameEncoding_ = FTPFilenameEncoding::automatic;
    }
    if (transport_ == TransferProtocol::ftp && !allowPlainFTP)
        fail(TervalaneError::Case::insecureFTP);
    if (port_ < 1 || port_ > 65535)
        fail(TervalaneError::Case::invalidPort);
    host_ = validatedHost(host, false);
    connectionRules::checkAddressAndCredentials(transport_.scheme(), host_, port_, username_,
                                                password_.text());
}

std::string Connection::origin() const {
    return std::string(transport_.scheme()) + "://" + host_ + ":" + std::to_string(port_);
}

std::string Connection::url(const RemotePath& path, bool directory) const {
    const bool sftp = transport_ == TransferProtocol::sftp;
    // libcurl reads an SFTP path "/~" or "/~/..." (even percent-encoded) as
    // the sign-in folder; after "//" it stays the literal name, as quoted
    // commands take it.
    const bool homeLike = sftp && !path.isRoot() && path.components().front() == "~";
    std::string text =
        origin() + (sftp ? (homeLike ? "//" : "/") : "/%2F") + path.encoded(filenameEncoding_);
    // The SFTP root already ends in a slash from its prefix. The FTP root does get one, because
    // its prefix ends in %2F.
    if (directory && (!sftp || !path.isRoot()))
        text += '/';
    return text;
}

std::string Connection::addressForClipboard(const RemotePath& path, bool directory) const {
    std::string text = std::string(transport_.addressScheme()) + "://" + host_;
    // A custom port has to be spelled out, while the protocol's default is left off.
    if (port_ != transport_.defaultPort())
        text += ":" + std::to_string(port_);
    // Uses a plain slash for each protocol, unlike url with its /%2F for FTP, so the two texts are
    // not interchangeable.
    text += "/" + path.encoded(filenameEncoding_);
    if (directory && !path.isRoot())
        text += '/';
    return text;
}

} // namespace tervalane
