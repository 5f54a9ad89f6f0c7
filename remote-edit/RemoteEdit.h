#pragma once

#include "platform/Uuid.h"
#include "remote-edit/LocalOperation.h"
#include "remote-edit/LocalOperationStep.h"
#include "remote-edit/PublicationStep.h"
#include "remote-edit/PublishedRevision.h"
#include "remote-edit/WorkingCopyReview.h"
#include "store/FileIdentity.h"
#include "store/TransferRecord.h"
#include "transfer/core/StagedUpload.h"
#include "transport/RemoteEntry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

class CancellationToken;
class Connection;
struct FolderGrant;
class RemoteEditFile;
class RemotePath;
class SiteStore;

// The saved record of one working copy of one server file: where it came
// from, how far a publication back to the server has come, which publications
// completed, which local housekeeping operation is under way and which
// discarded copies are kept. A plain value: every operation changes a copy and
// saves it. There is no equality; records are compared by their stored form.
class RemoteEdit {
public:
    using PublicationSnapshot = remoteEdit::PublicationSnapshot;
    using PublishedRevision = remoteEdit::PublishedRevision;
    using LocalOperation = remoteEdit::LocalOperation;
    using LocalLocation = remoteEdit::LocalLocation;
    using LocalFileProof = remoteEdit::LocalFileProof;
    using DiscardedLocalCopy = remoteEdit::DiscardedLocalCopy;
    using WorkingCopyReview = remoteEdit::WorkingCopyReview;
    using ReviewFile = remoteEdit::ReviewFile;
    using PublicationStep = remoteEdit::PublicationStep;
    using PublicationObserver = remoteEdit::PublicationObserver;

    // What opening gives: the saved copy, and a notice when saved copies that
    // could not be read were left out of the search (and left untouched).
    struct Opened;
    // What local housekeeping may do with the copy, why not, and the proofs
    // of the files it may touch.
    struct LocalManagementReview;
    // What a local operation ended with.
    struct LocalManagementResult;
    // Moves an item into the Trash and gives its path there.
    using TrashFunction = std::function<std::string(const std::string&)>;
    using LocalOperationStep = remoteEdit::LocalOperationStep;
    using LocalStepObserver = remoteEdit::LocalStepObserver;

    // The four fields fixed when the copy is opened.
    RemoteEdit(const Uuid& id, TransferRecord::Endpoint endpoint, std::vector<std::string> parent,
               RemoteEntry original);

    // Its upper-case text is the record id and the edit folder's name.
    const Uuid& id() const { return id_; }
    const TransferRecord::Endpoint& endpoint() const { return endpoint_; }
    // Components of the server folder holding the file.
    const std::vector<std::string>& parent() const { return parent_; }
    // The entry as it was when the copy was opened; its name names every local file.
    const RemoteEntry& original() const { return original_; }

    // The temporary server name a publication uploads into before the rename.
    std::optional<std::string> draft;
    // The name under which a publication keeps the server file it replaces.
    std::optional<std::string> backup;
    std::optional<StagedUpload> stage;
    // The staged upload's publishing flag as last checkpointed.
    std::optional<bool> publishing;
    // The server name the current or last publication writes to.
    std::optional<std::string> targetName;
    // Absent counts as false.
    std::optional<bool> uploadReplacement;
    // What the pending publication sends; none for upload replacements.
    std::optional<PublicationSnapshot> publicationSource;
    // Completed publications, oldest first.
    std::optional<std::vector<PublishedRevision>> publishedRevisions;
    // Backups of an older record form carried over when it is published again.
    std::optional<std::vector<std::string>> retainedBackupNames;
    // Present only while a local operation is unfinished.
    std::optional<LocalOperation> localOperation;
    std::optional<std::vector<DiscardedLocalCopy>> discardedCopies;
    // True once the latest publication completed.
    bool finished = false;
    // The status line shown for the copy.
    std::string detail;

