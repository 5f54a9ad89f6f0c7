#pragma once

#include <functional>

namespace tervalane::remoteEdit {

// The durable steps of a publication, in the order one call reaches them:
// after each the store or the server holds something a later call continues
// from. Tests stop or disturb a publication here; the application observes
// nothing.
enum class PublicationStep {
    prepared,             // the prepared record is saved
    stagedCheckpoint,     // a checkpoint saved publishing false
    publishingCheckpoint, // a checkpoint saved publishing true
    draftPlaced,          // the draft name holds the verified source
    backupPlaced,         // the old file was renamed to the backup name
    targetPlaced,         // the draft was renamed to the target name
    completed,            // the published record is saved
};

using PublicationObserver = std::function<void(PublicationStep)>;

} // namespace tervalane::remoteEdit
