/*
 * Checks the JSON form in which upload batches, their items and recovery records are stored.
 * Helper functions build sample records, and tables of round trips decode a stored form and
 * compare what is encoded back, or expect the decoding to be refused. Further tests cover the
 * policy texts and their replacement rules, and the item ids whose text order has to match number
 * order. The last test runs a batch through a real store and checks that admitting it to the queue
 * and stopping it change the state and details but lose no other key.
 */
#include "platform/JsonCoding.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/tests/QueueTesting.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/UploadBatch.h"
#include "transfer/core/UploadCheckpoints.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Json = nlohmann::ordered_json;
using testing::with;
using ExistingFile = UploadBatch::ExistingFile;
using ExistingFolder = UploadBatch::ExistingFolder;

// Given in lower case on purpose: ids are written back in upper case, as the round trips and the
// record kind below show.
const Uuid batchID = *Uuid::parse("6f1c2a4e-9b3d-4e8a-a1f0-2c5d7e9b0a13");

// Compared without key order, which carries no meaning.
nlohmann::json unordered(const Json& json) {
    // An ordered_json object compares its keys in sequence, so two objects with the same content
    // in another order would differ. Parsing the dump into the plain json type sorts the keys and
    // removes that difference.
    return nlohmann::json::parse(json.dump());
}

// A copy of object with each key present and null.
Json withNulls(Json object, std::initializer_list<const char*> keys) {
    // Assigning through the index adds a key that is absent, so the result has the key whether or
    // not the sample had it.
    for (const char* key : keys)
        object[key] = nullptr;
    return object;
}

// Tells whether decoding fails in one of the two expected ways: the project's own DecodingError or
// an exception of the JSON library. Another kind of exception passes through and fails the test
// instead of counting as a refusal.
template <class Value> bool refused(const Json& json) {
    try {
        (void)json.get<Value>();
    } catch (const json::DecodingError&) {
        return true;
    } catch (const nlohmann::json::exception&) {
        return true;
    }
    return false;
}

Json grantJson() {
    return {{"bookmark", "AA=="}, {"volume", "uuid:test"}, {"inode", 2}};
}

Json stageJson() {
    return {{"parent", {"site"}},
            {"stage", ".tervalane-upload-1b2c"},
            {"target", "a.txt"},
            {"unique", "F1"}};
}

// The device is negative, so a round trip also shows that the sign is kept.
Json identityJson() {
    return {{"device", -5}, {"inode", 99}, {"changed", 800'000'000}, {"nanos", 17}};
}

// All eight keys are required in the cases that follow, or at least none is shown as optional; the
// nested grant, identity and stage come from the helpers above so that a test can break one of
// them alone.
Json recoveryJson() {
    return {{"endpoint", TransferRecord::Endpoint(testing::ftpConnection())},
            {"root", grantJson()},
            {"source", {"docs", "a.txt"}},
            {"identity", identityJson()},
            {"size", 12},
            {"remote", stageJson()},
            {"publishing", true},
            {"singleFile", false}};
}

