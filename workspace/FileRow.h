#pragma once

#include "platform/Date.h"
#include "store/FileIdentity.h"
#include "transport/EntryKind.h"
#include "transport/RemoteEntry.h"
#include "workspace/FileRowComparator.h"

#include <QMimeType>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

// One row of a browser pane, local or server. The first five values are
// fixed when the row is made; a local row fills the local fields, a server
// row its entry.
class FileRow {
public:
    FileRow(std::string id, std::string name, EntryKind kind,
            std::optional<std::int64_t> size = std::nullopt,
            std::optional<Date> modified = std::nullopt);

    // The row's identity in its pane, the key selections hold: Base64 of the
    // local item's full path bytes, or of the server entry's raw name bytes.
    const std::string& id() const { return id_; }
    // The name shown, decoded for display only.
    const std::string& name() const { return name_; }
    // Only a directory counts as a folder; a link to one does not.
    EntryKind kind() const { return kind_; }
    // A local row has one only when it is a file.
    const std::optional<std::int64_t>& size() const { return size_; }
    const std::optional<Date>& modified() const { return modified_; }

    std::optional<FileIdentity> identity;
    // The local item's absolute path as raw bytes: paths are bytes here, and
    // the shown name may not give them back.
    std::optional<std::string> localURL;
    std::optional<RemoteEntry> remoteEntry;
    // Permission bits (the 07777 part of the mode).
    std::optional<std::int64_t> localMode;
    // The name, else the decimal id.
    std::optional<std::string> localOwner;
    std::optional<std::string> localGroup;
    std::optional<Date> created;

    // The row's file type: a directory's is inode/directory; a file's or a
    // link's the type its name matches; none for an unknown entry, or when
    // the name gives no more than plain data (application/octet-stream).
    std::optional<QMimeType> displayType() const;

    // "Folder", else the type's description, else the kind word capitalised
    // ("File", "Symboliclink", "Unknown").
    std::string kindText() const;
    // The local value when present, even empty; else the listing's; else "—".
    std::string ownerText() const;
    std::string groupText() const;
    // rwxr-xr-x with s/S and t/T, nine characters; "—" without a mode.
    std::string permissionText() const;
    // The modification date with numeric (column) or abbreviated (inspector)
    // date style and a short time, in the user's locale and time zone. A date
    // a LIST line gave is marked "≈ " and shows a time only when the line
    // had one. "—" without a date.
    std::string modifiedColumnText() const;
    std::string modifiedText() const;
    // The creation date in the inspector's style; "—" without one.
    std::string createdText() const;
    // The size, or -1, so rows without a size sort before empty files.
    std::int64_t sizeSortKey() const;
    // The date, or the earliest date, so undated rows sort before dated ones.
    Date dateSortKey() const;

    // The rows in the browser order: with foldersFirst a directory before any
    // other row; then each comparator in turn, where a row with a size (for
    // sizeSortKey) or a date (for dateSortKey) goes before one without in
    // either direction; then the names' bytes, then the ids' bytes. A strict
    // total order on a pane's rows, so the result does not depend on the
    // order given.
    static std::vector<FileRow> sorted(std::vector<FileRow> rows,
                                       const std::vector<FileRowComparator>& order,
                                       bool foldersFirst);

    // Every field equal; server entries both absent or presented alike;
    // dates exactly.
    friend bool operator==(const FileRow& a, const FileRow& b);

private:
    std::string id_;
    std::string name_;
    EntryKind kind_;
    std::optional<std::int64_t> size_;
    std::optional<Date> modified_;
};

} // namespace tervalane
