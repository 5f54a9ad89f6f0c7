/*
 * Tests the transfer queue that SiteStore keeps in SQLite, with a real database in a temporary
 * folder. A test plants transfer records through store.put, gives them queue entries by admission,
 * then drives intents, priorities, order or saved states and reads the result back. Planting has
 * to come first, because admission refuses an identifier that has no stored record. A second
 * connection to the same database lists the whole table and installs triggers that make chosen
 * writes fail. Refusal tests compare the table before and after the call, so a partial write is
 * noticed even when the expected error was thrown.
 */
#include "QueueTesting.h"
#include "RawDatabase.h"
#include "StoreTesting.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/TransferQueueFailure.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using testing::failureOf;
using Json = nlohmann::ordered_json;
using testing::with;
using State = TransferRecord::State;
using Intent = TransferQueueIntent;
using Priority = TransferQueuePriority;
using Failure = TransferQueueFailure::Case;

// The TransferQueueFailure case that action throws, or none.
template <class Action> std::optional<Failure> queueFailureOf(Action&& action) {
    // Exceptions of unrelated types are not caught and fail the test, so a decoder error cannot
    // pass for a queue refusal.
    try {
        action();
    } catch (const TransferQueueFailure& failure) {
        return failure.kind();
    }
    // None means that action ended normally, so a comparison with an expected case fails when the
    // refusal did not happen.
    return std::nullopt;
}

// Googletest builds a new fixture for each test, so each one starts with its own empty database
// and order numbers count from 0 again.
class QueueStore : public ::testing::Test {
protected:
    // Writes the record straight to its row and creates no queue entry. Unlike saveTransfer this
    // leaves entries alone, so a test can plant any state, finished ones included.
    TransferQueueID download(State state) {
        const Uuid id = Uuid::random();
        store.put(recordKind::download, id.text(),
                  bytesOf(Json(testing::downloadRecord(id, state)).dump()));
        return {TransferQueueID::Direction::download, id};
    }
    // The state is free text here because a batch is kept as JSON; a test can plant wording such
    // as "Needs Review" that admission then replaces.
    TransferQueueID upload(const std::string& state) {
        const Uuid id = Uuid::random();
        store.put(recordKind::upload, id.text(), bytesOf(testing::uploadBatch(id, state).dump()));
        return {TransferQueueID::Direction::upload, id};
    }
    // An admitted transfer with its entry.
    TransferQueueEntry admitted(const TransferQueueID& id, bool running = false) {
        // The final true marks the admission as explicit: it revives a cancelled entry, takes a
        // failed record out of its failed state, and lets the empty binding clear a stored one.
        // With running false the entry is paused.
        return store.admitQueueTransfer(id, testing::ftpConnection(), std::nullopt, running, true);
    }
    // Works for downloads that are stored; the result is dereferenced without a check, so the
    // record must exist.
    State stateOf(const TransferQueueID& id) { return store.savedTransfer(id.id)->state; }
    std::vector<std::vector<std::string>> rows() { return raw.rows(); }
    // Every later write of these kinds fails inside the transaction, after the
    // rows written before it in the same transaction.
    void failWritesOf(const std::string& kind) {
        // Both events are covered because a row may be written by either one. ABORT undoes just
        // the failing statement and leaves the transaction open, so undoing the earlier rows is
        // left to the store. The triggers belong to the database schema and therefore also fire
        // for the store's connection. Their names are fixed, so a second call needs the first pair
        // dropped.
        for (const char* event : {"INSERT", "UPDATE"})
            raw.execute(std::string("CREATE TRIGGER fail_") + event + " BEFORE " + event +
                        " ON records WHEN NEW.kind='" + kind +
                        "' BEGIN SELECT RAISE(ABORT,'injected'); END");
    }

    // Members are built in this order and destroyed in reverse: the folder exists before the store
    // opens in it, and both database users are gone before the folder is.
    testing::TemporaryFolder folder;
    SiteStore store{folder.path()};
    // Opened after the store created the table.
    testing::RawDatabase raw{(store.databaseIdentity(), folder.file("Workspace.sqlite"))};
};