    // "upload-replacement" when uploadReplacement is true, else "edit".
    std::string_view kind() const;

    // The stored form: keys in field order, absent values left out, compact,
    // "/" written plain as every other record of the store writes it. The
    // same record always gives the same bytes, since saved states are
    // compared byte for byte.
    std::string storedForm() const;
    // The stored form's values with sorted keys, byte for byte; false when
    // either record cannot be encoded.
    bool hasSameSavedState(const RemoteEdit& other) const;
    // The name the copy is published under now: the last revision's target,
    // else targetName once finished, else the original name.
    const std::string& currentTargetName() const;

    // The edit folder: "Tervalane/Edits/<ID>" in the application-support
    // folder. Makes "Tervalane" and "Edits" (private, 0700), never the edit
    // folder itself. Failures are TervalaneError.localIO.
    std::string folder() const;
    // The copy's file inside the relative folder (such as "Working" or
    // "Publications/<ID>"), named like the server file. Nothing is created
    // or opened. unsafeName for an unusable original name; invalidStage when
    // an existing component below the application-support folder is a
    // symbolic link.
    std::string file(std::string_view relative) const;
    // Upserts the stored form under kind() and the id; the store's failures
    // pass through and leave the stored record unchanged.
    void save(SiteStore& store) const;

    // Whether the fields fit together as opening, publishing and local
    // operations leave them. Reads only; the first broken rule's error:
    // unsafeName for a name, RemoteEditOpenFailure.invalidRecord otherwise.
    void validateLifecycle() const;

    // Proves the copy's files and works out its state. A previous review of
    // the same saved state whose files are still the same (identity, change
    // time, size) is returned as it is, without reading any file. Blocking.
    WorkingCopyReview workingCopyReview(const std::optional<WorkingCopyReview>& previous,
                                        CancellationToken& token) const;
    // Copies Working into a new read-only snapshot "Publications/<ID>",
    // synced with its folders, and describes it. The record is not changed.
    // A failed capture removes the part it wrote and the new folder.
    PublicationSnapshot captureWorking(CancellationToken& token) const;

    // Opens a working copy of the server file: the one saved copy of it when
    // there is one (edits only), else a new one, downloaded into Original,
    // copied to Working and saved under id. A failure leaves no record and
    // no folder it did not find. Blocking.
    static Opened begin(const RemoteEntry& entry, const RemotePath& parent,
                        const Connection& connection, SiteStore& store, CancellationToken& token,
                        const Uuid& id, bool uploadReplacement);
    // The one reusable "edit" record of the server file, proved, or none.
    // A record that does not decode is left out (and left as it is); one that
    // decodes but that no opening or publication could have left fails the
    // whole search with invalidRecord, as it may be a copy of this file.
    struct RetainedSearch;
    static RetainedSearch retainedCopy(const RemoteEntry& entry, const RemotePath& parent,
                                       const Connection& connection, SiteStore& store,
                                       CancellationToken& token);
    // Proves Original and Working by identity and size, and the snapshots a
    // review compares with by their digests.
    void verifyRetainedFiles(CancellationToken& token) const;
    // Replaces Working, in one rename, by the first size bytes of the open
    // descriptor (read without moving its position), checkSource running
    // before and after the copy. A failure leaves Working as it was.
    void setWorkingSource(int descriptor, std::int64_t size, CancellationToken& token,
                          const std::function<void()>& checkSource) const;
    // Publishes the working copy to its server folder, under `as` or the
    // current name, through a verified draft, keeping a replaced file under a
    // free copy name; continues an interrupted publication of the stored
    // record from the names it recorded. The record as saved at the end.
    // Blocking; a failure saves nothing more and removes nothing.
    RemoteEdit publish(const std::optional<std::string>& as, const Connection& connection,
                       SiteStore& store, CancellationToken& token,
                       const PublicationObserver& observer = {}) const;
    // Removes the edit folder and everything in it, on descriptors, never
    // following a link or leaving the folder's file system. Nothing is
    // reported: what cannot be removed stays.
    void removeEditFolder() const;

