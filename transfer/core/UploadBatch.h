#pragma once

#include "platform/Date.h"
#include "platform/Uuid.h"
#include "store/FileIdentity.h"
#include "store/FolderGrant.h"
#include "store/TransferRecord.h"
#include "transfer/core/FileReplacementRule.h"
#include "transfer/core/StagedUpload.h"
#include "transfer/core/UploadProgress.h"
#include "transfer/core/UploadRecovery.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/RemoteEntry.h"
#include "transport/RemotePath.h"

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

class SiteStore;

// The durable plan and progress of one upload of local items into one server
// folder: the payload of an "upload" record (id: the batch's UUID text), its
// items those of the kind recordKind::uploadItems(id), one per item under
// itemRecordID(number). The store's queue code reads the same record as
// UploadQueueRecord and keeps every key it does not know.
struct UploadBatch {
    // What to do with a file whose name the server folder already holds.
    enum class ExistingFile { skip, keepBoth, replace, newer, differentSize, newerOrDifferentSize };
    // What to do with a folder whose name the server folder already holds.
    enum class ExistingFolder { skip, keepBoth };

    static constexpr std::array<ExistingFile, 6> existingFileCases{
        ExistingFile::skip,  ExistingFile::keepBoth,      ExistingFile::replace,
        ExistingFile::newer, ExistingFile::differentSize, ExistingFile::newerOrDifferentSize};
    static constexpr std::array<ExistingFolder, 2> existingFolderCases{ExistingFolder::skip,
                                                                       ExistingFolder::keepBoth};
    // At most this many items, so every item id has eight digits.
    static constexpr std::int64_t itemLimit = 100'000;

    struct Plan {
        // The server; a later run needs a connection that matches it.
        TransferRecord::Endpoint endpoint;
        // The local root every item's source is relative to.
        FolderGrant grant;
        // The server folder of the top-level items (or of the new folder).
        std::vector<std::string> destination;
        // A taken name is uploaded under a free copy name instead of skipped.
        bool keepBoth = false;
        std::optional<ExistingFile> replacement;
        std::optional<ExistingFolder> folderCollision;
    };

    // One planned file or folder.
    struct Item {
        // Position in the batch from 0, dense, in preparation order.
        std::int64_t number = 0;
        // The containing folder item; none directly in the plan's destination.
        std::optional<std::int64_t> parent;
        // Below the plan's grant; empty only for a new folder.
        std::vector<std::string> source;
        // None only for a new folder.
        std::optional<FileIdentity> identity;
        std::int64_t size = 0;
        bool isDirectory = false;
        // The server name to take.
        std::string name;
        // Filled by the executor as it works.
        std::optional<std::string> actualName;
        std::optional<RemoteEntry> reviewedFile;
        std::optional<bool> reviewedAbsent;
        std::optional<RemoteEntry> previousFile;
        std::optional<Uuid> editID;
        std::optional<bool> workingReady;
        std::optional<std::string> serverIdentity;
        std::optional<StagedUpload> stage;
        bool publishing = false;
        bool done = false;
        bool skipped = false;
    };

    Uuid id;
    Date created;
    // The host text of the connection the batch was prepared with.
    std::string site;
    // "/" and the target folder's components joined with "/".
    std::string directory;
    // "Queued", "Uploading", "Paused", "Cancelled", "Needs Review" or
    // "Completed"; kept as read, compared as a whole.
    std::string state;
    std::string details;
    // Files uploaded and verified so far.
    std::int64_t files = 0;
    std::optional<std::int64_t> skipped;
    std::optional<UploadRecovery> recovery;
    std::optional<Plan> plan;
    // The step the details last named (the announced path or a stage text),
    // so a stop appends its reason to the step and not to an earlier reason.
    std::optional<std::string> lastStep;

    // Of the item being transferred; never stored.
    std::optional<Uuid> progressID;
    std::optional<std::string> activeName;
    std::optional<std::int64_t> activeSize;
    std::optional<UploadProgress> progress;

    // Receives a copy of the batch at each reported change; never throws.
    using Update = std::function<void(const UploadBatch&)>;

