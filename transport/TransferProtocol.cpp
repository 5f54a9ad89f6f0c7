/*
 * Maps each protocol to its stored name, URL schemes and default port, and finds a protocol again
 * by its stored name. Plain FTP and FTP with TLS share the scheme "ftp" and port 21, so only
 * rawValue() and addressScheme() tell them apart.
 */
#include "transport/TransferProtocol.h"

#include "bridge/tvl.h"

namespace tervalane {

const std::array<TransferProtocol, 4>& TransferProtocol::allCases() {
    static constexpr std::array<TransferProtocol, 4> cases{sftp, explicitFTPS, implicitFTPS, ftp};
    return cases;
}

// The match is exact and case-sensitive: "SFTP" is found, "sftp" is not.
std::optional<TransferProtocol> TransferProtocol::fromRawValue(std::string_view text) {
    for (const TransferProtocol protocol : allCases())
        if (protocol.rawValue() == text)
            return protocol;
    return std::nullopt;
}

std::string_view TransferProtocol::rawValue() const {
    switch (kind_) {
    case Case::sftp:
        return "SFTP";
    case Case::explicitFTPS:
        return "FTP with TLS";
    case Case::implicitFTPS:
        return "Implicit FTPS";
    case Case::ftp:
        return "FTP";
    }
    return {};
}

std::string_view TransferProtocol::scheme() const {
    switch (kind_) {
    case Case::sftp:
        return "sftp";
    case Case::implicitFTPS:
        return "ftps";
    case Case::explicitFTPS:
    case Case::ftp:
        break;
    }
    return "ftp";
}

// Keeps FTP with TLS distinct, so that ServerAddress::parse maps "ftpes" back to the same
// protocol.
std::string_view TransferProtocol::addressScheme() const {
    return kind_ == Case::explicitFTPS ? "ftpes" : scheme();
}

std::int64_t TransferProtocol::defaultPort() const {
    switch (kind_) {
    case Case::sftp:
        return 22;
    case Case::implicitFTPS:
        return 990;
    case Case::explicitFTPS:
    case Case::ftp:
        break;
    }
    return 21;
}

// Only SFTP asks the bridge; the FTP kinds return true without a call.
bool TransferProtocol::implemented() const {
    return kind_ != Case::sftp || tvl_supports_protocol("sftp") != 0;
}

} // namespace tervalane
