/*
 * Validates, lists and changes the saved sites, each stored as JSON under its own id. Callers pass
 * back the site copy they were shown, and a change goes ahead only if that copy still equals the
 * stored record. Edits that can also affect a password run in a site transaction, which puts
 * password changes back if a later step throws. New and changed sites alike pass through save, so
 * its validation and site limit apply to them all.
 */
#include "platform/Unicode.h"
#include "store/RecordKinds.h"
#include "store/SitePasswordChanges.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <algorithm>

namespace tervalane {

namespace {

constexpr std::size_t maximumNameBytes = 256;
constexpr std::size_t copyNameClusters = 40;
constexpr std::string_view copySuffix = " Copy";

[[noreturn]] void fail(StoreFailure::Case kind) {
    throw StoreFailure(kind);
}

// The first 40 characters and " Copy". A long run of combining marks makes one
// character many bytes, so further whole characters go until the name fits.
std::string copyName(std::string_view name) {
    // The boundaries are byte offsets, one more than there are characters. Fifty one-byte
    // characters are cut at 40, giving 45 bytes with the suffix. Forty characters of 8 bytes would
    // need 325, so the loop steps back to 31, where 248 + 5 = 253 fits within 256.
    const std::vector<std::size_t> boundaries = unicode::graphemeBoundaries(name);
    std::size_t cluster = std::min(copyNameClusters, boundaries.size() - 1);
    while (cluster > 0 && boundaries[cluster] + copySuffix.size() > maximumNameBytes)
        --cluster;
    return std::string(name.substr(0, boundaries[cluster])) + std::string(copySuffix);
}

Bytes payloadOf(const SavedSite& site) {
    try {
        return bytesOf(encodedSavedSite(site).dump());
    } catch (const nlohmann::json::type_error&) {
        // A text that is not UTF-8 cannot be stored.
        fail(StoreFailure::Case::invalidRecord);
    }
}

// A site without a method counts as using the password, so writing that default out is not a
// change of method.
bool sameSignInMethod(const SavedSite& a, const SavedSite& b) {
    const std::string_view standard = SiteSignInMethod::password.rawValue();
    return a.sshMethod.value_or(std::string(standard)) ==
           b.sshMethod.value_or(std::string(standard));
}

} // namespace

// Throws on the first rule broken and changes nothing in the site. Several calls are made just for
// their throw, and the host is stored as given, not in its validated form.
void SiteStore::validate(const SavedSite& site) {
    if (unicode::trimmed(site.name).empty() ||
        !unicode::isSizedPrintableText(site.name, maximumNameBytes))
        fail(StoreFailure::Case::invalidRecord);
    if (site.sshMethod && !SiteSignInMethod::fromRawValue(*site.sshMethod))
        fail(StoreFailure::Case::invalidRecord);
    if (site.anonymousFTP.value_or(false) &&
        (site.mode == TransferProtocol::sftp || site.username != "anonymous"))
        fail(StoreFailure::Case::invalidRecord);
    if (site.startingDirectory)
        RemotePath::absolute(*site.startingDirectory);
    if (site.port < 1 || site.port > 65535)
        throw TervalaneError(TervalaneError::Case::invalidPort);
    const std::string host = Connection::validatedHost(site.host, false);
    const std::string_view scheme = site.mode == TransferProtocol::implicitFTPS ? "ftps" : "ftp";
    // The password argument is empty because a site record holds none; it is checked separately
    // when one is saved.
    connectionRules::checkAddressAndCredentials(scheme, host, site.port, site.username, "");
}

std::vector<SavedSite> SiteStore::sites() {
    return executor_.run([this] {
        std::vector<SavedSite> found;
        for (const StoredRecord& stored : records(recordKind::site)) {
            SavedSite site = decodedSavedSite(nlohmann::ordered_json::parse(stored.payload));
            // One record stored under the wrong id fails the whole listing instead of being
            // skipped.
            if (stored.id != site.id.text())
                fail(StoreFailure::Case::invalidRecord);
            found.push_back(std::move(site));
        }
        // Stable, so names that compare equal keep the order of their ids.
        std::stable_sort(found.begin(), found.end(), [](const SavedSite& a, const SavedSite& b) {
            return unicode::localizedStandardCompare(a.name, b.name) < 0;
        });
        return found;
    });
}

// Adds a site or overwrites the one with the same id. The limit applies only to new ids, so a full
// store can still be edited.
void SiteStore::save(const SavedSite& site) {
    executor_.run([&] {
        validate(site);
        const Bytes payload = payloadOf(site);
        // The record ids are the sites' ids; counting them needs no decoding.
        const std::string id = site.id.text();
        const std::vector<StoredRecord> stored = records(recordKind::site);
        const bool known = std::any_of(stored.begin(), stored.end(),
                                       [&](const StoredRecord& other) { return other.id == id; });
        if (!known && stored.size() >= maximumSites)
            fail(StoreFailure::Case::invalidRecord);
        put(recordKind::site, id, payload);
    });
}

// Compares the encodings with sorted keys, so every encoded field counts but their order does not.
// A deleted site also gives siteChanged.
void SiteStore::requireUnchangedSite(const SavedSite& site) {
    const std::optional<Bytes> payload = record(recordKind::site, site.id.text());
    if (!payload)
        fail(StoreFailure::Case::siteChanged);
    const SavedSite stored = decodedSavedSite(nlohmann::ordered_json::parse(*payload));
    std::string given;
    try {
        given = site.sortedKeyEncoding();
    } catch (const nlohmann::json::type_error&) {
        // Not UTF-8, so it cannot be the stored copy.
        fail(StoreFailure::Case::siteChanged);
    }
    if (stored.sortedKeyEncoding() != given)
        fail(StoreFailure::Case::siteChanged);
}

void SiteStore::createSite(const SavedSite& site) {
    if (site.originalID || site.sshFingerprint)
        fail(StoreFailure::Case::invalidRecord);
    saveConnectedSite(site, std::nullopt, std::nullopt);
}

// Without replacing, the id must be unused; with it, the stored site must still equal that copy.
// An absent password leaves the stored one alone. The password is written last, after the site has
// been saved and the password has passed its check.
void SiteStore::saveConnectedSite(const SavedSite& site, const std::optional<SavedSite>& replacing,
                                  const std::optional<std::string>& password) {
    executor_.run([&] {
        inSiteTransaction([&](SitePasswordChanges& passwords) {
            if (!replacing) {
                if (record(recordKind::site, site.id.text()))
                    fail(StoreFailure::Case::siteChanged);
            } else {
                if (replacing->id != site.id)
                    fail(StoreFailure::Case::siteChanged);
                requireUnchangedSite(*replacing);
            }
            save(site);
            if (password) {
                validateSavedPassword(*password, site);
                passwords.write(site.credentialAccount(), *password);
            }
        });
    });
}

// The check comes first, because after the change the stored site no longer equals expected. The
// password removed is that of the old account, which the edited site may no longer name.
void SiteStore::changeSite(const SavedSite& expected, bool discardingPassword,
                           const std::function<void()>& change) {
    inSiteTransaction([&](SitePasswordChanges& passwords) {
        requireUnchangedSite(expected);
        change();
        if (discardingPassword)
            passwords.remove(expected.credentialAccount());
    });
}

void SiteStore::updateSite(const SavedSite& edited, const SavedSite& replacing) {
    executor_.run([&] {
        if (edited.id != replacing.id)
            fail(StoreFailure::Case::siteChanged);
        // The old password is dropped when it would no longer belong to the sign-in: a different
        // account, a different method, or anonymous FTP switched on or off. An absent anonymous
        // flag equals false.
        const bool dropPassword =
            edited.credentialAccount() != replacing.credentialAccount() ||
            !sameSignInMethod(edited, replacing) ||
            edited.anonymousFTP.value_or(false) != replacing.anonymousFTP.value_or(false);
        changeSite(replacing, dropPassword, [&] { save(edited); });
    });
}

void SiteStore::renameSite(const SavedSite& site, const std::string& name) {
    executor_.run([&] {
        requireUnchangedSite(site);
        SavedSite renamed = site;
        renamed.name = name;
        save(renamed);
    });
}

// The copy gets its own id, so save treats it as new and the site limit applies. Its link to an
// original is cleared, and no password is copied here.
SavedSite SiteStore::duplicateSite(const SavedSite& site) {
    return executor_.run([&] {
        requireUnchangedSite(site);
        SavedSite copy = site;
        copy.id = Uuid::random();
        copy.name = copyName(site.name);
        copy.originalID = std::nullopt;
        save(copy);
        return copy;
    });
}

void SiteStore::remove(const SavedSite& site) {
    executor_.run(
        [&] { changeSite(site, true, [&] { remove(recordKind::site, site.id.text()); }); });
}

} // namespace tervalane
