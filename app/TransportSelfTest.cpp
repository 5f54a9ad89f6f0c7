#include "app/TransportSelfTest.h"

#include "bridge/tvl.h"

#include <algorithm>
#include <array>

namespace tervalane::app {

bool asksForTransportSelfTest(std::span<const char* const> arguments) {
    return std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
        return std::string_view(argument) == "--verify-transport";
    });
}

int runTransportSelfTest(std::ostream& out) {
    // SFTP, FTP with TLS, implicit FTPS, FTP: both TLS variants are "ftps" to the library.
    constexpr std::array schemes{"sftp", "ftps", "ftps", "ftp"};
    bool allSupported = std::all_of(schemes.begin(), schemes.end(), [](const char* scheme) {
        return tvl_supports_protocol(scheme) == 1;
    });
    out << tvl_curl_version() << '\n';
    out.flush();
    return allSupported ? 0 : 1;
}

} // namespace tervalane::app
