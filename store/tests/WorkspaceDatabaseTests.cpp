/*
 * Checks what a SiteStore leaves in its SQLite database and on disk, seen from outside over a
 * second connection and through file permissions. The fixture writes four rows and then opens the
 * raw connection; most of its tests call writeWork() with writes, a kind to clear and records to
 * delete, and look at the rows afterwards. Failed calls must leave the rows as they were and the
 * store ready for the next call. The WorkspaceFolder tests make stores of their own to check where
 * the workspace is placed and how a folder that cannot be created is reported.
 */
#include "RawDatabase.h"
#include "StoreTesting.h"
#include "store/SiteStore.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sqlite3.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tervalane {
namespace {

using testing::failureOf;
using testing::operator""_bytes;
using Case = StoreFailure::Case;
using Rows = std::vector<std::vector<std::string>>;

// lstat() describes a link itself and not its target, so a link in place of a file would not pass
// for it. The mask drops the file type and keeps the special bits, so a comparison with 0600 also
// rules those out.
mode_t permissions(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class WorkspaceDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        // The store writes first, so the database and its table exist when the raw connection is
        // opened below.
        store.put("upload-items.A", "00000001", "item 1"_bytes);
        store.put("upload-items.A", "00000002", "item 2"_bytes);
        store.put("upload", "A", "batch"_bytes);
        store.put("edit", "E", "edit"_bytes);
        rawDatabase = std::make_unique<testing::RawDatabase>(store.databaseIdentity());
    }

    testing::TemporaryFolder folder;
    SiteStore store{folder.path()};
    // A pointer, because the connection can be opened only in SetUp(). Declared last, it is closed
    // before the store and the folder go.
    std::unique_ptr<testing::RawDatabase> rawDatabase;
    testing::RawDatabase& raw() { return *rawDatabase; }
};

TEST_F(WorkspaceDatabase, WriteWorkClearsRemovesAndWritesInOneStep) {
    // Item 00000001 belongs to the cleared kind and is also written. It survives as "fresh", so
    // the clear comes before the writes, while 00000002 is gone. Deleting the record "missing" is
    // not an error.
    store.writeWork(
        {{"upload", "A", "batch 2"_bytes}, {"upload-items.A", "00000001", "fresh"_bytes}},
        "upload-items.A", {{"edit", "E"}, {"edit", "missing"}});
    Rows expected = {{"upload", "A", "batch 2"}, {"upload-items.A", "00000001", "fresh"}};
    EXPECT_EQ(raw().rows(), expected);
}

TEST_F(WorkspaceDatabase, AFailedWriteLeavesEveryRowAsItWas) {
    Rows before = raw().rows();
    // The clear and the delete have already run when the third write is refused.
    EXPECT_EQ(failureOf([&] {
                  // Only the empty payload of the last write is invalid. The rollback must bring
                  // back both items, the edit and the old batch, and must drop the new edit "N".
                  store.writeWork({{"upload", "A", "batch 2"_bytes},
                                   {"edit", "N", "new"_bytes},
                                   {"edit", "X", ""_bytes}},
                                  "upload-items.A", {{"edit", "E"}});
              }),
              Case::invalidRecord);
    EXPECT_EQ(raw().rows(), before);

    // The transaction was closed: the next one runs normally.
    store.writeWork({{"edit", "N", "new"_bytes}});
    EXPECT_EQ(store.record("edit", "N"), "new"_bytes);
}

TEST_F(WorkspaceDatabase, AWriteBlockedByAnotherWriterChangesNothing) {
    Rows before = raw().rows();
    // Another connection's write transaction keeps the write lock until it
    // ends, so the store cannot take it within the busy timeout.
    raw().execute("BEGIN IMMEDIATE");
    // The raw transaction holds the lock but has changed no row.
    EXPECT_EQ(raw().rows(), before);
    EXPECT_EQ(failureOf([&] {
                  // The clear must not have taken effect either, although it is a separate
                  // statement from the write.
                  store.writeWork({{"edit", "N", "new"_bytes}}, "upload-items.A");
              }),
              Case::database);
    raw().execute("COMMIT");
    EXPECT_EQ(raw().rows(), before);

    // The same call succeeds once the lock is gone, so the failed attempt left no transaction
    // open.
    store.writeWork({{"edit", "N", "new"_bytes}}, "upload-items.A");
    EXPECT_EQ(store.records("upload-items.A").size(), 0u);
    EXPECT_EQ(store.record("edit", "N"), "new"_bytes);
}

