/*
 * Supplies the random identity that usage reports carry, split between a keyring item and a plain
 * preference. installation() first tries stored(), which accepts the pair only when both halves
 * agree, and otherwise has makeNew() build a fresh one. The preference is written last, after the
 * item has been read back, so it names a new identifier only once the keyring holds it. Keyring
 * reads and writes go through keyring(), which turns a missing service into a storage error.
 */
#include "kit/HalvexUsageInstallation.h"

#include "kit/HalvexError.h"
#include "kit/HalvexSecureRandom.h"
#include "kit/HalvexSecurityError.h"
#include "platform/AsciiCase.h"

#include <nlohmann/json.hpp>

namespace halvex {

namespace {

constexpr const char* storageUnavailable = "Usage reporting storage is unavailable.";
constexpr const char* notSaved = "The installation could not be saved.";
constexpr std::size_t tokenBytes = 32;

// Upper-case digits are refused, since makeNew() writes lower-case ones only.
bool isToken(const std::string& token) {
    return token.size() == 2 * tokenBytes &&
           token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Without a Secret Service there is no storage at all, and no file takes its
// place; every other keyring failure, a locked keyring among them, is passed on.
template <class Call> auto keyring(Call call) {
    try {
        return call();
    } catch (const HalvexSecurityError& error) {
        if (error.kind() == HalvexSecurityError::Case::operation &&
            error.status() == keychainStatus::notAvailable)
            throw HalvexError::storage(storageUnavailable);
        // Rethrown unchanged, so a locked keyring stays distinguishable from having no keyring at
        // all.
        throw;
    }
}

} // namespace

std::string usageChannelKey(const std::string& channel, const std::string& suffix) {
    // The channel "retail" and suffix "Installation.v1" give
    // "Halvex.Activity.Schedule.retail.Installation.v1".
    return "Halvex.Activity.Schedule." + channel + "." + suffix;
}

std::string HalvexUsageInstallation::lowerCaseId() const {
    return tervalane::ascii::lowercased(id.text());
}

std::vector<std::uint8_t> HalvexUsageInstallation::encoded() const {
    const std::string text = nlohmann::json{{"id", id.text()}, {"token", token}}.dump();
    return {text.begin(), text.end()};
}

std::optional<HalvexUsageInstallation>
HalvexUsageInstallation::decode(std::span<const std::uint8_t> data) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so ends in nullopt.
    const auto json = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto id = json.find("id");
    const auto token = json.find("token");
    if (id == json.end() || token == json.end() || !id->is_string() || !token->is_string())
        return std::nullopt;
    const auto uuid = tervalane::Uuid::parse(id->get<std::string>());
    if (!uuid)
        return std::nullopt;
    // The form of the token is not checked here; stored() does that.
    return HalvexUsageInstallation{*uuid, token->get<std::string>()};
}

std::optional<HalvexKeychainSecretStore>
HalvexUsageInstallationRecord::deviceStore(const std::string& bundleIdentifier) {
    if (bundleIdentifier.empty())
        return std::nullopt;
    try {
        return HalvexKeychainSecretStore(bundleIdentifier + ".usage-reporting",
                                         HalvexKeychainSecretStore::Storage::deviceOnly);
    } catch (const HalvexSecurityError&) {
        return std::nullopt;
    }
}

HalvexUsageInstallationRecord::HalvexUsageInstallationRecord(
    std::shared_ptr<HalvexPreferences> preferences,
    std::optional<HalvexKeychainSecretStore> secretStore, std::string channel)
    : preferences_(std::move(preferences)), secretStore_(std::move(secretStore)),
      channel_(std::move(channel)) {}

std::string HalvexUsageInstallationRecord::identifierKey() const {
    return usageChannelKey(channel_, identifierSuffix);
}

std::string HalvexUsageInstallationRecord::account() const {
    return channel_ + ".installation";
}

HalvexUsageInstallation HalvexUsageInstallationRecord::installation() const {
    if (!secretStore_)
        throw HalvexError::storage(storageUnavailable);
    if (auto record = stored())
        return *record;
    return makeNew();
}

std::optional<HalvexUsageInstallation> HalvexUsageInstallationRecord::stored() const {
    // The preference is read first, so without a named identifier the keyring is not touched.
    const auto values = preferences_->storedValues({identifierKey()});
    const auto named = values.find(identifierKey());
    if (named == values.end() || !named->second.text())
        return std::nullopt;
    // An error leaves through here as an exception. Returning nullopt instead would make
    // installation() replace an identity that may be perfectly good.
    const auto data = keyring([&] { return secretStore_->readWithoutUserInteraction(account()); });
    if (!data)
        return std::nullopt;
    auto record = HalvexUsageInstallation::decode(*data);
    // Because the two must match, removing the preference alone retires a record; usage reporting
    // relies on this after a conflict.
    if (!record || record->lowerCaseId() != *named->second.text() || !isToken(record->token))
        return std::nullopt;
    return record;
}

HalvexUsageInstallation HalvexUsageInstallationRecord::makeNew() const {
    // Drawn before anything is written, so a failing random source leaves both stores as they
    // were.
    const std::vector<std::uint8_t> random = HalvexSecureRandom::bytes(tokenBytes);
    HalvexUsageInstallation record{tervalane::Uuid::random(), {}};
    static constexpr char digits[] = "0123456789abcdef";
    for (std::uint8_t byte : random) {
        // High half first: the byte 0xA7 becomes "a7", and 32 bytes become 64 digits.
        record.token += digits[byte >> 4];
        record.token += digits[byte & 0x0F];
    }
    const std::vector<std::uint8_t> data = record.encoded();
    keyring([&] {
        secretStore_->writeWithoutUserInteraction(data, account());
        return 0;
    });
    // Read without unlocking: the keyring may have been locked in between.
    if (keyring([&] { return secretStore_->readWithoutUserInteraction(account()); }) != data)
        throw HalvexError::storage(notSaved);
    // If this fails, the new item stays in the keyring but the preference does not name it, so
    // stored() rejects the pair and the next call starts over.
    if (!preferences_->set(identifierKey(), record.lowerCaseId()))
        throw HalvexError::storage(notSaved);
    return record;
}

} // namespace halvex