TEST_F(QueueStore, AdmissionWhileManuallyPausedPausesEverythingInOneTransaction) {
    // No keys are given, so the call serves to set the manual pause in the queue control.
    store.setQueueIntent({}, Intent::running, true, std::nullopt, false);
    const TransferQueueID first = download(State::queued);
    const TransferQueueID second = download(State::queued);

    // A failure at the last row of the transaction leaves every row as it was.
    failWritesOf("download");
    const auto before = rows();
    EXPECT_EQ(failureOf([&] {
                  store.admitQueueTransfer(first, testing::ftpConnection(), std::nullopt, true,
                                           false);
              }),
              StoreFailure::Case::database);
    EXPECT_EQ(rows(), before);
    // The triggers stay in the schema until dropped; the admission below would fail in the same
    // way with them in place.
    raw.execute("DROP TRIGGER fail_INSERT");
    raw.execute("DROP TRIGGER fail_UPDATE");

    const TransferQueueEntry entry =
        store.admitQueueTransfer(first, testing::ftpConnection(), std::nullopt, true, false);
    // Running was asked for, but the manual pause wins: the entry becomes paused and the record
    // goes from queued to paused with it.
    EXPECT_EQ(entry.desired, Intent::paused);
    EXPECT_EQ(entry.priority, Priority::normal);
    EXPECT_EQ(entry.order, 0);
    EXPECT_EQ(store.queueEntry(first), entry);
    EXPECT_EQ(stateOf(first), State::paused);
    // The first admission took order 0, so the control now offers 1, and it still carries the
    // pause flag. The earlier failed attempt used up no number.
    EXPECT_EQ(store.queueControl(), (TransferQueueControl{1, true}));

    EXPECT_EQ(admitted(second).order, 1);
    // A second admission keeps the entry's order and does not advance the control.
    EXPECT_EQ(admitted(first).order, 0);
    EXPECT_EQ(store.queueControl().nextOrder, 2);

    // With the pause lifted the same request is honored, and the record returns from paused to
    // queued.
    store.setQueueIntent({}, Intent::running, false, std::nullopt, false);
    EXPECT_EQ(admitted(first, true).desired, Intent::running);
    EXPECT_EQ(stateOf(first), State::queued);
}

TEST_F(QueueStore, SeveralAdmittedTogetherTakeOrdersInTurnOrNoneAtAll) {
    const TransferQueueID first = download(State::queued);
    const TransferQueueID second = download(State::queued);
    // A well-formed identifier with no record behind it.
    const TransferQueueID missing{TransferQueueID::Direction::download, Uuid::random()};

    // One refusal writes nothing of the others.
    const auto before = rows();
    // The missing transfer stands between two valid ones, so the check covers work done before the
    // refusal as well as work that would follow it.
    EXPECT_EQ(queueFailureOf([&] {
                  store.admitQueueTransfers({first, missing, second}, testing::ftpConnection(),
                                            std::nullopt, true, false);
              }),
              Failure::changed);
    EXPECT_EQ(rows(), before);

    // Orders follow the position in the list: first gets 0 and second gets 1, leaving 2 as the
    // next. Starting at 0 also shows that the refused call above reserved nothing.
    const std::vector<TransferQueueEntry> entries = store.admitQueueTransfers(
        {first, second}, testing::ftpConnection(), std::nullopt, true, false);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].order, 0);
    EXPECT_EQ(entries[1].order, 1);
    // The returned entries must equal what a new read gives, so callers can use them without
    // reading again.
    EXPECT_EQ(store.queueEntry(first), entries[0]);
    EXPECT_EQ(store.queueEntry(second), entries[1]);
    EXPECT_EQ(store.queueControl().nextOrder, 2);
    EXPECT_EQ(stateOf(second), State::queued);
}

