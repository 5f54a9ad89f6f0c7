#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace tervalane::app {

// True when one argument is exactly "--verify-transport"; a longer argument
// that merely begins with it does not count.
bool asksForTransportSelfTest(std::span<const char* const> arguments);

// Asks the network library for SFTP, FTP with TLS, implicit FTPS and FTP in
// that order, stopping at the first unsupported one, prints the library's
// version line and gives the exit status: 0 when all are supported, else 1.
int runTransportSelfTest(std::ostream& out);

} // namespace tervalane::app
