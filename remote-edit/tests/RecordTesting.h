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

} // namespace tervalane::testing