TEST_F(QueueStore, AdmissionRulesForCancelledFailedCommittingAndFinishedTransfers) {
    const Connection connection = testing::ftpConnection();
    const TransferQueueID cancelled = download(State::queued);
    admitted(cancelled);
    // Cancellation stays in the entry as its desired intent; the entry is not deleted.
    store.setQueueIntent({cancelled}, Intent::cancelled, std::nullopt, std::nullopt, true);
    // The last argument is false, so this is an ordinary admission, and a cancelled entry refuses
    // it although running is requested. The explicit admission further down, with true, is what
    // revives it.
    EXPECT_EQ(queueFailureOf([&] {
                  store.admitQueueTransfer(cancelled, connection, std::nullopt, true, false);
              }),
              Failure::changed);
    EXPECT_EQ(store.queueEntry(cancelled)->desired, Intent::cancelled);

    // A binding whose site is not stored does not validate and is not kept.
    const QueueResumeBinding unstored{testing::ftpSite(Uuid::random()), false};
    const TransferQueueEntry revived =
        store.admitQueueTransfer(cancelled, connection, unstored, true, true);
    EXPECT_EQ(revived.desired, Intent::running);
    EXPECT_EQ(revived.binding, std::nullopt);

    // A stored, unchanged site is kept as the binding; explicitly without one clears it.
    const SavedSite site = testing::ftpSite(Uuid::random());
    // The site is stored in its encoded form first, since a binding is checked against the stored
    // site before it is kept.
    store.put(recordKind::site, site.id.text(), bytesOf(encodedSavedSite(site).dump()));
    const QueueResumeBinding bound{site, false};
    EXPECT_EQ(store.admitQueueTransfer(cancelled, connection, bound, false, false).binding, bound);
    // An empty binding without the explicit flag means no change, so the binding from the previous
    // call survives.
    EXPECT_EQ(store.admitQueueTransfer(cancelled, connection, std::nullopt, false, false).binding,
              bound);
    EXPECT_EQ(store.admitQueueTransfer(cancelled, connection, std::nullopt, false, true).binding,
              std::nullopt);

    const TransferQueueID failed = download(State::failed);
    // An ordinary admission gives a failed transfer a paused entry but leaves the record failed,
    // so the failure remains visible. The explicit one that follows also moves the record to
    // paused.
    EXPECT_EQ(store.admitQueueTransfer(failed, connection, std::nullopt, false, false).desired,
              Intent::paused);
    EXPECT_EQ(stateOf(failed), State::failed);
    store.admitQueueTransfer(failed, connection, std::nullopt, false, true);
    EXPECT_EQ(stateOf(failed), State::paused);

    const TransferQueueID committing = download(State::committing);
    admitted(committing, true);
    // A transfer stopped while committing goes back to queued, and commitPending keeps the
    // knowledge that the commit was still outstanding. Without that flag the queued state alone
    // would lose it.
    EXPECT_EQ(stateOf(committing), State::queued);
    EXPECT_EQ(store.savedTransfer(committing.id)->commitPending, true);

    const TransferQueueID completed = download(State::completed);
    const TransferQueueID missing{TransferQueueID::Direction::download, Uuid::random()};
    // One snapshot serves the three refusals below, since none of them may write.
    const auto before = rows();
    // The helper admits explicitly, so even an explicit request cannot bring back a completed
    // transfer or create an entry for a missing one.
    for (const TransferQueueID& refused : {completed, missing})
        EXPECT_EQ(queueFailureOf([&] { admitted(refused); }), Failure::changed);
    // The record's endpoint was built from the default host, so a connection to another host does
    // not match it and is refused, even with the explicit flag.
    EXPECT_EQ(queueFailureOf([&] {
                  store.admitQueueTransfer(failed, testing::ftpConnection("other.example.com"),
                                           std::nullopt, true, true);
              }),
              Failure::changed);
    EXPECT_EQ(rows(), before);
}

TEST_F(QueueStore, UploadAdmissionSetsTheBatchStateAndKeepsItsOtherKeys) {
    const TransferQueueID batch = upload("Needs Review");
    // Running maps to the stored text "Queued", and the paused admission further down maps to
    // "Paused"; the earlier text does not matter.
    admitted(batch, true);
    const Json stored = Json::parse(*store.record(recordKind::upload, batch.id.text()));
    EXPECT_EQ(stored["state"], "Queued");
    // Admission rewrites the batch as a whole JSON document, so keys it has no use for must come
    // through unchanged, nested ones too.
    EXPECT_EQ(stored["directory"], "/incoming");
    EXPECT_EQ(stored["plan"]["destination"], Json::array({"incoming"}));
    admitted(batch, false);
    EXPECT_EQ(Json::parse(*store.record(recordKind::upload, batch.id.text()))["state"], "Paused");

    // Without plan or recovery there is no server to match.
    Json planless = testing::uploadBatch(batch.id, "Paused");
    // The built batch has no recovery key, so erasing the plan leaves neither source of an
    // endpoint. The entry from the earlier admissions still exists but does not help.
    planless.erase("plan");
    store.put(recordKind::upload, batch.id.text(), bytesOf(planless.dump()));
    EXPECT_EQ(queueFailureOf([&] { admitted(batch); }), Failure::changed);
}

