/*
 * Exercises the store as a plain keeper of bytes filed under a kind and an id, without regard to
 * what the bytes mean. Records are written with put() or writeWork() and read with record() or
 * records(), and the tests fix order, replacement, size and count limits, odd text in keys and use
 * from several threads. Limits are checked on both sides: writes over the limit go through the
 * store, while rows for the reading side are planted over a raw connection to the same database.
 */
#include "RawDatabase.h"
#include "StoreTesting.h"
#include "store/SiteStore.h"
#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <thread>

namespace tervalane {
namespace {

using testing::failureOf;
using testing::operator""_bytes;
using Case = StoreFailure::Case;

TEST(SiteStore, RecordsAreStoredReplacedListedInByteOrderAndRemoved) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    // A missing record reads as nullopt, and removing one is not an error.
    EXPECT_EQ(store.record("site", "missing"), std::nullopt);
    store.remove("site", "missing");

    for (const char* id : {"b", "B", "a", "A-2", "A"})
        store.put("edit", id, bytesOf(std::string("payload ") + id));
    store.put("edit", "a", "replaced"_bytes);
    // This kind begins with "edit" but must not be listed or removed with it: kinds match as a
    // whole.
    store.put("edit-other", "z", "another kind"_bytes);

    EXPECT_EQ(store.record("edit", "a"), "replaced"_bytes);
    // Byte order puts capitals before small letters, and "A" before "A-2" because it is a prefix
    // of it.
    std::vector<StoredRecord> expected = {
        {"A", "payload A"_bytes}, {"A-2", "payload A-2"_bytes}, {"B", "payload B"_bytes},
        {"a", "replaced"_bytes},  {"b", "payload b"_bytes},
    };
    EXPECT_EQ(store.records("edit"), expected);
    EXPECT_TRUE(store.records("nothing").empty());

    store.remove("edit", "B");
    EXPECT_EQ(store.record("edit", "B"), std::nullopt);
    EXPECT_EQ(store.records("edit").size(), 4u);
    EXPECT_EQ(store.record("edit-other", "z"), "another kind"_bytes);
}

TEST(SiteStore, KindsAndIdsAreDataNeverSql) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    // Pasted into SQL text, this would close the quote and make the condition true for every row.
    const std::string hostile = "x' OR '1'='1";
    store.put("site", "kept", "site"_bytes);
    store.put(hostile, hostile + std::string(1, '\0') + "tail", "odd"_bytes);
    EXPECT_EQ(store.record(hostile, hostile + std::string(1, '\0') + "tail"), "odd"_bytes);
    // The id stored above goes on after a NUL byte. The part before the NUL is a different id, so
    // lookups must use the full length of the string.
    EXPECT_EQ(store.record(hostile, hostile), std::nullopt);
    // Clears the hostile kind and deletes a hostile id of kind "site". If either were read as SQL,
    // the row "kept" could go too.
    store.writeWork({}, hostile, {{"site", hostile}});
    EXPECT_EQ(store.record("site", "kept"), "site"_bytes);
    EXPECT_TRUE(store.records(hostile).empty());
}

TEST(SiteStore, PayloadSizesAreCheckedOnWrite) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    store.put("download", "id", "before"_bytes);
    struct Case_ {
        std::size_t bytes;
        std::optional<Case> failure;
    } cases[] = {
        {0, Case::invalidRecord},
        {1, std::nullopt},
        {SiteStore::maximumPayloadBytes, std::nullopt},
        {SiteStore::maximumPayloadBytes + 1, Case::invalidRecord},
    };
    for (const Case_& c : cases) {
        Bytes payload(c.bytes, 0x7f);
        // State carries over from case to case: an accepted payload is the previous one of the
        // next case. After the last case the record must therefore still hold the payload of
        // exactly maximumPayloadBytes.
        Bytes previous = *store.record("download", "id");
        EXPECT_EQ(failureOf([&] { store.put("download", "id", payload); }), c.failure) << c.bytes;
        // writeWork() must apply the same limits as put().
        EXPECT_EQ(failureOf([&] {
                      store.writeWork({{"download", "id", payload}});
                  }),
                  c.failure)
            << c.bytes;
        EXPECT_EQ(store.record("download", "id"), c.failure ? previous : payload) << c.bytes;
    }
}

TEST(SiteStore, PlantedRecordsOutsideTheLimitsAreRefusedAndKept) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    // The store has written nothing yet; this gives the path of the database that the raw
    // connection opens.
    std::string path = store.databaseIdentity();
    testing::RawDatabase raw(path);
    raw.insert("download", "empty", "");
    raw.insert("download", "large", std::string(SiteStore::maximumPayloadBytes + 1, 'x'));

    for (const char* id : {"empty", "large"})
        EXPECT_EQ(failureOf([&] { store.record("download", id); }), Case::invalidRecord) << id;
    // One bad record fails the whole list; it is not left out silently.
    EXPECT_EQ(failureOf([&] { store.records("download"); }), Case::invalidRecord);
    EXPECT_EQ(raw.rows().size(), 2u);
}

TEST(SiteStore, ListsOfSitesAndLocalPlacesAreBounded) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    testing::RawDatabase raw(store.databaseIdentity());
    // "recent" is the counterexample: it gets 10,001 rows, one more than sites may have, and must
    // still list after another is added.
    struct Bound {
        const char* kind;
        int limit;
    } bounds[] = {{"site", 10'000}, {"local-place", 20}, {"recent", 10'001}};
    for (const Bound& bound : bounds) {
        // The batch is committed before the store reads, because its own connection cannot see
        // rows of an open transaction.
        raw.execute("BEGIN");
        for (int index = 0; index < bound.limit; ++index)
            raw.insert(bound.kind, std::to_string(index), "{}");
        raw.execute("COMMIT");
        EXPECT_EQ(store.records(bound.kind).size(), std::size_t(bound.limit)) << bound.kind;
        raw.insert(bound.kind, "one more", "{}");
        auto expected =
            std::string(bound.kind) == "recent" ? std::nullopt : std::optional(Case::invalidRecord);
        EXPECT_EQ(failureOf([&] { store.records(bound.kind); }), expected) << bound.kind;
    }
}

TEST(SiteStore, OperationsFromManyThreadsRunOneAtATime) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    store.put("queue-control", "state", "0"_bytes);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&store, thread] {
            for (int step = 0; step < 25; ++step) {
                store.put("edit", std::to_string(thread) + "-" + std::to_string(step), "{}"_bytes);
                // A read and a write with nothing of another thread in between.
                store.perform([&] {
                    int count =
                        std::stoi(std::string(textView(*store.record("queue-control", "state"))));
                    // record() and put() run here inside perform(), so they must not wait for the
                    // operation their own thread is already in.
                    store.put("queue-control", "state", bytesOf(std::to_string(count + 1)));
                });
            }
        });
    }
    // The threads use the store by reference and must end before it does. Destroying a thread that
    // was not joined would also end the program.
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads with 25 steps each make 200; a lost update would leave a lower number.
    EXPECT_EQ(store.record("queue-control", "state"), "200"_bytes);
    EXPECT_EQ(store.records("edit").size(), 200u);
}

} // namespace
} // namespace tervalane
