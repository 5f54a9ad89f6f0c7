#pragma once

#include "store/SavedSite.h"
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"

#include <optional>
#include <ostream>
#include <string>
#include <variant>

namespace tervalane {

// Readable sites in test failures.
inline void PrintTo(const SavedSite& site, std::ostream* out) {
    *out << site.sortedKeyEncoding();
}

} // namespace tervalane

namespace tervalane::testing {

// A pin in the form the store keeps: padded Base64 of 32 bytes.
inline std::string pin(char filler) {
    return std::string(43, filler) + "=";
}

// A valid SFTP site with password sign-in and a pinned host key.
inline SavedSite sftpSite(std::string name = "Files") {
    SavedSite site;
    site.id = Uuid::random();
    site.name = std::move(name);
    site.sshFingerprint = pin('A');
    site.mode = TransferProtocol::sftp;
    site.host = "files.example.com";
    site.port = 22;
    site.username = "alice";
    return site;
}

inline SavedSite ftpSite(std::string name = "Uploads") {
    SavedSite site;
    site.id = Uuid::random();
    site.name = std::move(name);
    site.mode = TransferProtocol::explicitFTPS;
    site.host = "ftp.example.com";
    site.port = 21;
    site.username = "bob";
    return site;
}

// What an action threw: nothing, a store failure or a transport error.
using Outcome = std::variant<std::monostate, StoreFailure::Case, TervalaneError::Case>;

template <class Action> Outcome outcomeOf(Action&& action) {
    try {
        action();
    } catch (const StoreFailure& failure) {
        return failure.kind();
    } catch (const TervalaneError& error) {
        return error.kind();
    }
    return {};
}

} // namespace tervalane::testing