TEST_F(QueueStore, IntentsNeverLeaveCancelledAndRefuseAMissingTransfer) {
    const TransferQueueID kept = download(State::queued);
    const TransferQueueID cancelled = download(State::queued);
    admitted(kept);
    admitted(cancelled);
    store.setQueueIntent({cancelled}, Intent::cancelled, std::nullopt, "Stopped", true);
    // Kept for comparison: a revision that stays the same shows that the entry was not rewritten.
    const Uuid cancelledRevision = store.queueEntry(cancelled)->revision;

    // One key is listed twice and must count once, giving two entries. The cancelled one is passed
    // over without an error, and its place in the list does not stop the other from changing.
    TransferQueueSnapshot snapshot =
        store.setQueueIntent({kept, cancelled, kept}, Intent::running, std::nullopt, "Soon", false);
    EXPECT_EQ(snapshot.entries.size(), 2u);
    EXPECT_EQ(snapshot.entries.at(kept).desired, Intent::running);
    EXPECT_EQ(snapshot.entries.at(kept).issue, "Soon");
    EXPECT_EQ(snapshot.entries.at(cancelled).desired, Intent::cancelled);
    // Skipping means no write at all, not a write of equal values, so a caller holding this
    // revision can still use it.
    EXPECT_EQ(store.queueEntry(cancelled)->revision, cancelledRevision);
    // The snapshot carries the control along with the entries. Two admissions took orders 0 and 1,
    // and changing an intent takes none.
    EXPECT_EQ(snapshot.nextOrder, 2);
    EXPECT_FALSE(snapshot.manuallyPaused);

    // Cancelling again rewrites it; selectedOnly returns only the found entries.
    const TransferQueueID neverAdmitted = download(State::queued);
    // The third argument also sets the manual pause in the same call. The empty issue replaces
    // "Stopped", so leaving out a text clears the old one.
    snapshot = store.setQueueIntent({cancelled, neverAdmitted}, Intent::cancelled, true,
                                    std::nullopt, true);
    ASSERT_EQ(snapshot.entries.size(), 1u);
    EXPECT_EQ(snapshot.entries.at(cancelled).issue, std::nullopt);
    EXPECT_NE(snapshot.entries.at(cancelled).revision, cancelledRevision);
    EXPECT_TRUE(snapshot.manuallyPaused);
    EXPECT_EQ(store.queueEntry(cancelled), snapshot.entries.at(cancelled));
    // A stored transfer without an entry is skipped, unlike one whose record is missing, and no
    // entry is made for it.
    EXPECT_EQ(store.queueEntry(neverAdmitted), std::nullopt);

    // A completed transfer's entry is left alone.
    TransferRecord finished = *store.savedTransfer(kept.id);
    finished.state = State::completed;
    // Saving through the store, not planting, lets the entry take its completed form before it is
    // compared.
    store.saveTransfer(finished);
    const TransferQueueEntry completedEntry = *store.queueEntry(kept);
    store.setQueueIntent({kept}, Intent::running, std::nullopt, std::nullopt, true);
    EXPECT_EQ(store.queueEntry(kept), completedEntry);

    // The record goes but its entry stays, which separates a missing transfer from one that was
    // never admitted.
    store.remove(recordKind::download, cancelled.id.text());
    const auto before = rows();
    EXPECT_EQ(queueFailureOf([&] {
                  store.setQueueIntent({cancelled}, Intent::cancelled, false, std::nullopt, false);
              }),
              Failure::changed);
    // The refused call also asked to lift the manual pause set earlier. Equal rows show that the
    // control was not written either.
    EXPECT_EQ(rows(), before);
}

