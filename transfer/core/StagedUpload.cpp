/*
 * Builds the record of one upload and derives its paths afresh from the stored parts. Construction
 * accepts any strings, so checkFinishable() is what rejects a malformed record.
 */
#include "transfer/core/StagedUpload.h"

#include "platform/AsciiCase.h"
#include "platform/Uuid.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

// Names of our own temporary files; never a name the user chose.
constexpr std::string_view reservedPrefix = ".tervalane-";

} // namespace

StagedUpload::StagedUpload(std::vector<std::string> parent, std::string stage, std::string target,
                           std::string unique)
    : parent_(std::move(parent)), stage_(std::move(stage)), target_(std::move(target)),
      unique_(std::move(unique)) {}

std::string StagedUpload::newStageName() {
    return std::string(stagePrefix) + ascii::lowercased(Uuid::random().text());
}

// Returns a copy with the identity replaced; this record keeps its own.
StagedUpload StagedUpload::identified(std::string unique) const {
    return StagedUpload(parent_, stage_, target_, std::move(unique));
}

void StagedUpload::checkFinishable() const {
    // The prefix test comes first because substr() throws when its start lies past the end of a
    // shorter name.
    const bool ourStage = stage_.starts_with(stagePrefix) &&
                          Uuid::parse(std::string_view(stage_).substr(stagePrefix.size()));
    // The shorter prefix also refuses targets such as ".tervalane-partial-x", not just stage
    // names.
    if (unique_.empty() || !ourStage || target_.starts_with(reservedPrefix))
        throw TervalaneError(TervalaneError::Case::invalidStage);
    // Built only for the errors they throw; the paths are discarded.
    stagePath();
    targetPath();
}

RemotePath StagedUpload::folderPath() const {
    return RemotePath(parent_);
}

RemotePath StagedUpload::stagePath() const {
    return folderPath().appending(stage_);
}

RemotePath StagedUpload::targetPath() const {
    return folderPath().appending(target_);
}

} // namespace tervalane