    // recordKind::uploadItemID of an item's number.
    static std::string itemRecordID(std::int64_t number);

    // Turns local items below root into a batch in "Queued" with one item per
    // file and folder, depth first, each folder before its contents in the
    // code-point order of the NFC names, and writes the batch and its items
    // in one transaction; a failure writes nothing. root is resolved once;
    // below it no symbolic link is followed or accepted. With name the batch
    // first creates that folder in destination (item 0). Polls token, then
    // eachItem, once before each item. Blocks; throws TervalaneError
    // (unsafeName, cancelled, listingTooLarge past 100,000 items or 128 levels
    // below a selected item, localIO, filenameEncoding, changedSource for a
    // folder changed while walked or a file that is not the reviewed one,
    // invalidStage for a single name with several sources), the grant's
    // errors and StoreFailure. Defined with the planning code in transfer/.
    static UploadBatch prepare(const std::vector<std::string>& sources, const std::string& root,
                               const RemotePath& destination,
                               const std::optional<std::string>& name, bool keepBoth,
                               const Connection& connection, SiteStore& store,
                               CancellationToken& token,
                               std::optional<ExistingFile> replacement = std::nullopt,
                               const std::optional<std::string>& singleName = std::nullopt,
                               std::optional<ExistingFolder> folderCollision = std::nullopt,
                               const std::optional<FileIdentity>& reviewedLocal = std::nullopt,
                               const std::optional<RemoteEntry>& reviewedRemote = std::nullopt,
                               const std::function<void()>& eachItem = {});

    // Runs the planned batch item by item from where its records stand, saving
    // every step before the next, and ends it "Completed", or records a stop
    // ("Paused", "Cancelled", "Needs Review") and throws its cause. A failing
    // start check throws at once with nothing recorded or reported. Blocks.
    // Defined with the upload execution in transfer/.
    // saved, for tests only, runs after every durable save of the run.
    void resume(const Connection& connection, SiteStore& store, CancellationToken& token,
                const Update& update, const std::function<void()>& saved = {}) const;
    // prepare() without policies, then resume() of the new batch; no queue entry.
    static void run(const std::vector<std::string>& sources, const std::string& root,
                    const RemotePath& destination, const std::optional<std::string>& name,
                    bool keepBoth, const Connection& connection, SiteStore& store,
                    CancellationToken& token, const Update& update);
    // A "Queued" batch that will never run, saved "Cancelled" with reason as its
    // details and without its items; invalidRecord in any other state.
    UploadBatch cancelBeforeStarting(SiteStore& store, const std::string& reason) const;
};

// The stored texts.
std::string_view rawValue(UploadBatch::ExistingFile policy);
std::string_view rawValue(UploadBatch::ExistingFolder policy);
// Exactly the texts, case and blanks included; none for any other text.
std::optional<UploadBatch::ExistingFile> existingFileFromText(std::string_view text);
std::optional<UploadBatch::ExistingFolder> existingFolderFromText(std::string_view text);
// As settings read them: any other text is the first case, skip.
UploadBatch::ExistingFile uploadExistingFile(std::string_view text);
UploadBatch::ExistingFolder uploadExistingFolder(std::string_view text);
// The replacement rule of a replacing policy; none for skip and keepBoth.
std::optional<FileReplacementRule> rule(UploadBatch::ExistingFile policy);

// Stored keys only, absent optional ones left out; decoding reads a missing or
// null optional key as absent, needs every other key with its JSON type,
// refuses a policy that is not one of the texts and ignores unknown keys.
void to_json(nlohmann::ordered_json& json, const UploadBatch& batch);
void from_json(const nlohmann::ordered_json& json, UploadBatch& batch);
void to_json(nlohmann::ordered_json& json, const UploadBatch::Plan& plan);
void from_json(const nlohmann::ordered_json& json, UploadBatch::Plan& plan);
void to_json(nlohmann::ordered_json& json, const UploadBatch::Item& item);
void from_json(const nlohmann::ordered_json& json, UploadBatch::Item& item);

} // namespace tervalane