TEST_F(QueueStore, ReorderPermutesTheGroupsOwnOrdersAfterEveryCheck) {
    std::vector<TransferQueueID> ids;
    // Thirteen admissions hand out orders 0 to 12. The group picked below then holds 4, 9 and 12,
    // which has gaps and would sort differently as text, where 12 comes before 4.
    for (int index = 0; index < 13; ++index) {
        ids.push_back(download(State::queued));
        admitted(ids.back());
    }
    const TransferQueueID first = ids[4], second = ids[9], third = ids[12];
    // Reads the current revisions at the moment of the call. A write to an entry can replace its
    // revision, so the map has to be built after the last change and before the reorder that uses
    // it.
    auto revisions = [&](std::initializer_list<TransferQueueID> group) {
        std::unordered_map<TransferQueueID, Uuid> expected;
        for (const TransferQueueID& id : group)
            expected.emplace(id, store.queueEntry(id)->revision);
        return expected;
    };

    // The group's orders, sorted, are 4, 9 and 12, and they are dealt out along the requested
    // list: third gets 4, first gets 9, second gets 12. No new numbers are taken, so entries
    // outside the group keep their places.
    std::vector<TransferQueueEntry> moved =
        store.reorderQueue({third, first, second}, revisions({first, second, third}));
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0].key, third);
    std::vector<std::int64_t> orders;
    for (const TransferQueueID& id : {third, first, second})
        orders.push_back(store.queueEntry(id)->order);
    EXPECT_EQ(orders, (std::vector<std::int64_t>{4, 9, 12}));
    // This entry sits between two members of the group and must not shift.
    EXPECT_EQ(store.queueEntry(ids[5])->order, 5);

    auto stale = revisions({first, second});
    // One wrong revision is enough to refuse the group, although the other is current.
    stale[first] = Uuid::random();
    const TransferQueueID running = download(State::running);
    admitted(running);
    // Admission can change the record's state, so running is planted again afterwards; otherwise
    // the case below might not meet a running transfer.
    store.put(recordKind::download, running.id.text(),
              bytesOf(Json(testing::downloadRecord(running.id, State::running)).dump()));
    // The priority change comes before the case table is built, so the revisions collected there
    // already include it and that case fails for its priority alone.
    const TransferQueueEntry high =
        store.setQueuePriority(ids[0], Priority::high, store.queueEntry(ids[0])->revision);

    struct Case_ {
        const char* what;
        std::vector<TransferQueueID> list;
        std::unordered_map<TransferQueueID, Uuid> expected;
        Failure failure;
    };
    // The revisions are read once, when the table is built. They stay valid through the loop
    // because a refused reorder writes nothing.
    const Case_ cases[] = {
        {"empty", {}, {}, Failure::changed},
        {"twice", {first, first}, revisions({first}), Failure::changed},
        {"stale revision", {second, first}, stale, Failure::changed},
        {"revision missing", {second, first}, revisions({first}), Failure::changed},
        {"running", {first, running}, revisions({first, running}), Failure::notPending},
        {"mixed priorities",
         {first, ids[0]},
         revisions({first, ids[0]}),
         Failure::differentPriority},
    };
    // Taken after the setup writes; each case is compared with this same snapshot, so a leak from
    // one case would also show in the next.
    const auto before = rows();
    for (const Case_& test : cases) {
        EXPECT_EQ(queueFailureOf([&] { store.reorderQueue(test.list, test.expected); }),
                  test.failure)
            << test.what;
        EXPECT_EQ(rows(), before) << test.what;
    }
    EXPECT_EQ(store.queueEntry(ids[0]), high);
}

TEST_F(QueueStore, PriorityChangeMovesToTheEndAndChecksTheRevision) {
    const TransferQueueID first = download(State::queued);
    const TransferQueueID second = download(State::paused);
    admitted(first);
    admitted(second);
    const TransferQueueEntry entry = *store.queueEntry(first);

    // Setting the priority an entry already has still moves it. Orders 0 and 1 are in use, so it
    // gets 2 and the control advances to 3.
    const TransferQueueEntry moved =
        store.setQueuePriority(first, Priority::normal, entry.revision);
    EXPECT_EQ(moved.order, 2);
    EXPECT_EQ(moved.priority, Priority::normal);
    EXPECT_EQ(store.queueControl().nextOrder, 3);
    // The previous change gave the entry a new revision, so the one returned by that call must be
    // passed on; the original one is refused below.
    EXPECT_EQ(store.setQueuePriority(first, Priority::low, moved.revision).priority, Priority::low);

    const auto before = rows();
    EXPECT_EQ(
        queueFailureOf([&] { store.setQueuePriority(first, Priority::high, entry.revision); }),
        Failure::changed);
    EXPECT_EQ(rows(), before);

    // The largest signed 64-bit value is planted as the next order. Moving an entry to the end
    // would have to advance it by one, which does not fit, so the call has to fail instead of
    // wrapping to a negative order.
    store.put(recordKind::queueControl, "state",
              bytesOf(R"({"nextOrder":9223372036854775807,"manuallyPaused":false})"));
    EXPECT_EQ(failureOf([&] {
                  // The revision is read fresh, so the failure can come from the counter and not
                  // from a stale revision.
                  store.setQueuePriority(second, Priority::high,
                                         store.queueEntry(second)->revision);
              }),
              StoreFailure::Case::invalidRecord);
}

