/*
 * Turns a pasted server URL into a ServerAddress or throws a TervalaneError, so a caller never
 * gets a partial result. The raw text is checked first, then split by UrlParts, and after that
 * protocol, username, port, host and path are settled in that order. The first check that fails
 * decides the error case.
 */
#include "transport/ServerAddress.h"

#include "platform/Unicode.h"
#include "platform/UrlParts.h"
#include "transport/Connection.h"
#include "transport/TervalaneError.h"

#include <algorithm>

namespace tervalane {

namespace {

constexpr std::size_t maximumAddressBytes = 8192;

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Wants two hex digits after each percent sign: "%2F" passes, while "%2" and "%G1" fail.
bool completePercentEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // The length test has to come first, as it keeps both index reads inside the text.
        if (text.size() - i < 3 || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

std::optional<TransferProtocol> protocolForScheme(std::string scheme) {
    // Lowers ASCII letters only, whatever the locale: 'S' (83) becomes 's' (115).
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    if (scheme == "sftp")
        return TransferProtocol::sftp;
    if (scheme == "ftps")
        return TransferProtocol::implicitFTPS;
    if (scheme == "ftpes")
        return TransferProtocol::explicitFTPS;
    if (scheme == "ftp")
        return TransferProtocol::ftp;
    return std::nullopt;
}

} // namespace

ServerAddress ServerAddress::parse(std::string_view text, FTPFilenameEncoding filenameEncoding) {
    using Case = TervalaneError::Case;
    // Without the cast, UTF-8 bytes above 0x7F would be negative where char is signed and be
    // refused as control characters.
    if (text.size() > maximumAddressBytes || std::any_of(text.begin(), text.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }))
        fail(Case::invalidHost);
    if (text.find_first_of("?#\\") != std::string_view::npos || !completePercentEscapes(text))
        fail(Case::invalidHost);
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos)
        fail(Case::invalidHost);
    const std::optional<UrlParts> parts = UrlParts::parse(text);
    if (!parts || parts->host.empty() || parts->percentEncodedPassword)
        fail(Case::invalidHost);

    const std::optional<TransferProtocol> transport =
        protocolForScheme(std::string(text.substr(0, separator)));
    if (!transport)
        fail(Case::unsupportedProtocol);
    const std::string_view afterScheme = text.substr(separator + 3);
    if (afterScheme.substr(0, afterScheme.find('/')).ends_with(':'))
        fail(Case::invalidPort);

    std::optional<std::string> username;
    if (parts->percentEncodedUser) {
        const Bytes decoded =
            FTPFilenameEncoding::bytesFromURLComponent(*parts->percentEncodedUser);
        // Percent escapes can spell any byte, so "%FF" passes the escape check but is refused
        // here.
        if (!unicode::isValidUtf8(textView(decoded)))
            fail(Case::invalidCredential);
        username = std::string(textView(decoded));
    }
    const std::int64_t port = parts->port.value_or(transport->defaultPort());
    if (port < 1 || port > 65535)
        fail(Case::invalidPort);
    std::string host = Connection::validatedHost(parts->host, false);
    // A URL without a user passes "validation" for this check alone; the returned username stays
    // absent.
    connectionRules::checkAddressAndCredentials("ftp", host, port, username.value_or("validation"),
                                                "");

    std::optional<RemotePath> directory;
    if (!parts->percentEncodedPath.empty()) {
        const FTPFilenameEncoding pathEncoding = *transport == TransferProtocol::sftp
                                                     ? FTPFilenameEncoding::automatic
                                                     : filenameEncoding;
        std::vector<std::string> names;
        std::string_view path = parts->percentEncodedPath;
        // Splitting before decoding keeps "%2F" from dividing a name. Empty parts are dropped, so
        // "/a//b/" gives "a" and "b", and "/" gives a directory with no names instead of an absent
        // one.
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string_view part = path.substr(0, slash);
            if (!part.empty())
                names.push_back(
                    pathEncoding.display(FTPFilenameEncoding::bytesFromURLComponent(part)));
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        }
        directory = RemotePath(std::move(names));
    }
    return {*transport, std::move(host), port, std::move(username), std::move(directory)};
}

} // namespace tervalane
