#include "platform/Unicode.h"
#include "store/RecordCoding.h"
#include "store/RecordKinds.h"
#include "store/SitePasswordChanges.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "transport/SSHCredentials.h"

#include <algorithm>
#include <map>
#include <set>

namespace tervalane {

namespace {

[[noreturn]] void fail(StoreFailure::Case kind) {
    throw StoreFailure(kind);
}

// The payload of an "ssh-trust" record: one accepted key of one server.
struct SSHTrustRecord {
    SSHHost endpoint;
    SSHHostKey key;
};

SSHTrustRecord decodedTrustRecord(const StoredRecord& stored) {
    const auto json = nlohmann::ordered_json::parse(stored.payload);
    const auto& endpoint = json::requiredMember(json, "endpoint", "an SSH host");
    const auto& key = json::requiredMember(json, "key", "an SSH host key");
    const auto host = endpoint.get<SSHHost>();
    const auto hostKey = key.get<SSHHostKey>();
    // Validated again, and required to be in the form a write gives it, so a
    // record planted or damaged outside the store never passes as trust.
    const SSHHost checkedHost(host.host(), host.port());
    const SSHHostKey checkedKey(hostKey.fingerprint(), hostKey.algorithm());
    if (checkedHost != host || checkedKey != hostKey || stored.id != host.address())
        fail(StoreFailure::Case::invalidRecord);
    return {host, hostKey};
}

Bytes payloadOf(const SSHTrustRecord& record) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["endpoint"] = record.endpoint;
    json["key"] = record.key;
    return bytesOf(json.dump());
}

bool isServerSite(const SavedSite& site, const SSHHost& server) {
    const std::optional<SSHHost> host = site.sshHost();
    return host && *host == server && site.sshFingerprint;
}

} // namespace

std::vector<TrustedSSHServer> SiteStore::trustedSSHServers() {
    return executor_.run([this] {
        struct Entry {
            SSHHost endpoint;
            std::map<std::string, SSHHostKey> keys;
        };
        std::map<std::string, Entry> servers;
        const auto enter = [&](const SSHHost& endpoint, const SSHHostKey& key) {
            Entry& entry =
                servers.try_emplace(endpoint.address(), Entry{endpoint, {}}).first->second;
            entry.keys.insert_or_assign(key.fingerprint(), key);
        };
        for (const SavedSite& site : sites()) {
            const std::optional<SSHHost> host = site.sshHost();
            if (!host || !site.sshFingerprint)
                continue;
            enter(*host, SSHHostKey(SSHCredentials::normalizedFingerprint(*site.sshFingerprint)));
        }
        // After the sites, so a record's algorithm name wins over a site's pin.
        for (const StoredRecord& stored : records(recordKind::sshTrust)) {
            const SSHTrustRecord record = decodedTrustRecord(stored);
            enter(record.endpoint, record.key);
        }
        std::vector<TrustedSSHServer> found;
        for (auto& [address, entry] : servers) {
            TrustedSSHServer server{entry.endpoint, {}};
            for (auto& [fingerprint, key] : entry.keys)
                server.keys.push_back(key);
            found.push_back(std::move(server));
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const TrustedSSHServer& a, const TrustedSSHServer& b) {
                             return unicode::localizedStandardCompare(a.id(), b.id()) < 0;
                         });
        return found;
    });
}

std::optional<SSHHostKey> SiteStore::trustedSSHKey(const SSHHost& server) {
    return executor_.run([&]() -> std::optional<SSHHostKey> {
        const std::vector<TrustedSSHServer> servers = trustedSSHServers();
        const auto found =
            std::find_if(servers.begin(), servers.end(),
                         [&](const TrustedSSHServer& s) { return s.endpoint == server; });
        if (found == servers.end())
            return std::nullopt;
        if (found->keys.size() > 1)
            fail(StoreFailure::Case::conflictingSSHKeys);
        return found->keys.front();
    });
}

void SiteStore::rememberSSHKey(const SSHHostKey& key, const SSHHost& server) {
    executor_.run([&] {
        const std::optional<SSHHostKey> trusted = trustedSSHKey(server);
        // A different key is a trust change the user must review; the same
        // one may be stored again to add its algorithm name.
        if (trusted && trusted->fingerprint() != key.fingerprint())
            fail(StoreFailure::Case::sshTrustChanged);
        put(recordKind::sshTrust, server.address(), payloadOf({server, key}));
    });
}

void SiteStore::forgetSSHServer(const TrustedSSHServer& shown) {
    executor_.run([&] {
        const std::vector<TrustedSSHServer> servers = trustedSSHServers();
        const auto current =
            std::find_if(servers.begin(), servers.end(),
                         [&](const TrustedSSHServer& s) { return s.endpoint == shown.endpoint; });
        const auto fingerprints = [](const TrustedSSHServer& server) {
            std::set<std::string> set;
            for (const SSHHostKey& key : server.keys)
                set.insert(key.fingerprint());
            return set;
        };
        // The user decided on the list as shown; a list that moved on since
        // must be shown again first.
        if (current == servers.end() || fingerprints(*current) != fingerprints(shown))
            fail(StoreFailure::Case::sshTrustChanged);

        std::vector<SavedSite> pinned = sites();
        std::erase_if(pinned,
                      [&](const SavedSite& site) { return !isServerSite(site, shown.endpoint); });

        // The keyring is outside the transaction: every deleted password is
        // read first and put back when anything after it fails, so a failed
        // forget loses no password.
        inSiteTransaction([&](SitePasswordChanges& passwords) {
            for (SavedSite site : pinned) {
                // The account still has the pin in it.
                passwords.remove(site.credentialAccount());
                site.sshFingerprint = std::nullopt;
                put(recordKind::site, site.id.text(), bytesOf(encodedSavedSite(site).dump()));
            }
            remove(recordKind::sshTrust, shown.endpoint.address());
        });
    });
}

} // namespace tervalane
