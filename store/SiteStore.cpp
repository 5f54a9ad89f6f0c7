/*
 * Keeps the workspace's records as payloads keyed by kind and id in one SQLite database, opened on
 * first use. Public operations hand their work to executor_, so the connection, its cached
 * statements and the flags about unsynced writes are used from one thread. Single reads and writes
 * go through Statement, while writeWork() groups changes in a transaction and may let its commit
 * wait for a later sync. Once the executor has been idle for a second, syncWaitingWrites()
 * checkpoints the log for such commits.
 */
#include "store/SiteStore.h"

#include "platform/ApplicationSupportFolder.h"
#include "platform/FileSystem.h"
#include "store/PreparedStatements.h"
#include "store/RecordKinds.h"
#include "store/StoreFailure.h"
#include "store/WorkspaceDatabaseLease.h"

#include <cerrno>
#include <initializer_list>
#include <sqlite3.h>
#include <system_error>

namespace tervalane {

namespace {

constexpr const char* createTable = "CREATE TABLE IF NOT EXISTS records(kind TEXT NOT NULL, id "
                                    "TEXT NOT NULL, payload BLOB NOT NULL, PRIMARY KEY(kind,id))";
constexpr const char* selectOne = "SELECT payload FROM records WHERE kind=? AND id=?";
constexpr const char* selectKind = "SELECT id,payload FROM records WHERE kind=? ORDER BY id";
constexpr const char* upsert = "INSERT INTO records(kind,id,payload) VALUES(?,?,?) ON "
                               "CONFLICT(kind,id) DO UPDATE SET payload=excluded.payload";
constexpr const char* deleteOne = "DELETE FROM records WHERE kind=? AND id=?";
constexpr const char* deleteKind = "DELETE FROM records WHERE kind=?";
// Takes the write lock at the start, so a competing writer makes BEGIN fail before any of the work
// has run.
constexpr const char* beginImmediate = "BEGIN IMMEDIATE";
constexpr const char* commit = "COMMIT";

[[noreturn]] void failDatabase() {
    throw StoreFailure(StoreFailure::Case::database);
}
[[noreturn]] void failRecord() {
    throw StoreFailure(StoreFailure::Case::invalidRecord);
}

void requirePayloadSize(std::size_t bytes) {
    if (bytes < 1 || bytes > SiteStore::maximumPayloadBytes)
        failRecord();
}

// A prepared statement with its parameters bound; every key and payload is a
// bound parameter, never part of the SQL text. Given back when it goes.
class Statement {
public:
    // Parameters are numbered from 1 in the order of the keys, with the payload last: for upsert,
    // kind is 1, id is 2 and payload is 3. SQLITE_TRANSIENT makes SQLite copy the bytes, so the
    // arguments need not outlive the constructor.
    Statement(PreparedStatements& statements, sqlite3* database, const char* sql,
              std::initializer_list<std::string_view> keys = {}, const Bytes* payload = nullptr)
        : statements_(statements), sql_(sql), statement_(statements.take(database, sql)) {
        if (!statement_)
            failDatabase();
        int index = 1;
        for (std::string_view key : keys) {
            if (sqlite3_bind_text(statement_, index++, key.data(), static_cast<int>(key.size()),
                                  SQLITE_TRANSIENT) != SQLITE_OK)
                fail();
        }
        if (payload &&
            sqlite3_bind_blob(statement_, index, payload->data(), static_cast<int>(payload->size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            fail();
    }
    ~Statement() {
        if (statement_)
            statements_.giveBack(sql_, statement_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int step() { return sqlite3_step(statement_); }
    void run() {
        if (step() != SQLITE_DONE)
            failDatabase();
    }
    // None for SQL NULL; an empty blob counts as none, as SQLite reports it so.
    std::optional<std::string_view> blob(int index) {
        // The pointer is fetched before bytes() asks for the length, the order SQLite wants, since
        // fetching may convert the value. The view is valid only until the next step or the
        // statement's return, so callers copy what they keep.
        return bytes(sqlite3_column_blob(statement_, index), index);
    }
    std::optional<std::string_view> text(int index) {
        return bytes(sqlite3_column_text(statement_, index), index);
    }

private:
    std::optional<std::string_view> bytes(const void* start, int index) {
        if (!start)
            return std::nullopt;
        return std::string_view(static_cast<const char*>(start),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement_, index)));
    }

    // The destructor does not run when the constructor throws, so a failed bind has to give the
    // statement back here.
    [[noreturn]] void fail() {
        statements_.giveBack(sql_, statement_);
        statement_ = nullptr;
        failDatabase();
    }

    PreparedStatements& statements_;
    const char* sql_;
    sqlite3_stmt* statement_;
};

// Run uncompiled each time: a pragma that sets takes effect while its text
// is compiled, so a kept one would set nothing.
void execute(sqlite3* database, const char* sql) {
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        failDatabase();
}

// Created here first so the database file gets mode 0600 rather than SQLite's
// 0644; an existing file is left as it is.
void createDatabaseFile(const std::string& path) {
    try {
        platform::createExclusive(path, 0600);
    } catch (const std::system_error& error) {
        // EEXIST is the usual case after the first run and is no failure.
        if (error.code().value() != EEXIST)
            failDatabase();
    }
}

// Write-ahead logging with a sync at every commit: the same durability per
// commit as SQLite's default rollback journal, with one sync instead of
// several, which is most of the time of a download's journaled steps. A
// file system without the shared memory it needs keeps the default journal;
// whether the log is in use is returned.
bool useWriteAheadLog(sqlite3* database) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) !=
        SQLITE_OK)
        failDatabase();
    const bool stepped = sqlite3_step(statement) == SQLITE_ROW;
    const unsigned char* mode = stepped ? sqlite3_column_text(statement, 0) : nullptr;
    const bool logging = mode && std::string_view(reinterpret_cast<const char*>(mode)) == "wal";
    sqlite3_finalize(statement);
    if (!stepped)
        failDatabase();
    execute(database, "PRAGMA synchronous=FULL");
    return logging;
}

} // namespace

SiteStore::SiteStore(std::optional<std::string> location,
                     std::shared_ptr<const halvex::HalvexSecretStore> credentials)
    : location_(std::move(location)), injectedVault_(std::move(credentials)) {
    executor_.whenIdle(std::chrono::seconds(1), [this] { syncWaitingWrites(); });
}

SiteStore::~SiteStore() {
    // Closing runs on the executor, after the work already queued and on the thread that uses the
    // connection.
    executor_.run([this] { closeDatabase(); });
}

// Members are set only after every step has succeeded. A failure closes the connection and drops
// the lease, database_ stays null, and the next call starts again from the beginning.
sqlite3* SiteStore::open() {
    if (database_)
        return database_;
    std::string folder =
        location_ ? *location_ : platform::applicationSupportFolder() + "/Tervalane";
    platform::createFolders(folder, 0700);
    // The lease is taken before the database file is created or opened, and the path is built from
    // the directory it reports.
    auto lease = std::make_unique<WorkspaceDatabaseLease>(folder);
    std::string path = lease->directory() + "/Workspace.sqlite";
    createDatabaseFile(path);
    // NOFOLLOW: a link planted at the database path must not redirect the store.
    sqlite3* database = nullptr;
    int opened =
        sqlite3_open_v2(path.c_str(), &database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (opened != SQLITE_OK || !database || sqlite3_busy_timeout(database, 3000) != SQLITE_OK ||
        sqlite3_exec(database, createTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // SQLite can hand back a connection even when opening failed, so it is closed on this path
        // too; closing null does nothing.
        sqlite3_close_v2(database);
        failDatabase();
    }
    try {
        writeAheadLog_ = useWriteAheadLog(database);
    } catch (...) {
        sqlite3_close_v2(database);
        throw;
    }
    database_ = database;
    databaseLease_ = std::move(lease);
    return database_;
}

std::string SiteStore::databaseIdentity() {
    return executor_.run([this] {
        const char* name = sqlite3_db_filename(open(), "main");
        if (!name || !*name)
            failDatabase();
        try {
            return platform::realPath(name);
        } catch (const std::system_error&) {
            failDatabase();
        }
    });
}

void SiteStore::refuseCommits(bool refuse) {
    // A commit hook that returns nonzero makes SQLite turn the COMMIT into a rollback. Writes then
    // fail until this is called with false, which removes the hook.
    int (*const refusal)(void*) = [](void*) {
        return 1;
    };
    executor_.run([&] { sqlite3_commit_hook(open(), refuse ? refusal : nullptr, nullptr); });
}

std::optional<Bytes> SiteStore::record(std::string_view kind, std::string_view id) {
    return executor_.run([&]() -> std::optional<Bytes> {
        Statement statement(statements_, open(), selectOne, {kind, id});
        switch (statement.step()) {
        case SQLITE_DONE:
            return std::nullopt;
        case SQLITE_ROW: {
            std::optional<std::string_view> payload = statement.blob(0);
            if (!payload)
                failRecord();
            requirePayloadSize(payload->size());
            // Copied because the view ends with the statement, before the caller gets the result.
            return bytesOf(*payload);
        }
        default:
            failDatabase();
        }
    });
}

std::vector<StoredRecord> SiteStore::records(std::string_view kind) {
    return executor_.run([&] {
        std::size_t limit = kind == recordKind::site         ? maximumSites
                            : kind == recordKind::localPlace ? maximumLocalPlaces
                                                             : SIZE_MAX;
        Statement statement(statements_, open(), selectKind, {kind});
        std::vector<StoredRecord> found;
        for (int step = statement.step(); step != SQLITE_DONE; step = statement.step()) {
            if (step != SQLITE_ROW)
                failDatabase();
            // Checked before a row is added: exactly limit rows are accepted, and one more fails
            // the whole read rather than cutting the list short.
            if (found.size() == limit)
                failRecord();
            std::optional<std::string_view> id = statement.text(0);
            std::optional<std::string_view> payload = statement.blob(1);
            if (!id || !payload)
                failRecord();
            requirePayloadSize(payload->size());
            found.push_back({std::string(*id), bytesOf(*payload)});
        }
        return found;
    });
}

void SiteStore::put(std::string_view kind, std::string_view id, const Bytes& payload) {
    requirePayloadSize(payload.size());
    // The temporary Statement lives to the end of the full expression, so it is given back after
    // run(). Called from work inside inTransaction(), the write runs inline and belongs to that
    // transaction; otherwise it commits by itself.
    executor_.run([&] { Statement(statements_, open(), upsert, {kind, id}, &payload).run(); });
}

std::optional<TransferRecord> SiteStore::savedTransfer(const Uuid& id) {
    std::optional<Bytes> payload = record(recordKind::download, id.text());
    if (!payload)
        return std::nullopt;
    auto saved = nlohmann::ordered_json::parse(*payload).get<TransferRecord>();
    // The id inside the payload must agree with the key it was stored under, so a record filed
    // under another id is refused.
    if (saved.id != id)
        failRecord();
    return saved;
}

void SiteStore::remove(std::string_view kind, std::string_view id) {
    executor_.run([&] { Statement(statements_, open(), deleteOne, {kind, id}).run(); });
}

void SiteStore::inTransaction(const std::function<void()>& work) {
    sqlite3* database = open();
    // Outside the try, so a BEGIN that fails causes no ROLLBACK. SQLite does not nest BEGIN, so
    // work must not call inTransaction() again. The method uses the connection directly and has to
    // be called on the executor's thread.
    Statement(statements_, database, beginImmediate).run();
    try {
        work();
        Statement(statements_, database, commit).run();
    } catch (...) {
        // A COMMIT refused as busy leaves the transaction open; a failed
        // statement leaves it open too. Either way nothing of it may stay.
        sqlite3_exec(database, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SiteStore::writeWork(const std::vector<RecordWrite>& writes,
                          const std::optional<std::string>& clearing,
                          const std::vector<RecordKey>& removing, Durability durability) {
    executor_.run([&] {
        sqlite3* database = open();
        // Only with the log: without it a commit that does not sync can
        // corrupt the database, not just lose itself.
        const bool waits = durability == Durability::withNextSync && writeAheadLog_;
        if (waits) {
            // Must come before BEGIN, because SQLite refuses to change this setting inside a
            // transaction.
            execute(database, "PRAGMA synchronous=NORMAL");
            // Set before the transaction, so it stays true even if that fails; the cost is at most
            // one needless checkpoint.
            waitingWrites_ = true;
        }
        // Declared before inTransaction() runs, so its destructor acts once the transaction has
        // been committed or rolled back, on the exception path too.
        struct Restore {
            SiteStore& store;
            bool waits;
            ~Restore() {
                if (waits)
                    store.syncEveryCommit();
            }
        } restore{*this, waits};
        // The order is clear, remove, write, so a key that is both removed and written ends up
        // stored. With clearing set to a kind, the writes of that kind become its whole contents.
        // An oversized payload throws in here and rolls back the removals as well.
        inTransaction([&] {
            if (clearing)
                Statement(statements_, database, deleteKind, {*clearing}).run();
            for (const RecordKey& key : removing)
                Statement(statements_, database, deleteOne, {key.kind, key.id}).run();
            for (const RecordWrite& write : writes) {
                requirePayloadSize(write.payload.size());
                Statement(statements_, database, upsert, {write.kind, write.id}, &write.payload)
                    .run();
            }
        });
    });
}

// Runs as idle work, which SerialExecutor::loop() calls without a handler, so an exception from
// here would end the process. Failure is kept in the flag instead, and a later idle pause tries
// again.
void SiteStore::syncWaitingWrites() {
    if (!waitingWrites_ || !database_)
        return;
    // PASSIVE copies as much of the log as it can without waiting for readers or writers.
    waitingWrites_ = sqlite3_wal_checkpoint_v2(database_, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                               nullptr, nullptr) != SQLITE_OK;
}

// Called from a destructor, so it must not throw. If full syncing cannot be restored, the
// connection is closed instead; the next open() sets it again, and no later commit runs under the
// weaker setting by accident.
void SiteStore::syncEveryCommit() {
    if (sqlite3_exec(database_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK)
        return;
    closeDatabase();
}

void SiteStore::closeDatabase() {
    // Statements go first, because sqlite3_close_v2 keeps a connection alive while prepared
    // statements remain on it. The lease goes last, so it is held for as long as the database is
    // open.
    statements_.clear();
    sqlite3_close_v2(database_);
    database_ = nullptr;
    databaseLease_.reset();
}

int SiteStore::synchronousSetting() {
    return executor_.run([this] {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(open(), "PRAGMA synchronous", -1, &statement, nullptr) != SQLITE_OK)
            failDatabase();
        const int setting =
            sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
        sqlite3_finalize(statement);
        return setting;
    });
}

} // namespace tervalane