TEST_F(WorkspaceDatabase, AWriteThatWaitsForTheNextSyncLeavesLaterCommitsSynced) {
    constexpr int full = 2;
    const auto waiting = [&](const char* id) {
        store.writeWork({{"edit", id, "new"_bytes}}, std::nullopt, {},
                        SiteStore::Durability::withNextSync);
    };
    ASSERT_EQ(store.synchronousSetting(), full);
    waiting("N");
    // Another connection sees the row at once: the commit is done, and only its sync is put off.
    EXPECT_EQ(raw().scalar("SELECT payload FROM records WHERE kind='edit' AND id='N'"), "new");
    // The setting belongs to the connection. If it stayed lowered after this write, later ordinary
    // commits would not be synced either.
    EXPECT_EQ(store.synchronousSetting(), full);

    // Refused, it writes nothing and still leaves every later commit synced.
    store.refuseCommits(true);
    EXPECT_EQ(failureOf([&] { waiting("M"); }), Case::database);
    store.refuseCommits(false);
    EXPECT_EQ(store.synchronousSetting(), full);
    EXPECT_FALSE(store.record("edit", "M"));
}

// A write that waited for a synced one is in the database file itself, not
// only in the log, once the store has been idle a moment.
TEST_F(WorkspaceDatabase, AWriteThatWaitedIsCheckpointedOnceTheStoreIsIdle) {
    store.writeWork({{"edit", "W", "waited"_bytes}}, std::nullopt, {},
                    SiteStore::Durability::withNextSync);
    // Opened immutable, the file is read without its log.
    const std::string uri = "file:" + store.databaseIdentity() + "?immutable=1";
    // Opens the file anew on each call, because SQLite takes an immutable file as unchanging and
    // may keep pages it has read. A failed open, a failed prepare or a missing row all count as
    // not there yet, and the loop below tries again.
    const auto inFile = [&] {
        sqlite3* file = nullptr;
        std::string found;
        if (sqlite3_open_v2(uri.c_str(), &file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(file, "SELECT payload FROM records WHERE kind='edit' AND id='W'",
                               -1, &statement, nullptr);
            // The statement is null when the SQL cannot be prepared, for instance while the table
            // itself is still only in the log.
            if (statement && sqlite3_step(statement) == SQLITE_ROW)
                found = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            sqlite3_finalize(statement);
        }
        // Outside the condition, since a failed open usually still returns a handle that has to be
        // closed. Closing null does nothing.
        sqlite3_close_v2(file);
        return found == "waited";
    };
    // The checkpoint comes at a moment the test cannot know, so it looks every 50 ms for up to 20
    // seconds. The steady clock is not moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!inFile() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(inFile());
}

TEST_F(WorkspaceDatabase, TheTableIsExactlyTheRecordsTable) {
    // All table definitions are joined into one text, so an additional table fails the test as
    // much as a changed column does.
    EXPECT_EQ(raw().scalar("SELECT group_concat(sql, ';') FROM sqlite_schema WHERE type='table'"),
              "CREATE TABLE records(kind TEXT NOT NULL, id TEXT NOT NULL, payload BLOB NOT NULL, "
              "PRIMARY KEY(kind,id))");
    // The write-ahead log holds records too.
    for (const char* name : {"Workspace.sqlite", "Workspace.sqlite-wal", "Workspace.sqlite-shm",
                             "Workspace.lock"})
        EXPECT_EQ(permissions(folder.file(name)), 0600) << name;
}

TEST(WorkspaceFolder, DefaultsToTheApplicationSupportFolderAndResolvesLinks) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder.file("real"));
    // "home" is only a link to "real", so an identity that contained "home" would show an
    // unresolved link.
    ASSERT_EQ(::symlink(folder.file("real").c_str(), folder.file("home").c_str()), 0);
    testing::ScopedEnvironment environment;
    environment.set("HOME", folder.file("home"));
    // If set, this variable would name the data folder in place of .local/share under HOME.
    environment.unset("XDG_DATA_HOME");

    SiteStore store;
    EXPECT_EQ(store.databaseIdentity(),
              folder.file("real/.local/share/Tervalane/Workspace.sqlite"));
    EXPECT_EQ(permissions(folder.file("real/.local/share/Tervalane")), 0700);

    // Reached through the link, the folder must give the same identity, so that both stores agree
    // on being one workspace.
    SiteStore linked(folder.file("home/.local/share/Tervalane"));
    EXPECT_EQ(linked.databaseIdentity(), store.databaseIdentity());
}

TEST(WorkspaceFolder, AFolderThatCannotBeCreatedIsTheSystemError) {
    testing::TemporaryFolder folder;
    std::ofstream(folder.file("file")) << "in the way";
    // The constructor stays outside the try block: it does not open the workspace, so the error
    // has to come from the first operation.
    SiteStore store(folder.file("file/workspace"));
    try {
        store.record("site", "x");
        FAIL() << "opened a workspace below a file";
    } catch (const std::system_error& error) {
        // The system's own code comes through, because a path below a plain file gives ENOTDIR; it
        // is not turned into a StoreFailure.
        EXPECT_EQ(error.code().value(), ENOTDIR);
    }
}

} // namespace
} // namespace tervalane
