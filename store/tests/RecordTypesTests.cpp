#include "StoreTesting.h"
#include "platform/JsonCoding.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/TransferQueueRecords.h"
#include "store/UploadBatch.h"
#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using testing::failureOf;
const Uuid sample = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

TEST(TransferQueueID, OnlyTheExactTextFormIsAnID) {
    TransferQueueID id{TransferQueueID::Direction::upload, sample};
    EXPECT_EQ(id.rawValue(), "tervalane-transfer:upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    EXPECT_EQ(TransferQueueID::fromRawValue(id.rawValue()), id);
    EXPECT_EQ(TransferQueueID::fromRawValue(
                  "tervalane-transfer:download:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9")
                  ->direction,
              TransferQueueID::Direction::download);
    for (const char* text : {
             "tervalane-transfer:upload:0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9",
             "tervalane-transfer:upload:{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}",
             "tervalane-transfer:Upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
             "tervalane-transfer:edit:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
             "tervalane-transfer:upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9:",
             "tervalane-transfer:upload",
             "Tervalane-transfer:upload:0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",
             "",
         })
        EXPECT_EQ(TransferQueueID::fromRawValue(text), std::nullopt) << text;

    EXPECT_EQ(priorityFromStored(-1), TransferQueuePriority::low);
    EXPECT_EQ(priorityFromStored(1), TransferQueuePriority::high);
    EXPECT_EQ(priorityFromStored(2), std::nullopt);
    EXPECT_EQ(intentFromText("cancelled"), TransferQueueIntent::cancelled);
    EXPECT_EQ(intentFromText("Running"), std::nullopt);
    EXPECT_EQ(recordKind::uploadItems(sample), "upload-items.0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
}

TEST(UploadBatch, DecodesItsFieldsAndNumbersItemsInSortOrder) {
    auto batch = nlohmann::ordered_json::parse(R"({"id":")" + sample.text() +
                                               R"(","state":"Needs Review","details":"x"})")
                     .get<UploadBatch>();
    EXPECT_EQ(batch.id, sample);
    EXPECT_EQ(batch.state, "Needs Review");
    EXPECT_THROW(
        nlohmann::ordered_json::parse(R"({"id":"batch","state":"Queued"})").get<UploadBatch>(),
        json::DecodingError);

    EXPECT_EQ(UploadBatch::itemRecordID(0), "00000000");
    EXPECT_EQ(UploadBatch::itemRecordID(42), "00000042");
    EXPECT_EQ(UploadBatch::itemRecordID(99'999'999), "99999999");
    EXPECT_THROW(UploadBatch::itemRecordID(100'000'000), std::out_of_range);
}

TEST(SavedTransfer, IsReadBackOnlyUnderItsOwnID) {
    testing::TemporaryFolder folder;
    SiteStore store(folder.path());
    const std::string id = sample.text();
    auto plant = [&](const std::string& json) {
        store.put(recordKind::download, id, bytesOf(json));
    };

    EXPECT_EQ(store.savedTransfer(sample), std::nullopt);

    plant(R"({"id":")" + id + R"(","state":"failed","nameConflict":true,"later":1})");
    std::optional<TransferRecord> saved = store.savedTransfer(sample);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->state, TransferRecord::State::failed);
    EXPECT_EQ(saved->nameConflict, true);
    EXPECT_EQ(saved->commitPending, std::nullopt);

    plant(R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FA","state":"queued"})");
    EXPECT_EQ(failureOf([&] { store.savedTransfer(sample); }), StoreFailure::Case::invalidRecord);

    // A payload that does not decode is the decoder's error, and it is kept.
    auto thrown = [&]() -> std::string {
        try {
            store.savedTransfer(sample);
        } catch (const StoreFailure&) {
            return "store failure";
        } catch (const json::DecodingError&) {
            return "decoder";
        } catch (const nlohmann::json::exception&) {
            return "decoder";
        }
        return "nothing";
    };
    for (const std::string& json : {
             std::string("{not json"),
             R"({"id":")" + id + R"(","state":"finished"})",
             R"({"id":")" + id + R"(","state":"queued","commitPending":"yes"})",
             std::string(R"({"state":"queued"})"),
         }) {
        plant(json);
        EXPECT_EQ(thrown(), "decoder") << json;
        EXPECT_EQ(store.record(recordKind::download, id), bytesOf(json)) << json;
    }
}

} // namespace
} // namespace tervalane
