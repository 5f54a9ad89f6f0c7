#pragma once

#include "store/FileIdentity.h"
#include "store/FolderGrant.h"
#include "store/TransferRecord.h"
#include "transfer/core/StagedUpload.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tervalane {

// One file of a batch whose staged upload was verified and then cut off at
// publication, with all that finishing it needs without the batch's plan.
struct UploadRecovery {
    static constexpr std::size_t deepestSource = 256;

    TransferRecord::Endpoint endpoint;
    FolderGrant root;
    // Components of the local file below root.
    std::vector<std::string> source;
    // The local file when it was staged.
    FileIdentity identity;
    std::int64_t size = 0;
    StagedUpload remote{{}, {}, {}};
    // The rename to the target may already have begun.
    bool publishing = false;
    // The batch was this one file, so finishing it completes the batch.
    bool singleFile = false;

    // Publishes the stage under its target after proving, through the root's
    // grant and a no-follow open of the source, that the staged bytes are the
    // local file's and that the file is unchanged. beforePublish runs right
    // before the rename (the caller saves the batch there). Blocks; throws
    // TervalaneError (invalidStage for another server or a source of no or
    // more than 256 components, before anything is opened; unsafeName,
    // localIO, changedSource), the grant's activation errors and those of
    // StagedUpload::finish, after closing everything it opened.
    void finish(const Connection& connection, CancellationToken& token,
                const StagedUpload::BeforePublish& beforePublish) const;
};

// All eight keys are written and required; others are ignored.
void to_json(nlohmann::ordered_json& json, const UploadRecovery& recovery);
void from_json(const nlohmann::ordered_json& json, UploadRecovery& recovery);

} // namespace tervalane
