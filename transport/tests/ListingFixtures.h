#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tervalane::DirectoryListing {

// The limits every listing parser keeps, written out here so that a wrong
// constant in the parsers shows.
inline constexpr std::size_t listingByteLimit = 16'777'216;
inline constexpr std::size_t listingEntryLimit = 100'000;

// Replies captured from the test servers (proftpd, and sshd through the
// network library's SFTP listing), kept byte for byte in tests/data.
inline std::string readFixture(const std::string& name) {
    std::ifstream file(std::string(TERVALANE_LISTING_FIXTURES) + "/" + name, std::ios::binary);
    if (!file)
        throw std::runtime_error("missing fixture " + name);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

} // namespace tervalane::DirectoryListing
