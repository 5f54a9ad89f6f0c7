#pragma once

#include "platform/Uuid.h"
#include "transport/FTPFilenameEncoding.h"
#include "transport/SSHHost.h"
#include "transport/TransferProtocol.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// How an SFTP site signs in; stored in a site as its raw text.
class SiteSignInMethod {
public:
    enum class Case { password, privateKey, interactive, agent };

    static const SiteSignInMethod password;
    static const SiteSignInMethod privateKey;
    static const SiteSignInMethod interactive;
    static const SiteSignInMethod agent;

    constexpr SiteSignInMethod(Case kind) : kind_(kind) {}

    // Exactly "standard", "privateKey", "interactive" or "agent"; case-sensitive.
    static std::optional<SiteSignInMethod> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    constexpr Case kind() const { return kind_; }

    friend constexpr bool operator==(SiteSignInMethod, SiteSignInMethod) = default;

private:
    Case kind_;
};

inline constexpr SiteSignInMethod SiteSignInMethod::password{Case::password};
inline constexpr SiteSignInMethod SiteSignInMethod::privateKey{Case::privateKey};
inline constexpr SiteSignInMethod SiteSignInMethod::interactive{Case::interactive};
inline constexpr SiteSignInMethod SiteSignInMethod::agent{Case::agent};

// A connection profile the user keeps under a name, without its password
// (which is in the keyring). Decoding checks only the JSON types; SiteStore
// validates a site before storing it. id, mode, host, port and username are
// its identity: a change to any of them makes a saved password unreachable.
struct SavedSite {
    Uuid id;
    std::string name;
    // The id the site had in the archive it was imported from.
    std::optional<Uuid> originalID;
    // Raw text of a SiteSignInMethod, kept as stored so that a bad text is
    // refused by validation rather than lost by decoding; none means "standard".
    std::optional<std::string> sshMethod;
    std::optional<bool> anonymousFTP;
    // The pinned SHA-256 host-key fingerprint of an SFTP site.
    std::optional<std::string> sshFingerprint;
    std::optional<bool> activeFTP;
    std::optional<FTPFilenameEncoding> filenameEncoding;
    // An absolute server folder to open after connecting.
    std::optional<std::string> startingDirectory;
    TransferProtocol mode = TransferProtocol::sftp;
    std::string host;
    std::int64_t port = 0;
    std::string username;

    // For an SFTP site with a valid port and host, its server under the
    // canonical host; none otherwise (never an error).
    std::optional<SSHHost> sshHost() const;
    // Anonymous sites never; FTP sites always; SFTP sites only with password
    // sign-in and a pinned fingerprint.
    bool canStorePassword() const;
    // The keyring account of the site's password (see sitePasswords::account).
    std::string credentialAccount() const;

    // The JSON form with sorted keys: two copies of a site count as the same
    // stored site exactly when these texts are byte-equal.
    std::string sortedKeyEncoding() const;

    friend bool operator==(const SavedSite&, const SavedSite&) = default;
};

// The record payload form: keys in field order, absent optionals left out.
nlohmann::ordered_json encodedSavedSite(const SavedSite& site);
// Requires id, name, mode, host, port and username; optionals may be missing
// or null; unknown keys are ignored. json::DecodingError otherwise.
SavedSite decodedSavedSite(const nlohmann::ordered_json& json);

} // namespace tervalane

template <> struct nlohmann::adl_serializer<tervalane::SavedSite> {
    template <typename Json> static void to_json(Json& json, const tervalane::SavedSite& site) {
        json = Json(tervalane::encodedSavedSite(site));
    }
    template <typename Json> static tervalane::SavedSite from_json(const Json& json) {
        return tervalane::decodedSavedSite(nlohmann::ordered_json(json));
    }
};

template <> struct std::hash<tervalane::SavedSite> {
    std::size_t operator()(const tervalane::SavedSite& site) const {
        return std::hash<std::string>()(site.sortedKeyEncoding());
    }
};
