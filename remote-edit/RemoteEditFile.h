#pragma once

#include "platform/FileDescriptor.h"
#include "store/FileIdentity.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tervalane {

class CancellationToken;

// One local file of a working copy, open read-only, with the identity and
// size it had when opened. Every read goes through the descriptor, and every
// proof asks whether the path still names that very file, unchanged, so a file
// swapped, linked or changed underneath is never taken for the one reviewed.
// Used by one task at a time; shared by reference, never copied.
class RemoteEditFile {
public:
    // Opens without following a link and without blocking, then requires a
    // regular file with one link whose path still names the opened file
    // (fstat and lstat agree on device, inode, change time and size), and the
    // expected size when one is given. Every failure is unavailableCopy, with
    // nothing left open.
    explicit RemoteEditFile(std::string path, std::optional<std::int64_t> size = std::nullopt);
    RemoteEditFile(const RemoteEditFile&) = delete;
    RemoteEditFile& operator=(const RemoteEditFile&) = delete;

    // The path as given when the file was opened.
    const std::string& url() const { return path_; }
    int descriptor() const { return descriptor_.get(); }
    const FileIdentity& identity() const { return identity_; }
    std::int64_t size() const { return size_; }

    // changedSource unless the path is still the opened file, a regular file
    // with one link, of the opened size, with the same change time: a write,
    // truncation, permission change, new hard link or a file renamed onto the
    // path each fail it.
    void check() const;
    // SHA-256 of the first size() bytes as 64 lower-case hexadecimal digits,
    // read in blocks of 64 KiB with positional reads between two checks. The
    // token is asked before every block and once at the end: cancelled. A
    // failed read or a file shorter than size() is changedSource.
    std::string digest(CancellationToken& token) const;

private:
    std::string path_;
    platform::FileDescriptor descriptor_;
    FileIdentity identity_;
    std::int64_t size_ = 0;
};

} // namespace tervalane
