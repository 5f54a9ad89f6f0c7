#include "transfer/core/DownloadReceive.h"

#include "platform/FileSystem.h"
#include "store/StoreFailure.h"
#include "transfer/core/ReceiveAttempt.h"
#include "transport/AsLocalIO.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>

namespace tervalane::downloadRecord {

namespace {

using State = TransferRecord::State;
using Case = TervalaneError::Case;

constexpr int inspectionMilliseconds = 60000;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

CurlTransport::FolderLook fallbackOf(const RemoteEntry& file) {
    return file.namesOnly.value_or(false) ? CurlTransport::FolderLook::listedOrNamesOnly
                                          : CurlTransport::FolderLook::listed;
}

} // namespace

TransferRecord receive(const TransferRecord& record, const Connection& connection, SiteStore& store,
                       CancellationToken& cancellation) {
    // Nothing else uses the session before the first recheck waits for it.
    EarlyLook early{record.file, record.parent, {}};
    if (record.file.kind() == EntryKind::file && record.file.size())
        early.look = std::async(std::launch::async, [&early, &connection, &cancellation] {
            return CurlTransport().currentLook(early.file, RemotePath(early.parent), connection,
                                               cancellation, fallbackOf(early.file));
        });
    auto [saved, entry] = store.perform([&] {
        return std::pair(store.savedTransfer(record.id),
                         store.queueEntry({TransferQueueID::Direction::download, record.id}));
    });
    if (!saved)
        throw StoreFailure(StoreFailure::Case::invalidRecord);
    if (!saved->endpoint.matches(connection))
        fail(Case::changedSource);
    if (saved->state == State::completed)
        return *saved;
    if ((entry && entry->desired != TransferQueueIntent::running) || cancellation.isCancelled())
        fail(Case::cancelled);
    return ReceiveAttempt(std::move(*saved), connection, store, cancellation, &early).run();
}

ReceiveAttempt::ReceiveAttempt(TransferRecord saved, const Connection& connection, SiteStore& store,
                               CancellationToken& token, EarlyLook* early)
    : record_(std::move(saved)), connection_(connection), store_(store), token_(token),
      early_(early) {}

TransferRecord ReceiveAttempt::run() {
    if (!record_.endpoint.matches(connection_) || record_.file.kind() != EntryKind::file ||
        !record_.file.size())
        fail(Case::changedSource);
    expected_ = *record_.file.size();
    serverFolder_ = RemotePath(record_.parent);
    localName_ = record_.effectiveLocalName();
    RemotePath::validate(localName_);
    if (localName_.starts_with(".tervalane-"))
        fail(Case::unsafeName);
    serverFile_ = serverFolder_.appending(record_.file.name());

    folder_.emplace(record_.destination);
    if (::fstat(folder_->descriptor(), &folderStatus_) != 0 ||
        folderStatus_.st_ino != record_.destination.inode)
        fail(Case::invalidStage);
    commitUnderWay_ = record_.state == State::committing || record_.commitPending.value_or(false);

    if (std::optional<struct stat> existing = folder_->status(localName_)) {
        if (!record_.replacement || !record_.replacement->matches(*existing))
            return whenLocalNameTaken(*existing);
        // The approved file: it is moved aside at commit time.
    }
    preparePartial();
    receiveIntoPartial();
    return commit();
}

TransferRecord ReceiveAttempt::whenLocalNameTaken(const struct stat& existing) {
    if (commitUnderWay_ && record_.stage && isStage(existing) && S_ISREG(existing.st_mode) &&
        existing.st_size == expected_)
        return recoverPublished(existing);
    if (commitUnderWay_) {
        record_ = reconcilingUnpublishedConflict(/*originalMayHaveMoved=*/true);
        record_.detail = "Another file occupies the destination. The downloaded partial is still "
                         "unpublished. Review the filename conflict to continue.";
        save();
    }
    fail(Case::destinationExists);
}

void ReceiveAttempt::preparePartial() {
    if (!record_.stage) {
        createPartial(true);
        return;
    }
    recheck();
    if (!reopenPartial()) {
        createPartial(false);
        return;
    }
    if (asLocalIO([&] { return platform::tryLockExclusive(partial_); }) !=
        platform::LockOutcome::locked)
        throw TervalaneError::localIO(EWOULDBLOCK);

    struct stat status;
    if (::fstat(partial_.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
        status.st_size < 0 || status.st_size > expected_ || !isStage(status))
        fail(Case::invalidStage);
    record_.state = State::running;
    save();
    resumeOffset_ = status.st_size;
}

bool ReceiveAttempt::reopenPartial() {
    try {
        partial_ = folder_->open(record_.stageName(), O_RDWR);
        return true;
    } catch (const TervalaneError& error) {
        // A partial that vanished while nothing was being published held
        // nothing worth keeping: start a new one rather than fail every attempt
        // until the user discards it. During a commit the file may have been
        // published already, so there it stays an error.
        if (error.kind() != Case::localIO || error.errorNumber() != ENOENT || commitUnderWay_)
            throw;
    }
    return false;
}

namespace {

// Removes the empty partial this attempt made, which no saved record names.
void removeOwnPartial(const DestinationFolder& folder, const std::string& name,
                      const TransferRecord::Stage& stage) {
    struct stat status;
    if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        folder.holdsStage(status, stage))
        ::unlinkat(folder.descriptor(), name.c_str(), 0);
}

// A partial just made in a folder and locked; its stage is the file's
// identity. It is not synced here: until the record naming it is synced, a
// crash of the computer may lose either, and the next attempt then starts a
// fresh partial; both are synced before the download is saved as committing.
struct MadePartial {
    platform::FileDescriptor descriptor;
    TransferRecord::Stage stage;
};

MadePartial makePartial(const DestinationFolder& folder, const std::string& name) {
    platform::FileDescriptor made =
        asLocalIO([&] { return platform::createExclusiveAt(folder.descriptor(), name, 0600); });
    std::optional<TransferRecord::Stage> stage;
    try {
        if (asLocalIO([&] { return platform::tryLockExclusive(made); }) !=
            platform::LockOutcome::locked)
            throw TervalaneError::localIO(EWOULDBLOCK);
        struct stat status;
        if (::fstat(made.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
            status.st_size != 0)
            fail(Case::invalidStage);
        const FileIdentity identity = FileIdentity::of(status);
        stage = TransferRecord::Stage{identity.device, identity.inode};
    } catch (...) {
        if (stage)
            removeOwnPartial(folder, name, *stage);
        throw;
    }
    return {std::move(made), *stage};
}

} // namespace

void ReceiveAttempt::createPartial(bool recheckMeanwhile) {
    TransferRecord fresh = record_;
    fresh.stage.reset();
    fresh.stageGeneration = Uuid::random();
    fresh.state = State::running;
    const std::string name = fresh.stageName();
    // Made and locked on another thread while the server is asked again, and
    // before the store is asked; the new generation is saved with the
    // partial's identity in one write, which the committing save takes to
    // disk. A crash before that leaves a partial no record names, as one
    // between two writes would, and the next attempt starts afresh.
    std::future<MadePartial> making = std::async(
        std::launch::async, [&folder = *folder_, name] { return makePartial(folder, name); });
    if (recheckMeanwhile) {
        try {
            recheck();
        } catch (...) {
            try {
                const MadePartial made = making.get();
                removeOwnPartial(*folder_, name, made.stage);
            } catch (...) {
            }
            throw;
        }
    }
    MadePartial made = making.get();
    partial_ = std::move(made.descriptor);
    fresh.stage = made.stage;
    try {
        store_.perform([&] {
            // Only while the saved record still says what this attempt read:
            // an attempt that ran meanwhile may have made a partial of its
            // own, or just published this one.
            const std::optional<TransferRecord> current = store_.savedTransfer(record_.id);
            if (!current || current->stage != record_.stage ||
                current->stageGeneration != record_.stageGeneration ||
                current->state == State::completed ||
                (current->state == State::committing || current->commitPending.value_or(false)) !=
                    commitUnderWay_)
                throw TervalaneError::localIO(EWOULDBLOCK);
            store_.saveTransfer(fresh, SiteStore::Durability::withNextSync);
        });
    } catch (...) {
        removeOwnPartial(*folder_, name, made.stage);
        partial_ = platform::FileDescriptor();
        throw;
    }
    record_ = std::move(fresh);
    resumeOffset_ = 0;
}

void ReceiveAttempt::receiveIntoPartial() {
    transport_.download(serverFile_, connection_, expected_, partial_.get(), resumeOffset_, token_);
    // The partial's data and its name synced while the server is asked
    // again; nothing is saved before both.
    std::future<void> syncing =
        std::async(std::launch::async, [descriptor = partial_.get(), &folder = *folder_] {
            platform::syncDescriptor(descriptor);
            platform::syncDescriptor(folder.descriptor());
        });
    struct stat status;
    if (::fstat(partial_.get(), &status) != 0 || status.st_size != expected_)
        fail(Case::changedSource);

    const bool resumedPart = resumeOffset_ > 0 && resumeOffset_ < expected_;
    const bool knowsServerTime = record_.file.modified() || record_.serverTime;
    if (resumedPart || !knowsServerTime) {
        if (token_.isCancelled())
            fail(Case::cancelled);
        compareWithServer(partial_.get());
    }
    recheck();
    try {
        syncing.get();
    } catch (const std::system_error&) {
        fail(Case::changedSource);
    }
    record_.state = State::committing;
    record_.commitPending = true;
    save();
}

std::optional<CurlTransport::EntryLook> ReceiveAttempt::takeEarlyLook() {
    if (!early_ || !early_->look.valid())
        return std::nullopt;
    std::future<CurlTransport::EntryLook> look = std::move(early_->look);
    if (!(early_->file == record_.file) || early_->parent != record_.parent)
        return std::nullopt;
    try {
        return look.get();
    } catch (...) {
        return std::nullopt;
    }
}

void ReceiveAttempt::recheck() {
    if (token_.isCancelled())
        fail(Case::cancelled);
    std::optional<CurlTransport::EntryLook> early = takeEarlyLook();
    if (token_.isCancelled())
        fail(Case::cancelled);
    const CurlTransport::EntryLook look =
        early ? std::move(*early)
              : transport_.currentLook(record_.file, serverFolder_, connection_, token_,
                                       fallbackOf(record_.file));
    if (!look.entry)
        fail(Case::changedSource);
    const RemoteEntry current = transport_.inspectNamedEntry(
        *look.entry, serverFolder_, connection_, token_, inspectionMilliseconds);
    if (!(current == record_.file))
        fail(Case::changedSource);
    // The single look at the file itself gave its time: for a regular file the
    // same attributes an inspection would ask for again.
    if (record_.serverTime && look.modificationTime) {
        if (*look.modificationTime != *record_.serverTime)
            fail(Case::changedSource);
    } else if (record_.serverTime) {
        const CurlTransport::Inspection inspected =
            transport_.inspect(serverFile_, connection_, token_, true, inspectionMilliseconds);
        if (inspected.size != expected_ || inspected.modificationTime != *record_.serverTime)
            fail(Case::changedSource);
    }
}

void ReceiveAttempt::compareWithServer(int descriptor) {
    transport_.compareContents(serverFile_, connection_, descriptor, expected_, token_);
}

std::optional<struct stat> ReceiveAttempt::readable(const std::string& name) const {
    struct stat status;
    if (::fstatat(folder_->descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

bool ReceiveAttempt::isStage(const struct stat& status) const {
    return record_.stage && folder_->holdsStage(status, *record_.stage);
}

bool ReceiveAttempt::isCompletePartial(const std::optional<struct stat>& status) const {
    return status && isStage(*status) && S_ISREG(status->st_mode) && status->st_nlink == 1 &&
           status->st_size == expected_;
}

bool ReceiveAttempt::folderStillAtItsPath() const {
    return platform::isSameFileAtPath(folder_->path(), folder_->descriptor());
}

std::string ReceiveAttempt::backupPath() const {
    return folder_->path() + "/" + record_.replacement->backup;
}

void ReceiveAttempt::save(SiteStore::Durability durability) {
    store_.saveTransfer(record_, durability);
}

} // namespace tervalane::downloadRecord