    // The identity (Base64 of the raw name bytes) a server entry called name
    // would have on the connection, as its address spells it.
    static std::string wireIdentity(std::string_view name, const Connection& connection);

    // File primitives of local operations; paths are absolute.

    // The folder's device, inode and change time, when no component below the
    // application-support folder (every component for a folder outside it) is
    // a symbolic link and lstat shows a folder; else unavailableCopy.
    static FileIdentity directoryIdentity(const std::string& folder);
    // lstat: true for anything, a dangling link included; false for ENOENT;
    // other failures are localIO.
    static bool exists(const std::string& path);
    // fsync of the folder, opened without following a link; failures are localIO.
    static void syncDirectory(const std::string& folder);
    // One rename that never replaces (destinationExists when to is taken;
    // localIO otherwise, EINVAL from a file system without the exclusive
    // rename included), then syncs to's folder and from's folder; a failed
    // sync is thrown although the item has moved.
    static void moveExclusive(const std::string& from, const std::string& to);

    // Proofs of local management. An absent root means the edit folder;
    // paths are absolute and none of them follows a symbolic link.

    // editChanged unless the stored "edit" record is still exactly this one;
    // cancelled before and after the read.
    void currentForLocalOperation(SiteStore& store, CancellationToken& token) const;
    // The location's file below root; unsafeName for the server name,
    // unavailableCopy when a component below the base is a link.
    std::string localURL(const LocalLocation& location,
                         const std::optional<std::string>& root = std::nullopt) const;
    // changedSource unless the file at `at` (else the proof's location) has
    // the proof's size, identity (device and inode only when moved) and digest.
    void check(const LocalFileProof& proof, const std::optional<LocalLocation>& at,
               const std::optional<std::string>& root, bool moved, CancellationToken& token) const;
    // changedSource unless the folder has the identity's device and inode.
    void rootMatches(const FileIdentity& identity,
                     const std::optional<std::string>& root = std::nullopt) const;
    // Proves every file and that the tree holds nothing else, walking folder
    // descriptors without following a link.
    void checkTree(const std::vector<LocalFileProof>& files, const std::string& root,
                   const FileIdentity& identity, CancellationToken& token) const;

    // Reviews the copy on disk; changes nothing. Blocking.
    LocalManagementReview localManagementReview(SiteStore& store, CancellationToken& token) const;
    // Proves that a confirmed review still holds; changes nothing.
    void validate(const LocalManagementReview& review, SiteStore& store,
                  CancellationToken& token) const;
    // A verified copy of the proven file into a new file (relative to folder
    // when given), synced; returned open. A failure removes the new file
    // only while its name is still that file.
    std::unique_ptr<RemoteEditFile> copy(const LocalFileProof& source,
                                         const std::string& destination, std::optional<int> folder,
                                         CancellationToken& token) const;
    // Writes Working into the granted folder under name, never replacing a
    // file; the exported file's path.
    std::string exportLocalCopy(const LocalManagementReview& review, const FolderGrant& into,
                                const std::string& name, SiteStore& store,
                                CancellationToken& token) const;

    // Operation folders.

    // Makes the location's folder (each missing level 0700), proves it and
    // syncs every folder up to the edit folder; the file's path.
    std::string prepareDirectory(const LocalLocation& location) const;
    // rmdir of the operation's folders and "LocalOperations"; never fails.
    void removeEmptyOperationDirectories(const Uuid& operation) const;
    // Beside the edit folder: "Tervalane Working Copy-<record>-<operation>".
    std::string trashQuarantine(const LocalOperation& operation) const;
    // Before the record of a trashed copy goes: the receipt holds the proven
    // folder, and neither the edit folder nor the quarantine exists again.
    void checkTrashRemoval() const;
    // Moves the item into the Trash; its path there.
    static std::string nativeTrash(const std::string& item);