// The largest item, with the optional keys filled in as well. The two file descriptions differ in
// that previousFile has no size, which must not appear as an extra key after a round trip.
Json fullItemJson() {
    return {{"number", 3},
            {"parent", 1},
            {"source", {"docs", "a.txt"}},
            {"identity", identityJson()},
            {"size", 12},
            {"isDirectory", false},
            {"name", "a.txt"},
            {"actualName", "a (1).txt"},
            {"reviewedFile", {{"name", "a.txt"}, {"kind", "file"}, {"size", 4}}},
            {"reviewedAbsent", false},
            {"previousFile", {{"name", "a.txt"}, {"kind", "file"}}},
            {"editID", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
            {"workingReady", true},
            {"serverIdentity", "D7"},
            {"stage", stageJson()},
            {"publishing", true},
            {"done", false},
            {"skipped", false}};
}

// The smallest item: parent, identity, stage and the other optional keys are absent. The empty
// source is written as Json::array() because empty braces would give null and not an empty list.
Json newFolderItemJson() {
    return {{"number", 0},   {"source", Json::array()}, {"size", 0},     {"isDirectory", true},
            {"name", "New"}, {"publishing", false},     {"done", false}, {"skipped", false}};
}

// A stored form, whether it decodes, and the form it encodes back to.
struct RoundTrip {
    const char* what;
    Json stored;
    bool decodes;
    // Left empty where decodes is false, because checkRoundTrips goes on to the next case before
    // it would compare it.
    Json rewritten;
};

// Runs the cases for one record type. A refused form needs an exception from decoding; an accepted
// one is decoded and encoded again, and must then equal the rewritten form apart from key order.
template <class Value> void checkRoundTrips(const std::vector<RoundTrip>& cases) {
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.decodes) {
            EXPECT_TRUE(refused<Value>(c.stored)) << c.stored.dump();
            continue;
        }
        // The decoded value converts straight back to JSON here, so this one line covers both
        // directions.
        const Json rewritten = c.stored.get<Value>();
        EXPECT_EQ(unordered(rewritten), unordered(c.rewritten));
    }
}

TEST(UploadBatchRecord, BatchesKeepStoredKeysOnlyAndPolicyTextsExactly) {
    // A null handed to with stands for a missing key, whereas withNulls keeps the key and gives it
    // a null value. The first two cases use both forms and expect the same result, in which the
    // optional keys are absent.
    const Json bare = with(testing::uploadBatch(batchID, "Queued"), {{"plan", nullptr}});
    const Json planned = testing::uploadBatch(batchID, "Queued");
    const Json plan = planned["plan"];
    const Json full =
        with(planned,
             {{"skipped", 2},
              {"recovery", recoveryJson()},
              {"plan", with(plan, {{"replacement", "Keep Both"}, {"folderCollision", "Skip"}})}});
    // The state is free text, so an unfamiliar one survives, while the two policies in the plan
    // must match a known text exactly. Keys that are unknown or describe running progress are
    // accepted on reading and dropped on writing. A fault in a nested plan or recovery refuses the
    // whole batch.
    checkRoundTrips<UploadBatch>({
        {"optional keys absent", bare, true, bare},
        {"optional keys null", withNulls(bare, {"skipped", "recovery", "plan"}), true, bare},
        {"every key", full, true, full},
        {"unknown and transient keys",
         with(planned, {{"activeName", "/site/a.txt"}, {"progressID", "P"}, {"later", 1}}), true,
         planned},
        {"unknown state kept", with(planned, {{"state", "Waiting for Godot"}}), true,
         with(planned, {{"state", "Waiting for Godot"}})},
        {"lower-case id written upper-case",
         with(planned, {{"id", "6f1c2a4e-9b3d-4e8a-a1f0-2c5d7e9b0a13"}}), true,
         with(planned, {{"id", "6F1C2A4E-9B3D-4E8A-A1F0-2C5D7E9B0A13"}})},
        {"policy in lower case",
         with(planned, {{"plan", with(plan, {{"replacement", "keep both"}})}}),
         false,
         {}},
        {"policy without the blank",
         with(planned, {{"plan", with(plan, {{"replacement", "KeepBoth"}})}}),
         false,
         {}},
        {"folder policy unknown",
         with(planned, {{"plan", with(plan, {{"folderCollision", "Replace"}})}}),
         false,
         {}},
        {"plan without grant",
         with(planned, {{"plan", with(plan, {{"grant", nullptr}})}}),
         false,
         {}},
        {"required key null", withNulls(planned, {"files"}), false, {}},
        {"required key missing", with(planned, {{"site", nullptr}}), false, {}},
        {"count of the wrong type", with(planned, {{"files", 1.5}}), false, {}},
        {"recovery without singleFile",
         with(planned, {{"recovery", with(recoveryJson(), {{"singleFile", nullptr}})}}),
         false,
         {}},
    });

    // These fields exist in memory while an upload runs. Filling them after decoding and encoding
    // the batch again must give the planned form unchanged.
    UploadBatch batch = planned.get<UploadBatch>();
    EXPECT_EQ(batch.created, Date::fromSecondsSinceReferenceDate(800'000'000));
    batch.activeName = "/site/a.txt";
    batch.activeSize = 12;
    batch.progress.emplace(0, 12, 1.0);
    EXPECT_EQ(unordered(Json(batch)), unordered(planned)) << "transient fields are never written";
}

