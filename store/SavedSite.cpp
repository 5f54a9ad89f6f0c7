/*
 * Turns saved connection profiles into JSON and back, and derives from a profile what sign-in
 * needs: the SSH server, whether a password may be kept, and the keyring account it is kept under.
 * Encoding and decoding name the same keys, so a field added to one has to be added to the other.
 * sortedKeyEncoding() builds on the encoder, and the hash in the header builds on that text.
 */
#include "store/SavedSite.h"

#include "store/RecordCoding.h"
#include "store/SitePasswords.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

constexpr std::array<SiteSignInMethod, 4> signInMethods = {
    SiteSignInMethod::password, SiteSignInMethod::privateKey, SiteSignInMethod::interactive,
    SiteSignInMethod::agent};

template <typename Value>
std::optional<Value> optionalValue(const nlohmann::ordered_json& json, std::string_view key) {
    // A null pointer from json::member() becomes none; a member that is found must convert to
    // Value, and a failed conversion throws to the caller.
    const nlohmann::ordered_json* member = json::member(json, key);
    if (!member)
        return std::nullopt;
    return member->get<Value>();
}

} // namespace

std::optional<SiteSignInMethod> SiteSignInMethod::fromRawValue(std::string_view text) {
    // Matches against rawValue(), so the two directions cannot drift apart; a new method must also
    // join signInMethods or its text is not recognized.
    for (const SiteSignInMethod method : signInMethods)
        if (method.rawValue() == text)
            return method;
    return std::nullopt;
}

std::string_view SiteSignInMethod::rawValue() const {
    switch (kind_) {
    case Case::password:
        return "standard";
    case Case::privateKey:
        return "privateKey";
    case Case::interactive:
        return "interactive";
    case Case::agent:
        return "agent";
    }
    // Reached only if kind_ holds a value outside the four cases, which a cast could produce.
    return "standard";
}

std::optional<SSHHost> SavedSite::sshHost() const {
    if (mode != TransferProtocol::sftp)
        return std::nullopt;
    // The SSHHost constructor does the checking; its TervalaneError is turned into none here,
    // while other exceptions still pass.
    try {
        return SSHHost(host, port);
    } catch (const TervalaneError&) {
        return std::nullopt;
    }
}

bool SavedSite::canStorePassword() const {
    if (anonymousFTP.value_or(false))
        return false;
    if (mode != TransferProtocol::sftp)
        return true;
    // With a fingerprint pinned, a missing method counts as "standard" and gives true, while
    // "privateKey" gives false. Without a fingerprint the result is false for either.
    return sshMethod.value_or("standard") == SiteSignInMethod::password.rawValue() &&
           sshFingerprint.has_value();
}

std::string SavedSite::credentialAccount() const {
    std::optional<std::string_view> pin;
    // An SFTP site without a fingerprint passes an empty pin, not none, so account() still adds a
    // separator for it. Pinning a fingerprint later therefore changes the account.
    if (mode == TransferProtocol::sftp)
        pin = sshFingerprint ? std::string_view(*sshFingerprint) : std::string_view();
    return sitePasswords::account(id, mode.rawValue(), host, port, username, pin);
}

std::string SavedSite::sortedKeyEncoding() const {
    // Plain nlohmann::json keeps object keys sorted, unlike ordered_json, so the conversion puts
    // the keys in alphabetical order before dumping.
    return nlohmann::json(encodedSavedSite(*this)).dump();
}

nlohmann::ordered_json encodedSavedSite(const SavedSite& site) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["id"] = site.id.text();
    json["name"] = site.name;
    if (site.originalID)
        json["originalID"] = site.originalID->text();
    json::putPresent(json, "sshMethod", site.sshMethod);
    json::putPresent(json, "anonymousFTP", site.anonymousFTP);
    json::putPresent(json, "sshFingerprint", site.sshFingerprint);
    json::putPresent(json, "activeFTP", site.activeFTP);
    json::putPresent(json, "filenameEncoding", site.filenameEncoding);
    json::putPresent(json, "startingDirectory", site.startingDirectory);
    json["mode"] = site.mode;
    json["host"] = site.host;
    json["port"] = site.port;
    json["username"] = site.username;
    return json;
}

SavedSite decodedSavedSite(const nlohmann::ordered_json& json) {
    SavedSite site;
    site.id = json::requiredUuid(json, "id");
    site.name = json::requiredString(json, "name");
    site.originalID = json::optionalUuid(json, "originalID");
    site.sshMethod = json::optionalString(json, "sshMethod");
    site.anonymousFTP = json::optionalBool(json, "anonymousFTP");
    site.sshFingerprint = json::optionalString(json, "sshFingerprint");
    site.activeFTP = json::optionalBool(json, "activeFTP");
    site.filenameEncoding = optionalValue<FTPFilenameEncoding>(json, "filenameEncoding");
    site.startingDirectory = json::optionalString(json, "startingDirectory");
    const std::optional<TransferProtocol> mode = optionalValue<TransferProtocol>(json, "mode");
    // An absent mode is an error rather than the struct's default of SFTP, so an incomplete record
    // cannot silently change its protocol.
    if (!mode)
        json::fail("mode", "a transfer protocol");
    site.mode = *mode;
    site.host = json::requiredString(json, "host");
    const std::optional<std::int64_t> port = json::optionalInt64(json, "port");
    if (!port)
        json::fail("port", "an integer");
    site.port = *port;
    site.username = json::requiredString(json, "username");
    return site;
}

} // namespace tervalane