TEST_F(QueueStore, SavingARecordMovesItsEntryInTheSameTransaction) {
    // Without an entry a finished record is written alone.
    const TransferQueueID alone = download(State::running);
    // The record was planted as running with no admission, so there is no entry to move, and
    // completing it must not create one.
    TransferRecord record = *store.savedTransfer(alone.id);
    record.state = State::completed;
    store.saveTransfer(record);
    EXPECT_EQ(stateOf(alone), State::completed);
    EXPECT_EQ(store.queueEntry(alone), std::nullopt);

    const TransferQueueID id = download(State::queued);
    const TransferQueueEntry entry = admitted(id, true);
    record = *store.savedTransfer(id.id);
    record.state = State::running;
    // Starting to run is not an end state, so the entry stays equal to the one admission returned.
    store.saveTransfer(record);
    EXPECT_EQ(store.queueEntry(id), entry);

    // Completion stamps the entry with a time and turns its desired intent from running to paused.
    record.state = State::completed;
    store.saveTransfer(record);
    const TransferQueueEntry completed = *store.queueEntry(id);
    ASSERT_TRUE(completed.completedAt);
    EXPECT_EQ(completed.desired, Intent::paused);
    // Saving the same completed record again must keep the first completion time.
    store.saveTransfer(record);
    EXPECT_EQ(store.queueEntry(id)->completedAt, completed.completedAt);

    // A cancelled record pulls the entry's intent along with it.
    record.state = State::cancelled;
    store.saveTransfer(record);
    EXPECT_EQ(store.queueEntry(id)->desired, Intent::cancelled);
    // A later failure does not undo the cancellation, and the completion time from before also
    // stays.
    record.state = State::failed;
    store.saveTransfer(record);
    EXPECT_EQ(store.queueEntry(id)->desired, Intent::cancelled);
    EXPECT_EQ(store.queueEntry(id)->completedAt, completed.completedAt);

    // A failed entry write keeps the record as it was too.
    failWritesOf("queue-entry");
    const auto before = rows();
    record.state = State::completed;
    // The record is changed too, so equal rows prove that its own write was undone along with the
    // entry's.
    record.detail = "Done.";
    EXPECT_EQ(failureOf([&] { store.saveTransfer(record); }), StoreFailure::Case::database);
    EXPECT_EQ(rows(), before);
}

