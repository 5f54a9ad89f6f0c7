#pragma once

#include "kit/HalvexSecretStore.h"
#include "platform/Bytes.h"
#include "platform/SecretText.h"
#include "platform/Uuid.h"
#include "store/PreparedStatements.h"
#include "store/RecentEndpoint.h"
#include "store/SavedLocalPlace.h"
#include "store/SavedSite.h"
#include "store/SerialExecutor.h"
#include "store/TransferQueueRecords.h"
#include "store/TransferRecord.h"
#include "store/TrustedSSHServer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace tervalane {

class Connection;

class SitePasswordChanges;
class WorkspaceDatabaseLease;

// A payload is the record's JSON encoding in UTF-8, 1 byte to 1 MiB.
struct StoredRecord {
    std::string id;
    Bytes payload;
    friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

struct RecordWrite {
    std::string kind;
    std::string id;
    Bytes payload;
};

struct RecordKey {
    std::string kind;
    std::string id;
};

// The one owner of the workspace database "Workspace.sqlite" and its lock file
// "Workspace.lock". Every operation runs on the store's own serial executor, one
// at a time over one SQLite connection; any thread may call them and waits for
// the result. The database is opened by the first operation and stays open
// until the store goes; a failed open is retried by the next operation.
//
// Failures are StoreFailure values, except a workspace folder that cannot be
// created, which is the std::system_error of the failed call.
class SiteStore {
public:
    // How soon a write is on disk. The write-ahead log keeps writes in order,
    // so one that waits for the next synced write is taken to disk by it; only
    // a crash of the computer before then (not of the application) loses it,
    // and everything written after it with it. For steps whose loss leaves a
    // state the next attempt recovers from. Without the log every write syncs.
    enum class Durability { synced, withNextSync };

    // location: the workspace folder; none means "Tervalane" in the user's
    // application-support folder. credentials: the secret store for site
    // passwords; none means the keyring. Nothing is opened yet.
    explicit SiteStore(std::optional<std::string> location = std::nullopt,
                       std::shared_ptr<const halvex::HalvexSecretStore> credentials = nullptr);
    // Closes the connection, then gives the lock back.
    ~SiteStore();
    SiteStore(const SiteStore&) = delete;
    SiteStore& operator=(const SiteStore&) = delete;

    // The database file's path with symbolic links resolved.
    std::string databaseIdentity();
    // Failure injection for tests: while set, every commit is refused and
    // rolled back, as when the database cannot be written.
    void refuseCommits(bool refuse);
    // For tests: SQLite's synchronous setting of the store's connection (2 is
    // FULL).
    int synchronousSetting();

    std::optional<Bytes> record(std::string_view kind, std::string_view id);
    // Every record of the kind in byte order of the id.
    std::vector<StoredRecord> records(std::string_view kind);
    void put(std::string_view kind, std::string_view id, const Bytes& payload);
    // One transaction: clear the kind, then the removals, then the writes, in
    // order; any failure leaves every row as it was.
    void writeWork(const std::vector<RecordWrite>& writes,
                   const std::optional<std::string>& clearing = std::nullopt,
                   const std::vector<RecordKey>& removing = {},
                   Durability durability = Durability::synced);
    // The saved download record with this id, or none. A payload that does not
    // decode throws the decoder's error; one holding another id is invalidRecord.
    std::optional<TransferRecord> savedTransfer(const Uuid& id);
    // Deleting a missing record succeeds.
    void remove(std::string_view kind, std::string_view id);

    // The workspace's local root folder, kept as its folder grant.
    void saveFolder(const std::string& folder);
    // The root's current path, proved to be the chosen folder; none when no
    // root was saved. A failed proof throws and leaves the record as it is.
    std::optional<std::string> restoreFolder();

