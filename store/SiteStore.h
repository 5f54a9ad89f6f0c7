#pragma once

#include "kit/HalvexSecretStore.h"
#include "platform/Bytes.h"
#include "platform/Uuid.h"
#include "store/SerialExecutor.h"
#include "store/TransferRecord.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tervalane {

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

    std::optional<Bytes> record(std::string_view kind, std::string_view id);
    // Every record of the kind in byte order of the id.
    std::vector<StoredRecord> records(std::string_view kind);
    void put(std::string_view kind, std::string_view id, const Bytes& payload);
    // One transaction: clear the kind, then the removals, then the writes, in
    // order; any failure leaves every row as it was.
    void writeWork(const std::vector<RecordWrite>& writes,
                   const std::optional<std::string>& clearing = std::nullopt,
                   const std::vector<RecordKey>& removing = {});
    // The saved download record with this id, or none. A payload that does not
    // decode throws the decoder's error; one holding another id is invalidRecord.
    std::optional<TransferRecord> savedTransfer(const Uuid& id);
    // Deleting a missing record succeeds.
    void remove(std::string_view kind, std::string_view id);

    // Runs work on the store's executor, so several operations happen with no
    // other store operation in between; operations called inside run inline.
    template <class Work> std::invoke_result_t<Work&> perform(Work&& work) {
        return executor_.run(work);
    }

    static constexpr std::size_t maximumPayloadBytes = 1'048'576;

private:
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

    sqlite3* database_ = nullptr;
    std::unique_ptr<WorkspaceDatabaseLease> databaseLease_;
    std::optional<std::string> location_;
    std::shared_ptr<const halvex::HalvexSecretStore> injectedVault_;
    // Last, so its thread stops before the members it uses go.
    SerialExecutor executor_;
};

} // namespace tervalane