TEST(UploadBatchRecord, ItemsAndRecoveriesKeepEveryStoredKey) {
    // An optional key that is null reads like an absent one and is not written back as null. An
    // optional object that is present must be complete: a stage without unique refuses the item
    // although an item without a stage is fine.
    checkRoundTrips<UploadBatch::Item>({
        {"new folder without parent and identity", newFolderItemJson(), true, newFolderItemJson()},
        {"optional keys null", withNulls(newFolderItemJson(), {"parent", "identity", "stage"}),
         true, newFolderItemJson()},
        {"all eighteen keys", fullItemJson(), true, fullItemJson()},
        {"unknown keys", with(fullItemJson(), {{"later", true}}), true, fullItemJson()},
        {"done missing", with(fullItemJson(), {{"done", nullptr}}), false, {}},
        {"stage incomplete",
         with(fullItemJson(), {{"stage", with(stageJson(), {{"unique", nullptr}})}}),
         false,
         {}},
    });
    // The same holds for the identity inside a recovery, where a missing nanos is enough to refuse
    // the record.
    checkRoundTrips<UploadRecovery>({
        {"all eight keys", recoveryJson(), true, recoveryJson()},
        {"unknown keys", with(recoveryJson(), {{"later", 1}}), true, recoveryJson()},
        {"root missing", with(recoveryJson(), {{"root", nullptr}}), false, {}},
        {"identity incomplete",
         with(recoveryJson(), {{"identity", with(identityJson(), {{"nanos", nullptr}})}}),
         false,
         {}},
    });
}

TEST(UploadBatchRecord, PolicyTextsAndRules) {
    struct Case {
        ExistingFile policy;
        const char* text;
        std::optional<FileReplacementRule> rule;
    };
    // Skip and Keep Both have no replacement rule because neither overwrites the existing file.
    // The other four map to a rule whose own text is the same as the policy's.
    const Case cases[] = {
        {ExistingFile::skip, "Skip", std::nullopt},
        {ExistingFile::keepBoth, "Keep Both", std::nullopt},
        {ExistingFile::replace, "Replace", FileReplacementRule::always},
        {ExistingFile::newer, "Replace If Newer", FileReplacementRule::newer},
        {ExistingFile::differentSize, "Replace If Size Differs",
         FileReplacementRule::differentSize},
        {ExistingFile::newerOrDifferentSize, "Replace If Newer or Size Differs",
         FileReplacementRule::newerOrDifferentSize},
    };
    // Collects the policies in table order for the comparison with existingFileCases below. That
    // comparison fails if a policy is added, removed or moved on one side alone, so the table has
    // to follow the list.
    std::vector<ExistingFile> order;
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.policy), c.text);
        EXPECT_EQ(existingFileFromText(c.text), c.policy);
        EXPECT_EQ(rule(c.policy), c.rule) << c.text;
        if (c.rule) {
            EXPECT_EQ(text(*c.rule), c.text);
        }
        order.push_back(c.policy);
    }
    EXPECT_TRUE(std::ranges::equal(order, UploadBatch::existingFileCases));
    EXPECT_EQ(UploadBatch::existingFolderCases,
              (std::array{ExistingFolder::skip, ExistingFolder::keepBoth}));
    EXPECT_EQ(existingFolderFromText("Keep Both"), ExistingFolder::keepBoth);
    // The strict readers give nothing for a text that differs in case or blanks, as stored plans
    // need. The reader for settings falls back to skip instead, so a damaged setting cannot lead
    // to an overwrite.
    for (const char* other : {"keep both", "KeepBoth", "Keep Both ", "skip", ""}) {
        EXPECT_EQ(existingFileFromText(other), std::nullopt) << other;
        EXPECT_EQ(existingFolderFromText(other), std::nullopt) << other;
        EXPECT_EQ(uploadExistingFile(other), ExistingFile::skip) << "settings read the first case";
    }
}

