#pragma once

#include "transport/FTPFilenameEncoding.h"
#include "transport/RemotePath.h"
#include "transport/TransferProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// A complete server URL as the user pastes it ("sftp", "ftps", "ftpes" or
// "ftp"), parsed and validated. Throws TervalaneError.
struct ServerAddress {
    TransferProtocol transport;
    std::string host; // validated, non-canonical form
    std::int64_t port;
    std::optional<std::string> username; // percent-decoded
    std::optional<RemotePath> directory; // absent when the URL has no path

    // The path's names are decoded with `filenameEncoding` for the FTP
    // protocols and as UTF-8 for SFTP.
    static ServerAddress parse(std::string_view text, FTPFilenameEncoding filenameEncoding);
};

} // namespace tervalane
