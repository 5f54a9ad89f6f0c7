// Publishing a received partial, and finding out after a crash how far an
// earlier publication got.
#include "platform/FileSystem.h"
#include "transfer/core/ReceiveAttempt.h"
#include "transport/AsLocalIO.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace tervalane::downloadRecord {

namespace {

using State = TransferRecord::State;
using Case = TervalaneError::Case;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

// The errno of a failed exclusive rename inside folder; 0 on success.
int renameError(const DestinationFolder& folder, const std::string& from, const std::string& to) {
    try {
        platform::renameNoReplaceAt(folder.descriptor(), from, to);
    } catch (const std::system_error& failure) {
        return failure.code().value();
    }
    return 0;
}

} // namespace

// Publishes the complete partial under the local name and returns the completed record; every
// other outcome is an exception. With an approved replacement, two exclusive renames run in a
// fixed order: the existing file to its backup name, then the partial to the local name, so
// neither can overwrite an entry.
TransferRecord ReceiveAttempt::commit() {
    if (token_.isCancelled())
        fail(Case::cancelled);
    // From here on the renames run to their end; the token is not asked again.
    if (!folderStillAtItsPath())
        fail(Case::invalidStage);
    const std::string partialName = record_.stageName();
    // Tested by name right before the renames, because they act on the name and not on an open
    // descriptor.
    if (!isCompletePartial(readable(partialName)))
        fail(Case::invalidStage);
    // Also false when an earlier attempt had already moved the file, which is why the conflict
    // call below adds commitUnderWay_.
    const bool movedNow = record_.replacement && moveApprovedFile();

    if (const int error = renameError(*folder_, partialName, localName_)) {
        // Put the approved file back when it can be; whether that works does
        // not change what is reported.
        if (record_.replacement) {
            const std::string& backup = record_.replacement->backup;
            const std::optional<struct stat> held = readable(backup);
            // Only an entry that still matches the approval goes back. If another file holds the
            // local name, this rename fails too, and conflict() records the backup path instead.
            if (held && record_.replacement->matches(*held))
                renameError(*folder_, backup, localName_);
        }
        if (error != EEXIST)
            throw TervalaneError::localIO(error);
        // conflict() throws on every path, so the code below runs only after a successful rename.
        conflict("Another file appeared at the destination before publication. The downloaded "
                 "partial was kept. Review the filename conflict to continue.",
                 movedNow || commitUnderWay_);
    }
    // The rename went by name, so the result is read back: it must be the stage and a regular file
    // before the record may say completed.
    const std::optional<struct stat> published = readable(localName_);
    if (!published || !isStage(*published) || !S_ISREG(published->st_mode))
        fail(Case::invalidStage);

    record_.state = State::completed;
    record_.detail = record_.replacement ? "Verified. The previous file is preserved as " +
                                               record_.replacement->backup
                                         : "Size and source metadata verified.";
    // An exclusive rename emulated by link and unlink may leave the old name.
    const std::optional<struct stat> left = readable(partialName);
    // The old name is removed only while it still leads to the stage, so a different file put
    // there is kept. A failed unlink only extends the detail, as the published file is already in
    // place.
    if (left && isStage(*left) && S_ISREG(left->st_mode) &&
        ::unlinkat(folder_->descriptor(), partialName.c_str(), 0) != 0)
        record_.detail += " The owned partial remains beside the destination.";
    // A failed sync leaves the record saved as committing; the next attempt
    // finds the published file and verifies it. So does one after a crash of
    // the computer that lost the completed save, which need not wait.
    folder_->sync();
    record_.commitPending = false;
    save(SiteStore::Durability::withNextSync);
    return record_;
}

