#include "transfer/DownloadPlanner.h"

#include "platform/CanonicalTextSet.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "platform/StandardizedPath.h"
#include "store/FileIdentity.h"
#include "transfer/core/DestinationFolder.h"
#include "transfer/core/DownloadCapture.h"
#include "transfer/core/DownloadDecisions.h"
#include "transport/AsLocalIO.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace tervalane {

namespace {

using Case = TervalaneError::Case;
using State = TransferRecord::State;

constexpr mode_t folderMode = 0700;

[[noreturn]] void fail(Case kind) {
    throw TervalaneError(kind);
}

// A server name becomes a local name: one safe component, and never one of
// the names our own partial, backup and discard files use.
void checkLocalName(const std::string& name) {
    RemotePath::validate(name);
    if (name.starts_with(".tervalane-"))
        fail(Case::unsafeName);
}

// A local folder must already be its own resolved path, so that no symbolic
// link on the way can be swapped while the walk goes on.
bool isResolved(const std::string& folder) {
    const std::string standardized = platform::standardizedPath(folder);
    try {
        return platform::standardizedPath(platform::realPath(folder)) == standardized;
    } catch (const std::system_error&) {
        return false;
    }
}

// The local folder of one level, open while one folder entry is handled.
class OpenedFolder {
public:
    explicit OpenedFolder(const std::string& path)
        : path_(path), folder_(asLocalIO([&] { return platform::openFolderNoFollow(path); })),
          identity_(platform::FileIdentity::of(
              asLocalIO([&] { return platform::statusOf(folder_.get()); }))) {}

    int descriptor() const { return folder_.get(); }

    bool contains(const std::string& name) const {
        return asLocalIO([&] { return platform::existsAt(folder_.get(), name); });
    }

    // Whether the path still names the folder opened for the level; the
    // listing before it may have taken a long time.
    void recheck() const {
        struct stat status;
        if (!isResolved(path_) || ::lstat(path_.c_str(), &status) != 0 ||
            !S_ISDIR(status.st_mode) || platform::FileIdentity::of(status) != identity_)
            fail(Case::invalidStage);
    }

    // mkdirat with 0700; the errno when it fails.
    int create(const std::string& name) const {
        return ::mkdirat(folder_.get(), name.c_str(), folderMode) == 0 ? 0 : errno;
    }

    CanonicalTextSet occupiedNames() const {
        CanonicalTextSet occupied;
        for (const std::string& name :
             asLocalIO([&] { return platform::folderEntryNames(folder_.get()); }))
            occupied.insert(name);
        return occupied;
    }

private:
    std::string path_;
    platform::FileDescriptor folder_;
    platform::FileIdentity identity_;
};

// The single looks at the files of one listed folder, asked for a hundred
// at a time as the walk reaches them: one request to the server instead of
// one per file. Where the request fails, each file takes its own look, which
// tells why.
class FolderLooks {
public:
    FolderLooks(const std::vector<RemoteEntry>& entries, const RemotePath& folder,
                const Connection& connection, CancellationToken& token)
        : entries_(entries), folder_(folder), connection_(connection), token_(token),
          looks_(entries.size()) {}

    // The look at entries[index], none when the file is to take its own.
    const CurlTransport::EntryLook* of(std::size_t index) {
        if (!wanted(entries_[index]))
            return nullptr;
        if (index >= lookedUntil_)
            lookFrom(index);
        return looks_[index] ? &*looks_[index] : nullptr;
    }

private:
    // What capture looks at: an SFTP file listed without a modification
    // text (the look leaves out the entries it cannot compare).
    bool wanted(const RemoteEntry& entry) const {
        return connection_.transport() == TransferProtocol::sftp &&
               entry.kind() == EntryKind::file && !entry.modified();
    }

    void lookFrom(std::size_t first) {
        std::vector<std::size_t> indexes;
        std::vector<RemoteEntry> batch;
        std::size_t index = first;
        for (; index < entries_.size() && batch.size() < DownloadPlanner::batchSize; ++index)
            if (wanted(entries_[index])) {
                indexes.push_back(index);
                batch.push_back(entries_[index]);
            }
        lookedUntil_ = index;
        std::vector<CurlTransport::EntryLook> looks;
        try {
            looks = CurlTransport().lookAtEntries(batch, folder_, connection_, token_);
        } catch (...) {
            if (token_.isCancelled())
                throw;
            return;
        }
        for (std::size_t at = 0; at < indexes.size(); ++at)
            looks_[indexes[at]] = std::move(looks[at]);
    }

    const std::vector<RemoteEntry>& entries_;
    const RemotePath& folder_;
    const Connection& connection_;
    CancellationToken& token_;
    std::vector<std::optional<CurlTransport::EntryLook>> looks_;
    std::size_t lookedUntil_ = 0;
};

class Walk {
public:
    Walk(const Connection& connection, SiteStore& store, CancellationToken& token,
         DownloadFileCollision filePolicy, DownloadFolderCollision folderPolicy,
         const DownloadPlanner::Admitted& admitted)
        : connection_(connection), store_(store), token_(token), filePolicy_(filePolicy),
          folderPolicy_(folderPolicy), admitted_(admitted) {}

    void discover(const std::vector<RemoteEntry>& entries, const RemotePath& serverFolder,
                  const std::string& localFolder, int depth) {
        if (depth > DownloadPlanner::deepestLevel)
            fail(Case::listingTooLarge);
        FolderLooks looks(entries, serverFolder, connection_, token_);
        for (std::size_t index = 0; index < entries.size(); ++index) {
            const RemoteEntry& entry = entries[index];
            checkCancelled();
            if (++count_ > DownloadPlanner::entryLimit)
                fail(Case::listingTooLarge);
            if (entry.kind() == EntryKind::file || (depth == 0 && entry.namesOnly.value_or(false)))
                planFile(entry, serverFolder, localFolder, looks.of(index));
            else if (entry.kind() == EntryKind::directory)
                planFolder(entry, serverFolder, localFolder, depth);
            else
                fail(Case::unsafeName);
        }
    }

private:
    void checkCancelled() const {
        if (token_.isCancelled())
            fail(Case::cancelled);
    }