    // Saved local places: at most 20, no two of one folder or one path. Every
    // list comes back in display order; a change happens only while the
    // caller's copy of a place equals the stored one in every field.
    std::vector<SavedLocalPlace> savedLocalPlaces();
    // Saving a folder that is already saved refreshes that place under its id.
    std::vector<SavedLocalPlace> saveLocalPlace(const std::string& folder);
    std::vector<SavedLocalPlace> saveLocalPlace(const SavedLocalPlace& place);
    std::vector<SavedLocalPlace> removeLocalPlace(const SavedLocalPlace& place);
    // The place's folder now; any failed proof is LocalPlaceError.accessRequired.
    std::string activateLocalPlace(const SavedLocalPlace& place);
    // After access was lost: the chosen folder must be the place's own folder.
    std::vector<SavedLocalPlace> restoreLocalPlace(const SavedLocalPlace& place,
                                                   const std::string& folder);
    std::vector<SavedLocalPlace> restoreLocalPlace(const SavedLocalPlace& place,
                                                   const SavedLocalPlace& replacement);
    // Recent connections, newest first, at most 20; a longer stored list is
    // invalidRecord and a payload that does not decode throws the decoder's error.
    std::vector<RecentEndpoint> recentConnections();
    // Puts the connection's protocol, host and port first (replacing the entry
    // with the same id) and returns the new list.
    std::vector<RecentEndpoint> rememberRecent(const Connection& connection);
    // Stores the empty list, which also replaces a damaged one.
    void clearRecents();

    // Saved sites. Every change is optimistic: the caller passes the copy the
    // user saw, and a stored copy that differs from it in its sorted-key JSON
    // form (or is gone) refuses the change as siteChanged, writing nothing.
    // Invalid sites are invalidRecord or the TervalaneError (or path error) of
    // the failed rule; nothing is written for them either.

    // Every saved site, sorted by name as a file manager sorts; equal names
    // keep the order of their ids. A record that does not decode fails the
    // whole listing.
    std::vector<SavedSite> sites();
    // Validates and upserts one site, checking no copy and touching no password;
    // a new site beyond 10,000 is invalidRecord.
    void save(const SavedSite& site);
    // A new site without a pin or an original id (else invalidRecord).
    void createSite(const SavedSite& site);
    // In one transaction: the site (new when replacing is none, else an unchanged
    // replaced copy with the same id) and, when given, its password. On failure
    // the keyring item is put back as it was.
    void saveConnectedSite(const SavedSite& site, const std::optional<SavedSite>& replacing,
                           const std::optional<std::string>& password);
    // Stores the edit; the saved password goes with it when the account, the
    // sign-in method or the anonymous flag changes.
    void updateSite(const SavedSite& edited, const SavedSite& replacing);
    // The password stays: the name is not part of its account.
    void renameSite(const SavedSite& site, const std::string& name);
    // A stored copy under a new id with " Copy" after at most 40 characters of
    // the name (fewer when that would pass the name's 256 bytes), no original
    // id and no password; the pin is kept.
    SavedSite duplicateSite(const SavedSite& site);
    // The site and its saved password, together or not at all.
    void remove(const SavedSite& site);

    // Site passwords, in the keyring under the site's credentialAccount.
    // Keyring failures are passed on unchanged.

    // Writes the password for a stored site with the same id and account
    // (else invalidRecord), without the password rules.
    void remember(const std::string& password, const SavedSite& site);
    // The item of the site's account, whatever the site; a stored item that is
    // not UTF-8 is invalidRecord and stays.
    std::optional<SecretText> password(const SavedSite& site);
    // For an unchanged site: none, without asking the keyring, when the site
    // cannot store a password; else password(site).
    std::optional<SecretText> savedPassword(const SavedSite& site);
    // For an unchanged site that can store a password (else
    // passwordNotSupported), a password that passes the rules (else
    // TervalaneError::invalidCredential).
    void updatePassword(const std::string& password, const SavedSite& site);
    void forgetSavedPassword(const SavedSite& site);
    // Deleting a missing item succeeds.
    void forgetPassword(const SavedSite& site);

    // SSH trust: the "ssh-trust" records merged with the pins of saved SFTP
    // sites. A record that is damaged or not in the form a write gives it
    // fails every read of trust; reads never change or delete it.

    // Every trusted server, in a file manager's order of "host:port".
    std::vector<TrustedSSHServer> trustedSSHServers();
    // The one key trusted for the server (canonical host), or none; two or
    // more are conflictingSSHKeys.
    std::optional<SSHHostKey> trustedSSHKey(const SSHHost& server);
    // Stores an accepted key; a different key than the trusted one is
    // sshTrustChanged and writes nothing.
    void rememberSSHKey(const SSHHostKey& key, const SSHHost& server);
    // Removes the server's trust record and the pins and saved passwords of
    // its SFTP sites, all together. shown is the server as the user last saw
    // it: when it is gone or its fingerprints differ now, sshTrustChanged.
    // On failure every deleted password is put back (credentialRecoveryRequired
    // when that fails too).
    void forgetSSHServer(const TrustedSSHServer& shown);

