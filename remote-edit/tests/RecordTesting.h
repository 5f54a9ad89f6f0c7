#pragma once

#include "remote-edit/RemoteEdit.h"

#include <string>

namespace tervalane::testing {

inline const Uuid editID = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");

inline TransferRecord::Endpoint sftpEndpoint() {
    TransferRecord::Endpoint endpoint;
    endpoint.mode = TransferProtocol::sftp;
    endpoint.host = "files.example.com";
    endpoint.port = 22;
    endpoint.username = "ada";
    endpoint.pin = std::string(43, 'A') + "=";
    return endpoint;
}

// A copy as opening makes it: nothing but the fixed fields, the kind flag and
// the first status.
inline RemoteEdit newCopy(const std::string& name = "report.txt", const Uuid& id = editID) {
    RemoteEdit edit(id, sftpEndpoint(), {"srv", "www"},
                    RemoteEntry(name, EntryKind::file, 42, "20240101120000"));
    edit.uploadReplacement = false;
    edit.detail = "Working copy ready";
    return edit;
}

inline RemoteEdit::PublicationSnapshot snapshotOf(const std::string& id, std::int64_t size,
                                                  const std::string& sha256) {
    return {*Uuid::parse(id), size, sha256};
}

// A completed publication of snapshot to target on the server.
inline RemoteEdit::PublishedRevision revisionOf(const RemoteEdit::PublicationSnapshot& snapshot,
                                                const std::string& target) {
    RemoteEdit::PublishedRevision revision;
    revision.snapshot = snapshot;
    revision.target = RemoteEntry(target, EntryKind::file, snapshot.size, "20240102120000");
    return revision;
}

// The copy once snapshot was published to target, as publication leaves it.
inline RemoteEdit publishedCopy(const RemoteEdit::PublicationSnapshot& snapshot,
                                const std::string& target = "report.txt") {
    RemoteEdit edit = newCopy();
    edit.publishedRevisions = std::vector{revisionOf(snapshot, target)};
    edit.publicationSource = snapshot;
    edit.targetName = target;
    edit.draft = "Tervalane Edit-11111111-2222-4333-8444-555555555555";
    edit.finished = true;
    edit.detail = "Published as " + target;
    return edit;
}

} // namespace tervalane::testing