    // Local operations. Each takes the record's publication lease, proves the
    // confirmed review again, records its journal in the record and saves it
    // before any file moves, then runs the journal. The observer hears of
    // every rename, save, unlink and trash call; production passes none.

    // Working becomes its baseline; the replaced bytes are kept as a
    // discarded copy. The record as saved at the end.
    RemoteEdit discardChanges(const LocalManagementReview& review, SiteStore& store,
                              CancellationToken& token,
                              const LocalStepObserver& observer = {}) const;
    // Removes every local publication snapshot but the latest; the record as
    // saved at the end.
    RemoteEdit cleanOldPublications(const LocalManagementReview& review, SiteStore& store,
                                    CancellationToken& token,
                                    const LocalStepObserver& observer = {}) const;
    // The edit folder goes to the Trash and the record is removed.
    LocalManagementResult moveWorkingCopyToTrash(const LocalManagementReview& review,
                                                 SiteStore& store, CancellationToken& token,
                                                 const TrashFunction& trash = nativeTrash,
                                                 const LocalStepObserver& observer = {}) const;
    // Finishes the interrupted operation the record holds, under the lease.
    LocalManagementResult finishLocalRecovery(SiteStore& store, CancellationToken& token,
                                              const TrashFunction& trash = nativeTrash,
                                              const LocalStepObserver& observer = {}) const;
    // Carries the recorded operation out from wherever the files show it
    // stopped; the caller holds the lease. A failure saves nothing more and
    // leaves the journal for the next run.
    LocalManagementResult resumeLocalOperation(SiteStore& store, CancellationToken& token,
                                               const TrashFunction& trash,
                                               const LocalStepObserver& observer = {}) const;
    // Deletes the record of a trashed copy in one store turn: read, decode,
    // compare with edit, checkTrashRemoval(), remove. editChanged for an
    // upload replacement (without a read) or a stored record that differs.
    static void removeTrashedRemoteEdit(SiteStore& store, const RemoteEdit& edit);

private:
    Uuid id_;
    TransferRecord::Endpoint endpoint_;
    std::vector<std::string> parent_;
    RemoteEntry original_;
};

struct RemoteEdit::Opened {
    RemoteEdit edit;
    std::optional<std::string> notice;
};

struct RemoteEdit::LocalManagementReview {
    RemoteEdit edit;
    std::string fileName;
    std::string baselineDescription;
    std::int64_t workingBytes = 0;
    bool canExport = false;
    bool canDiscard = false;
    bool canCleanOldPublications = false;
    bool canMoveToTrash = false;
    bool requiresRecovery = false;
    int oldPublicationCount = 0;
    std::int64_t oldPublicationBytes = 0;
    std::optional<std::string> discardUnavailableReason;
    std::optional<std::string> cleanupUnavailableReason;
    std::optional<FileIdentity> root;
    // Working, Original, the latest snapshot, the older snapshots, then the
    // kept discarded copies; only proofs that passed.
    std::vector<LocalFileProof> files;
};

struct RemoteEdit::LocalManagementResult {
    // The record as saved at the end; none once it was removed.
    std::optional<RemoteEdit> edit;
    // A file or folder kept for the user: the discarded Working file, or
    // the folder's place in the Trash.
    std::optional<std::string> retainedURL;
    std::string detail;
};

struct RemoteEdit::RetainedSearch {
    std::optional<RemoteEdit> copy;
    // Whether some "edit" record did not decode and was left out.
    bool leftOutUnreadable = false;
};

} // namespace tervalane

// Decoding takes required keys with their types and optional keys when
// present and not null; unknown keys are dropped. Anything missing or mistyped
// fails the whole record with json::DecodingError (or the codecs' own errors).
template <> struct nlohmann::adl_serializer<tervalane::RemoteEdit> {
    static void to_json(nlohmann::ordered_json& json, const tervalane::RemoteEdit& edit);
    static tervalane::RemoteEdit from_json(const nlohmann::ordered_json& json);
};