    // The site archive: a JSON file of saved sites, without passwords, pins
    // or links to earlier imports, at most 10 MiB and 10,000 sites.

    // Writes every saved site, an imported one under its original id, as a
    // pretty-printed archive with sorted keys. The file is replaced whole or
    // not at all; its failures are std::system_error.
    void exportSites(const std::string& destination);
    // Adds each archived site whose id is neither the id nor the original id
    // of a saved site, under a new id, all in one transaction; returns how
    // many. A file that is empty, too large, of another version, with too
    // many sites or a repeated id, or that would pass 10,000 saved sites is
    // invalidRecord, and so is anything but a regular file or a file nested
    // too deep; an invalid site is its validation failure; a file that is not
    // an archive is the decoder's error. Nothing is added then.
    std::size_t importSites(const std::string& source);

    // Every saved download record, oldest first (equal times in id order). One
    // record that does not decode, is stored under another id or holds an
    // unsafe file name, local name or parent component fails the whole load.
    std::vector<TransferRecord> savedTransfers();
    // Stores the record and, for completed, cancelled or failed, moves its
    // queue entry to completed or stopped in the same transaction.
    void saveTransfer(const TransferRecord& record, Durability durability = Durability::synced);
    // The same for several records in one transaction.
    void saveTransfers(const std::vector<TransferRecord>& records,
                       Durability durability = Durability::synced);

    // The queue. Every change is one transaction, written only after every
    // check passed; a refused change writes nothing. Entries that a caller
    // shows are checked by revision: a stale one is TransferQueueFailure::changed.
    std::optional<TransferQueueEntry> queueEntry(const TransferQueueID& id);
    std::unordered_map<TransferQueueID, TransferQueueEntry> queueEntries();
    // A missing control record reads as next order 0, not paused.
    TransferQueueControl queueControl();
    // Puts a saved transfer into the queue or back into it. running asks for it
    // to run (paused while the queue is manually paused); explicitly revives a
    // cancelled entry, replaces the binding (clearing it when none valid is
    // given) and brings a failed download back.
    TransferQueueEntry admitQueueTransfer(const TransferQueueID& id, const Connection& connection,
                                          const std::optional<QueueResumeBinding>& binding,
                                          bool running, bool explicitly);
    // The same for several transfers of one connection, in their order, in
    // one transaction: any refusal writes nothing.
    std::vector<TransferQueueEntry>
    admitQueueTransfers(const std::vector<TransferQueueID>& ids, const Connection& connection,
                        const std::optional<QueueResumeBinding>& binding, bool running,
                        bool explicitly);
    // Sets the intent and issue of the listed entries (never out of cancelled,
    // never of a completed transfer) and, when given, the manual pause. The
    // snapshot holds every entry, or with selectedOnly the listed ones found.
    TransferQueueSnapshot setQueueIntent(const std::vector<TransferQueueID>& ids,
                                         TransferQueueIntent intent,
                                         std::optional<bool> manuallyPaused,
                                         const std::optional<std::string>& issue,
                                         bool selectedOnly);
    // Gives pending transfers of one priority the order numbers they hold now,
    // in list order; returns the written entries in list order.
    std::vector<TransferQueueEntry>
    reorderQueue(const std::vector<TransferQueueID>& ids,
                 const std::unordered_map<TransferQueueID, Uuid>& expected);
    // Moves a pending transfer to the end of the priority, also the same one.
    TransferQueueEntry setQueuePriority(const TransferQueueID& id, TransferQueuePriority priority,
                                        const Uuid& expected);
    // The transfer's own record and its entry; an upload's items stay.
    void removeQueueTransfer(const TransferQueueID& id);
    // Rows for other writers' transactions; none when there is no entry.
    std::optional<RecordWrite> completedQueueRow(const TransferQueueID& id, Date now);
    std::optional<RecordWrite> stoppedQueueRow(const TransferQueueID& id, bool cancelled);

    // For the queue's other writers, which build their rows inside perform():
    // a new entry with the control record's next order, normal and paused
    // (the control record advances; invalidRecord at the largest order), and
    // the rows of an entry and of the control record.
    TransferQueueEntry allocateQueueEntry(const TransferQueueID& id, TransferQueueControl& control);
    static RecordWrite queueRow(const TransferQueueEntry& entry);
    static RecordWrite queueControlRow(const TransferQueueControl& control);

