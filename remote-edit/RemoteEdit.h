#pragma once

#include "platform/Uuid.h"
#include "remote-edit/LocalOperation.h"
#include "remote-edit/PublishedRevision.h"
#include "store/FileIdentity.h"
#include "store/TransferRecord.h"
#include "transfer/core/StagedUpload.h"
#include "transport/RemoteEntry.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

class Connection;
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

private:
    Uuid id_;
    TransferRecord::Endpoint endpoint_;
    std::vector<std::string> parent_;
    RemoteEntry original_;
};

} // namespace tervalane

// Decoding takes required keys with their types and optional keys when
// present and not null; unknown keys are dropped. Anything missing or mistyped
// fails the whole record with json::DecodingError (or the codecs' own errors).
template <> struct nlohmann::adl_serializer<tervalane::RemoteEdit> {
    static void to_json(nlohmann::ordered_json& json, const tervalane::RemoteEdit& edit);
    static tervalane::RemoteEdit from_json(const nlohmann::ordered_json& json);
};