// Moves the approved file to its backup name. True means this call moved it, false that it already
// waited there; anything else throws, so the caller may publish after either result. Needs
// record_.replacement to be set.
bool ReceiveAttempt::moveApprovedFile() {
    const TransferRecord::Replacement& approved = *record_.replacement;
    RemotePath::validate(approved.backup);
    struct stat existing;
    // Looks at the entry itself, so a symbolic link at the local name is compared as a link and
    // not as its target.
    if (::fstatat(folder_->descriptor(), localName_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            fail(Case::changedSource);
        // An earlier attempt moved it; it must be waiting under its backup name.
        const std::optional<struct stat> backup = readable(approved.backup);
        if (!backup || !approved.matches(*backup))
            fail(Case::changedSource);
        return false;
    }
    if (!approved.matches(existing)) {
        // The new record has its replacement cleared, which leaves the reference approved
        // dangling; nothing after this assignment may read it.
        record_ = reconcilingUnpublishedConflict(commitUnderWay_);
        record_.detail = "The destination changed after replacement was approved. No downloaded "
                         "file was published. Review the filename conflict again.";
        save();
        fail(Case::destinationExists);
    }
    if (const int error = renameError(*folder_, localName_, approved.backup)) {
        if (error != EEXIST)
            throw TervalaneError::localIO(error);
        // The message is a finished string before conflict() replaces record_, so approved is
        // still valid while it is read.
        conflict("The backup name “" + approved.backup +
                     "” is already in use. The existing destination and downloaded partial were "
                     "kept. Review the filename conflict to choose a new backup or destination.",
                 commitUnderWay_);
    }
    // Another file may have taken the local name between the fstatat and the rename, so what was
    // moved is compared with the approval once more.
    const std::optional<struct stat> moved = readable(approved.backup);
    if (!moved || !approved.matches(*moved))
        fail(Case::changedSource);
    // Synced before the partial is published, so the two renames are not left to reach the disk in
    // either order.
    folder_->sync();
    return true;
}

// Finishes a commit whose file already stands under the local name. The opened file must have the
// device and inode the caller found, and its contents must pass the comparison with the server
// before the record is completed.
TransferRecord ReceiveAttempt::recoverPublished(const struct stat& found) {
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the S_ISREG test
    // below then rejects it.
    const platform::FileDescriptor published = folder_->open(localName_, O_RDONLY | O_NONBLOCK);
    struct stat opened;
    bool locked = false;
    // An error while locking counts as not locked, so both cases end in invalidStage.
    try {
        locked = platform::tryLockExclusive(published) == platform::LockOutcome::locked;
    } catch (const std::system_error&) {
    }
    // The order matters: opened is filled by fstat, and the tests after it are reached only when
    // that call succeeded.
    if (!locked || ::fstat(published.get(), &opened) != 0 || opened.st_dev != found.st_dev ||
        opened.st_ino != found.st_ino || !S_ISREG(opened.st_mode) || opened.st_size != expected_)
        fail(Case::invalidStage);

    recheck();
    if (token_.isCancelled())
        fail(Case::cancelled);
    if (expected_ < 0)
        fail(Case::invalidStage);
    compareWithServer(published.get());
    recheck();

    // The comparison can take long, so the name is read again. The change time shows a write in
    // place even when inode and size stayed the same.
    const std::optional<struct stat> again = readable(localName_);
    if (!again || again->st_dev != opened.st_dev || again->st_ino != opened.st_ino ||
        !S_ISREG(again->st_mode) || again->st_size != expected_ ||
        again->st_ctim.tv_sec != opened.st_ctim.tv_sec ||
        again->st_ctim.tv_nsec != opened.st_ctim.tv_nsec)
        fail(Case::changedSource);

    record_.detail = "Recovered the published file and verified its contents.";
    const std::string partialName = record_.stageName();
    if (const std::optional<struct stat> left = folder_->status(partialName)) {
        // Same inode and a link count of 2 mean that the partial and the published name are the
        // file's only two names, so one can go. A count of 3 means a further name elsewhere, and
        // the entry is kept.
        const bool secondName = left->st_dev == opened.st_dev && left->st_ino == opened.st_ino &&
                                S_ISREG(left->st_mode) && left->st_nlink == 2;
        if (!secondName)
            record_.detail += " An unrelated staging entry was preserved.";
        else if (::unlinkat(folder_->descriptor(), partialName.c_str(), 0) != 0)
            record_.detail += " The partial remains beside the destination.";
    }
    // The state changes only after the sync, so a sync that throws leaves the record uncompleted.
    folder_->sync();
    record_.state = State::completed;
    record_.commitPending = false;
    save();
    return record_;
}

// Never returns. Without a commit under way in the record it throws and leaves the record alone;
// otherwise the reconciled record is saved first, so the next attempt starts from the conflict.
void ReceiveAttempt::conflict(const std::string& detail, bool originalMayHaveMoved) {
    if (record_.state != State::committing && !record_.commitPending.value_or(false))
        fail(Case::destinationExists);
    record_ = reconcilingUnpublishedConflict(originalMayHaveMoved);
    record_.detail = detail;
    save();
    fail(Case::destinationExists);
}

// Builds, without touching record_, the failed record of a commit that did not publish. It first
// proves that the complete partial is still there and that the local name is not the stage;
// without that proof it throws.
TransferRecord ReceiveAttempt::reconcilingUnpublishedConflict(bool originalMayHaveMoved) const {
    if (!record_.stage || !record_.file.size())
        fail(Case::invalidStage);
    const std::string partialName = record_.stageName();
    // Holds the descriptor and its lock until the function returns; partial only borrows the
    // number.
    platform::FileDescriptor own;
    int partial = partial_.get();
    if (!partial_) {
        try {
            own = folder_->open(partialName, O_RDONLY | O_NONBLOCK);
        } catch (const TervalaneError&) {
            fail(Case::invalidStage);
        }
        if (asLocalIO([&] { return platform::tryLockExclusive(own); }) !=
            platform::LockOutcome::locked)
            throw TervalaneError::localIO(EWOULDBLOCK);
        partial = own.get();
    }
    struct stat held;
    // Both views must pass: the descriptor shows that the held file is complete, the name that it
    // can still be found there.
    const bool proven = folderStillAtItsPath() && ::fstat(partial, &held) == 0 &&
                        isCompletePartial(held) && isCompletePartial(readable(partialName));
    if (!proven)
        fail(Case::invalidStage);

    // A stage under the local name means that publication did happen, so it must not be recorded
    // as an unpublished conflict.
    const std::optional<struct stat> local = folder_->status(localName_);
    if (local && isStage(*local) && S_ISREG(local->st_mode))
        fail(Case::invalidStage);

    TransferRecord conflicted = record_;
    if (const std::optional<TransferRecord::Replacement>& approved = record_.replacement) {
        RemotePath::validate(approved->backup);
        const std::optional<struct stat> backup = folder_->status(approved->backup);
        if (!local || !approved->matches(*local)) {
            // Clearing the replacement below drops the backup name from the record, so the path of
            // a file waiting there is kept in the list first, and only once.
            if (backup && approved->matches(*backup)) {
                std::vector<std::string> kept =
                    conflicted.retainedBackupPaths.value_or(std::vector<std::string>());
                if (std::ranges::find(kept, backupPath()) == kept.end())
                    kept.push_back(backupPath());
                conflicted.retainedBackupPaths = std::move(kept);
            } else if (originalMayHaveMoved) {
                // The approved file is at neither name although it may have been moved. Throwing
                // keeps the replacement in the record, the trace of where it should be.
                fail(Case::invalidStage);
            }
        }
    }
    conflicted.replacement.reset();
    conflicted.commitPending = false;
    conflicted.nameConflict = true;
    conflicted.state = State::failed;
    return conflicted;
}

} // namespace tervalane::downloadRecord