// Records are read back in the order of their id text, so item ids are padded with zeros to eight
// digits. Without the padding 100 and 12345 would come before 7.
TEST(UploadBatchRecord, ItemIdsReadBackInNumberOrder) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    const std::string kind = recordKind::uploadItems(batchID);
    EXPECT_EQ(kind, "upload-items.6F1C2A4E-9B3D-4E8A-A1F0-2C5D7E9B0A13");
    EXPECT_EQ(UploadBatch::itemRecordID(7), "00000007");
    EXPECT_EQ(UploadBatch::itemRecordID(12345), "00012345");
    // The limit itself is already out of range, so the highest valid number is one below it.
    EXPECT_THROW(UploadBatch::itemRecordID(UploadBatch::itemLimit), std::out_of_range);

    std::vector<RecordWrite> rows;
    // The numbers are deliberately out of order, so the sorted result cannot come from the order
    // of writing.
    for (const std::int64_t number : {12345, 7, 99'999, 0, 100}) {
        UploadBatch::Item item = newFolderItemJson().get<UploadBatch::Item>();
        item.number = number;
        rows.push_back({kind, UploadBatch::itemRecordID(number), bytesOf(Json(item).dump())});
    }
    store.writeWork(rows);
    std::vector<std::int64_t> numbers;
    for (const StoredRecord& stored : store.records(kind))
        numbers.push_back(Json::parse(stored.payload).get<UploadBatch::Item>().number);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{0, 7, 100, 12345, 99'999}));
}

TEST(UploadBatchRecord, QueueRewritesKeepEveryKeyOfThePlanAndTheItems) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    const Json plan = testing::uploadBatch(batchID, "Queued")["plan"];
    // The plan gets values other than the sample's, so a rewrite that fell back to the sample's or
    // default policies would show.
    const Json stored = with(testing::uploadBatch(batchID, "Queued"),
                             {{"plan", with(plan, {{"replacement", "Replace If Newer"},
                                                   {"folderCollision", "Keep Both"},
                                                   {"keepBoth", true}})}});
    const std::string kind = recordKind::uploadItems(batchID);
    // The batch and its two items are saved through the checkpoint, one item with the fewest keys
    // and one with the most.
    saveUploadCheckpoint(store, stored.get<UploadBatch>(),
                         {{kind, "00000000", bytesOf(newFolderItemJson().dump())},
                          {kind, "00000001", bytesOf(fullItemJson().dump())}},
                         std::nullopt);

    const TransferQueueID key{TransferQueueID::Direction::upload, batchID};
    store.admitQueueTransfer(key, testing::ftpConnection(), std::nullopt, false, true);
    // Reads the stored bytes as plain JSON and not as an UploadBatch, because decoding would hide
    // a key that was added or lost.
    const auto batchNow = [&] {
        return unordered(Json::parse(*store.record(recordKind::upload, batchID.text())));
    };
    // Admission turned the state from Queued to Paused; the rest of the record must be as it was
    // saved.
    EXPECT_EQ(batchNow(), unordered(with(stored, {{"state", "Paused"}})));
    markUploadStopped(store, batchID, "Needs Review", "Look at it.");
    EXPECT_EQ(batchNow(),
              unordered(with(stored, {{"state", "Needs Review"}, {"details", "Look at it."}})));
    // The items are compared byte for byte, key order included, since neither the admission nor
    // the stop has a reason to rewrite them.
    EXPECT_EQ(store.records(kind),
              (std::vector<StoredRecord>{{"00000000", bytesOf(newFolderItemJson().dump())},
                                         {"00000001", bytesOf(fullItemJson().dump())}}));
}

} // namespace
} // namespace tervalane
