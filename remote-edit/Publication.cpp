#include "remote-edit/Publication.h"

#include "platform/CanonicalTextSet.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "remote-edit/RemoteEditPublicationFailure.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

#include <algorithm>

// A publication from the record to the first listing, and the preparation
// that runs before the server is changed: a fresh publication proves the
// server file and chooses its backup name, an interrupted one keeps every
// name it recorded. Both then go on with deliverAndSwap().

namespace tervalane::remoteEdit {

namespace {

using Case = TervalaneError::Case;

constexpr std::string_view draftPrefix = "Tervalane Edit-";
constexpr std::string_view reservedPrefix = ".tervalane-";

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

} // namespace

Publication::Publication(const RemoteEdit& edit, const std::optional<std::string>& as,
                         const Connection& connection, SiteStore& store, CancellationToken& token,
                         const PublicationObserver& observer)
    : edit_(edit), connection_(connection), store_(store), token_(token), observer_(observer),
      parent_(edit.parent()) {
    if (edit.publishedRevisions && !edit.publishedRevisions->empty())
        lastRevision_ = edit.publishedRevisions->back();
    chooseTarget(as);
    openLocalFiles();
    expected_ = lastRevision_ ? lastRevision_->target : edit.original();
    sameName_ = !legacy_ && target_ == expected_.name();
    if (edit.finished && lastRevision_ && sameName_ &&
        working_->digest(token_) == lastRevision_->snapshot.sha256)
        throw RemoteEditPublicationFailure(RemoteEditPublicationFailure::Case::unchanged);
}

void Publication::chooseTarget(const std::optional<std::string>& as) {
    const RemoteEdit& edit = edit_;
    if (edit.finished) {
        target_ = as ? *as : edit.currentTargetName();
        legacy_ = !lastRevision_;
    } else {
        target_ = as ? *as : edit.targetName ? *edit.targetName : edit.currentTargetName();
    }
    RemotePath::validate(target_);
    if (target_.starts_with(reservedPrefix))
        fail(Case::invalidStage);
    // An unfinished publication keeps its target.
    if (!edit.finished && edit.targetName && target_ != *edit.targetName)
        fail(Case::invalidStage);
    // Names compare by their bytes: no Unicode normalisation.
    if (legacy_ && target_ == edit.currentTargetName())
        throw RemoteEditPublicationFailure(RemoteEditPublicationFailure::Case::legacyBaseline);
}

void Publication::openLocalFiles() {
    original_ = std::make_unique<RemoteEditFile>(edit_.file(LocalLocation::original().directory()),
                                                 edit_.original().size());
    working_ = std::make_unique<RemoteEditFile>(edit_.file(LocalLocation::working().directory()));
    baseline_ = original_.get();
    if (lastRevision_) {
        const PublicationSnapshot& snapshot = lastRevision_->snapshot;
        snapshotBaseline_ = std::make_unique<RemoteEditFile>(
            edit_.file(LocalLocation::snapshot(snapshot.id).directory()), snapshot.size);
        if (snapshotBaseline_->digest(token_) != snapshot.sha256)
            throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
        baseline_ = snapshotBaseline_.get();
    }
}

RemoteEdit Publication::run() {
    throwIfCancelled();
    const std::vector<RemoteEntry> first = list();
    if (edit_.finished || !edit_.targetName)
        prepareFresh(first);
    else
        recaptureMissingSnapshot();
    return deliverAndSwap(first);
}

void Publication::prepareFresh(const std::vector<RemoteEntry>& first) {
    std::optional<std::string> backup;
    if (sameName_) {
        const std::optional<RemoteEntry> current = lookup(target_, first);
        if (!current || !(*current == expected_))
            fail(Case::changedSource);
        verifyRemote(target_, *baseline_);
        CanonicalTextSet occupied;
        for (const RemoteEntry& entry : first)
            occupied.insert(entry.name());
        backup = connection_.filenameEncoding().availableCopyName(target_, occupied);
    } else if (lookup(target_, first)) {
        fail(Case::destinationExists);
    }
    // An upload replacement publishes its Working file as it is.
    std::optional<PublicationSnapshot> snapshot;
    if (!edit_.uploadReplacement.value_or(false))
        snapshot = edit_.captureWorking(token_);

    if (legacy_ && edit_.backup) {
        if (!edit_.retainedBackupNames)
            edit_.retainedBackupNames.emplace();
        std::vector<std::string>& retained = *edit_.retainedBackupNames;
        if (std::find(retained.begin(), retained.end(), *edit_.backup) == retained.end())
            retained.push_back(*edit_.backup);
    }
    edit_.finished = false;
    edit_.publicationSource = snapshot;
    edit_.targetName = target_;
    edit_.draft = std::string(draftPrefix) + (snapshot ? snapshot->id : edit_.id()).text();
    edit_.backup = backup;
    edit_.stage.reset();
    edit_.publishing.reset();
    edit_.detail = "Preparing " + target_;
    throwIfCancelled();
    edit_.save(store_);
    observe(PublicationStep::prepared);
}

// An interrupted publication changes no field, except that an older record
// without its snapshot freezes the Working file now, before the server is
// touched, so what is published is what the record names.
void Publication::recaptureMissingSnapshot() {
    if (edit_.publicationSource || edit_.uploadReplacement.value_or(false))
        return;
    edit_.publicationSource = edit_.captureWorking(token_);
    throwIfCancelled();
    edit_.save(store_);
}

} // namespace tervalane::remoteEdit