TEST_F(QueueStore, SavedTransfersLoadValidatedOldestFirst) {
    EXPECT_TRUE(store.savedTransfers().empty());
    // The identifiers used below differ in their last digit alone, which is what the loop later
    // reads back as the name of each record.
    auto save = [&](const char* uuid, double created) {
        TransferRecord record = testing::downloadRecord(*Uuid::parse(uuid), State::queued);
        record.created = Date::fromSecondsSinceReferenceDate(created);
        store.saveTransfer(record);
    };
    // Saved as C, A, B with times 5, 7 and 5. B and C tie on time and are ordered by identifier,
    // and A is newest, so the load gives B, C, A whatever the saving order.
    save("00000000-0000-4000-8000-00000000000C", 5);
    save("00000000-0000-4000-8000-00000000000A", 7);
    save("00000000-0000-4000-8000-00000000000B", 5);
    std::vector<char> loaded;
    for (const TransferRecord& record : store.savedTransfers())
        loaded.push_back(record.id.text().back());
    EXPECT_EQ(loaded, (std::vector<char>{'B', 'C', 'A'}));

    // One bad record fails the whole load, with its own error, and stays stored.
    const Uuid bad = Uuid::random();
    Json planted = testing::downloadRecord(bad, State::queued);
    // Plants under one fixed identifier, so each case overwrites the previous one and a single bad
    // record is present at a time. The general handler comes last, so it receives just what the
    // named error types leave over.
    auto plantAndLoad = [&](const Json& json) -> std::string {
        store.put(recordKind::download, bad.text(), bytesOf(json.dump()));
        try {
            store.savedTransfers();
        } catch (const StoreFailure& failure) {
            return failure.kind() == StoreFailure::Case::invalidRecord ? "invalidRecord" : "store";
        } catch (const TervalaneError& error) {
            return error.kind() == TervalaneError::Case::unsafeName ? "unsafeName" : "transport";
        } catch (const std::exception&) {
            return "decoder";
        }
        return "loaded";
    };
    Json unsafeFile = planted;
    // The name lies inside a nested object, which with() cannot reach, so this variant is edited
    // directly.
    unsafeFile["file"]["name"] = "../escape";
    // The cases separate three kinds of damage: an identifier that differs from the row's, a key
    // or value that cannot be decoded, and a name that could lead outside its folder. In the
    // second case null removes the detail key, which is an error, while the last case shows that
    // an empty detail loads.
    struct Case_ {
        Json json;
        const char* error;
    } cases[] = {
        {with(planted, {{"id", Uuid::random().text()}}), "invalidRecord"},
        {with(planted, {{"detail", nullptr}}), "decoder"},
        {with(planted, {{"state", "done"}}), "decoder"},
        {unsafeFile, "unsafeName"},
        {with(planted, {{"localName", "a/b"}}), "unsafeName"},
        {with(planted, {{"parent", {"pub", ".."}}}), "unsafeName"},
        {with(planted, {{"detail", ""}}), "loaded"},
    };
    for (const Case_& test : cases) {
        EXPECT_EQ(plantAndLoad(test.json), test.error) << test.json.dump();
        // The row is compared byte for byte, so a failed load may neither repair nor delete it.
        EXPECT_EQ(store.record(recordKind::download, bad.text()), bytesOf(test.json.dump()));
    }
    // Loading a single record applies the same identifier check: the payload here carries another
    // random identifier than its row.
    EXPECT_EQ(failureOf([&] {
                  store.put(
                      recordKind::download, bad.text(),
                      bytesOf(Json(testing::downloadRecord(Uuid::random(), State::queued)).dump()));
                  store.savedTransfer(bad);
              }),
              StoreFailure::Case::invalidRecord);
}

TEST_F(QueueStore, UnsoundEntriesAreRefusedAndKept) {
    const TransferQueueID id = download(State::queued);
    // The entry converts to its JSON form, which gives a sound base; each variant then differs
    // from it in one key.
    Json entry = admitted(id);
    const TransferQueueID other{TransferQueueID::Direction::upload, Uuid::random()};
    // The first variant names another transfer than its row does, and the second has an order
    // below 0, the lowest that admission hands out.
    for (const Json& planted :
         {with(entry, {{"key", other.rawValue()}}), with(entry, {{"order", -1}})}) {
        store.put(recordKind::queueEntry, id.rawValue(), bytesOf(planted.dump()));
        // Reading the list and reading one entry must both refuse; neither may skip the bad row
        // and carry on.
        EXPECT_EQ(failureOf([&] { store.queueEntries(); }), StoreFailure::Case::invalidRecord);
        EXPECT_EQ(failureOf([&] { store.queueEntry(id); }), StoreFailure::Case::invalidRecord);
        EXPECT_EQ(store.record(recordKind::queueEntry, id.rawValue()), bytesOf(planted.dump()));
    }
    // The control follows the same lower bound: a next order of -1 is refused and not corrected to
    // 0.
    store.put(recordKind::queueControl, "state",
              bytesOf(R"({"nextOrder":-1,"manuallyPaused":true})"));
    EXPECT_EQ(failureOf([&] { store.queueControl(); }), StoreFailure::Case::invalidRecord);
}

TEST_F(QueueStore, RemovingATransferLeavesItsItems) {
    const TransferQueueID batch = upload("Paused");
    admitted(batch);
    // Items are kept under a kind derived from the batch identifier, apart from the batch row and
    // its entry.
    const std::string items = recordKind::uploadItems(batch.id);
    store.put(items, recordKind::uploadItemID(0), bytesOf("{}"));
    // Removes the record and its entry together, so no entry is left pointing at a missing
    // transfer. The item row is checked separately below and has to survive.
    store.removeQueueTransfer(batch);
    EXPECT_EQ(store.record(recordKind::upload, batch.id.text()), std::nullopt);
    EXPECT_EQ(store.queueEntry(batch), std::nullopt);
    EXPECT_EQ(store.records(items).size(), 1u);
}

} // namespace
} // namespace tervalane