    // Resuming queued transfers unattended, from the saved site they were
    // started from. A refusal is a TransferQueueFailure telling the user to
    // reconnect; nothing is written and nothing is guessed.

    // Whether binding may resume a transfer to endpoint: its site is stored
    // unchanged, can store a password and agrees with the endpoint
    // (changedProfile otherwise); for SFTP the endpoint's pin is the site's
    // and the one key trusted for the server (trustRequired otherwise).
    void validateQueueBinding(const QueueResumeBinding& binding,
                              const TransferRecord::Endpoint& endpoint);
    // The binding for a session opened from site, or none when the
    // connection is not exactly that site or signed in with another password
    // than the saved one. A stale site is siteChanged.
    std::optional<QueueResumeBinding> queueBinding(const SavedSite& site,
                                                   const Connection& connection,
                                                   const std::string& signedInWith);
    // Reads a site password by its account without ever asking the user;
    // QueueLaunchCredential::read in the application.
    using CredentialReader = std::function<std::optional<Bytes>(const std::string& account)>;
    // The connection that resumes the running queue entry, rebuilt from its
    // transfer's endpoint, its binding and the saved password; an SFTP one
    // signs in with the password and the pin only. Plain FTP needs no fresh
    // permission here: the user gave it when the transfer started.
    Connection restoredQueueConnection(const TransferQueueID& id,
                                       const CredentialReader& readCredential);

    // Runs work on the store's executor, so several operations happen with no
    // other store operation in between; operations called inside run inline.
    template <class Work> std::invoke_result_t<Work&> perform(Work&& work) {
        return executor_.run(work);
    }

    static constexpr std::size_t maximumPayloadBytes = 1'048'576;
    // More saved sites or local places than these means the store was filled
    // by something other than this application: listing them fails and adding
    // one is refused.
    static constexpr std::size_t maximumSites = 10'000;
    static constexpr std::size_t maximumLocalPlaces = 20;

private:
    static void validate(const SavedSite& site);
    static void validateSavedPassword(std::string_view password, const SavedSite& site);
    void requireUnchangedSite(const SavedSite& site);
    // In one site transaction: the unchanged check of expected, the change,
    // then (when asked) deleting expected's password.
    void changeSite(const SavedSite& expected, bool discardingPassword,
                    const std::function<void()>& change);

    sqlite3* open();
    // Runs work inside BEGIN IMMEDIATE … COMMIT, rolling back on any failure.
    void inTransaction(const std::function<void()>& work);
    // inTransaction for changes that also change site passwords through the
    // given record: on any failure the database is rolled back and every
    // changed item put back; a put-back that fails turns the failure into
    // credentialRecoveryRequired.
    void inSiteTransaction(const std::function<void(SitePasswordChanges&)>& work);
    // The injected secret store, else the keyring's site-password items.
    std::shared_ptr<const halvex::HalvexSecretStore> passwordStore() const;

    using LocalPlaces = std::vector<SavedLocalPlace>;
    // Name, then path, by the file manager's order, then id text.
    static LocalPlaces sortedLocalPlaces(LocalPlaces places);
    // Reads the list, applies change and returns the result sorted, all in one
    // IMMEDIATE transaction.
    LocalPlaces changeLocalPlaces(const std::function<LocalPlaces(LocalPlaces)>& change);

    // The server of a queued transfer, or none when it is completed or an
    // upload has neither plan nor recovery. A missing transfer is changed; with
    // requirePending one that is neither queued nor paused is notPending.
    std::optional<TransferRecord::Endpoint> queueEndpoint(const TransferQueueID& id,
                                                          bool requirePending);

    // Back to syncing every commit after a write that waited; a connection
    // that refuses is closed, so the next call opens it with FULL again.
    void syncEveryCommit();
    // Takes writes that waited for a synced one to disk once the store is
    // idle, so that none waits longer than a pause in the work: a checkpoint
    // syncs the log before it copies it into the database.
    void syncWaitingWrites();
    // Finalizes the kept statements, then closes the connection.
    void closeDatabase();

    sqlite3* database_ = nullptr;
    PreparedStatements statements_;
    bool writeAheadLog_ = false;
    bool waitingWrites_ = false;
    std::unique_ptr<WorkspaceDatabaseLease> databaseLease_;
    std::optional<std::string> location_;
    std::shared_ptr<const halvex::HalvexSecretStore> injectedVault_;
    // Last, so its thread stops before the members it uses go.
    SerialExecutor executor_;
};

} // namespace tervalane