    void planFile(const RemoteEntry& entry, const RemotePath& serverFolder,
                  const std::string& localFolder, const CurlTransport::EntryLook* look) {
        checkLocalName(entry.name());
        TransferRecord record = downloadRecord::capture(entry, serverFolder, connection_,
                                                        grantOf(localFolder), token_, look);
        if (filePolicy_ != DownloadFileCollision::ask)
            record = decided(std::move(record));
        planned_.push_back(std::move(record));
        if (planned_.size() >= DownloadPlanner::batchSize)
            admitPlanned();
    }

public:
    // Saves the records planned so far in one transaction and hands them on.
    void admitPlanned() {
        if (planned_.empty())
            return;
        const std::vector<TransferRecord> records = std::move(planned_);
        planned_.clear();
        store_.saveTransfers(records);
        admitted_(records);
    }

private:
    // One grant per local folder: every file of it gets the same one.
    const FolderGrant& grantOf(const std::string& localFolder) {
        auto found = grants_.find(localFolder);
        if (found == grants_.end())
            found = grants_.emplace(localFolder, FolderGrant::create(localFolder)).first;
        return found->second;
    }

    // The record under the file policy when its local name is taken.
    TransferRecord decided(TransferRecord record) const {
        std::optional<struct stat> existing =
            DestinationFolder(record.destination).status(record.effectiveLocalName());
        if (!existing)
            return record;
        switch (filePolicy_) {
        case DownloadFileCollision::ask:
            break;
        case DownloadFileCollision::skip:
            record.state = State::cancelled;
            record.detail = "Skipped existing destination under Download Settings.";
            break;
        case DownloadFileCollision::keepBoth:
            record.state = State::failed;
            record.nameConflict = true;
            record = downloadRecord::resolvingConflict(record, std::nullopt);
            record.state = State::queued;
            break;
        case DownloadFileCollision::replace:
            if (!S_ISREG(existing->st_mode)) {
                record.state = State::failed;
                record.nameConflict = true;
                record.detail = "Destination is not a regular file. Review before continuing.";
                break;
            }
            record = downloadRecord::approvingReplacement(record, FileReplacementRule::always,
                                                          FileIdentity::of(*existing));
            break;
        }
        return record;
    }

    void planFolder(const RemoteEntry& entry, const RemotePath& serverFolder,
                    const std::string& localFolder, int depth) {
        const std::string& name = entry.name();
        const RemotePath child = serverFolder.appending(name);
        checkLocalName(name);
        if (!isResolved(localFolder))
            fail(Case::invalidStage);

        std::string created;
        std::vector<RemoteEntry> listing;
        {
            const OpenedFolder folder(localFolder);
            if (folderPolicy_ == DownloadFolderCollision::skip && folder.contains(name))
                return;
            if (entry.unique() && !visited_.insert(*entry.unique()).second)
                fail(Case::unsafeName);
            // What was planned before the folder is in the queue before its
            // listing is waited for.
            admitPlanned();
            listing = CurlTransport().list(child, connection_, token_, false, false);
            checkCancelled();
            folder.recheck();
            if (const int error = folder.create(name); error == 0)
                created = name;
            else if (error != EEXIST)
                throw TervalaneError::localIO(error);
            else if (std::optional<std::string> copy = createdInstead(folder, name))
                created = std::move(*copy);
            else
                return;
        }
        discover(listing, child, localFolder + "/" + created, depth + 1);
    }

    // The name of the folder made in place of a taken one; none when the
    // server folder is to be left out.
    std::optional<std::string> createdInstead(const OpenedFolder& folder,
                                              const std::string& name) const {
        switch (folderPolicy_) {
        case DownloadFolderCollision::ask:
            break;
        case DownloadFolderCollision::skip:
            return std::nullopt;
        case DownloadFolderCollision::keepBoth: {
            const std::string copy = RemotePath::availableCopyName(name, folder.occupiedNames());
            checkCancelled();
            folder.recheck();
            if (const int error = folder.create(copy); error != 0)
                throw TervalaneError::localIO(error);
            return copy;
        }
        }
        fail(Case::destinationExists);
    }

    const Connection& connection_;
    SiteStore& store_;
    CancellationToken& token_;
    DownloadFileCollision filePolicy_;
    DownloadFolderCollision folderPolicy_;
    const DownloadPlanner::Admitted& admitted_;
    std::int64_t count_ = 0;
    std::vector<TransferRecord> planned_;
    std::unordered_map<std::string, FolderGrant> grants_;
    // The servers' unique facts of the folders entered.
    std::unordered_set<std::string> visited_;
};

} // namespace

void DownloadPlanner::capture(const std::vector<RemoteEntry>& selection, const RemotePath& parent,
                              const std::string& directory, const Connection& connection,
                              SiteStore& store, CancellationToken& token,
                              DownloadFileCollision filePolicy,
                              DownloadFolderCollision folderPolicy, const Admitted& admitted) {
    Walk walk(connection, store, token, filePolicy, folderPolicy, admitted);
    try {
        walk.discover(selection, parent, directory, 0);
    } catch (...) {
        // What was planned before the failure stays admitted, as the records
        // of earlier batches do; the walk's own failure is the one reported.
        try {
            walk.admitPlanned();
        } catch (...) {
        }
        throw;
    }
    walk.admitPlanned();
}

} // namespace tervalane
