/*
 * Turns a local folder into a list of FileRow values. readLocalRows opens the folder, with further
 * checks when a root is given, reads all names through that descriptor, then takes each entry's
 * status through the same descriptor and has rowOf build the row. A path swapped during the read
 * therefore cannot mix in another folder's entries. One AccountNames serves the whole read, and
 * system errors from the platform helpers leave as TervalaneError::localIO.
 */
#include "workspace/LocalFolderRows.h"

#include "platform/Base64.h"
#include "platform/EntryStatus.h"
#include "platform/FileSystem.h"
#include "platform/FolderContainment.h"
#include "platform/FolderEntries.h"
#include "platform/ResolvedPath.h"
#include "platform/Unicode.h"
#include "transport/TervalaneError.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

namespace tervalane {

namespace {

[[noreturn]] void failLocally(const std::system_error& error) {
    throw TervalaneError::localIO(error.code().value());
}

[[noreturn]] void refuse() {
    throw TervalaneError(TervalaneError::Case::unsafeLocalItem);
}

// Nanoseconds are rounded: near 1,700,000,000 seconds a double steps by about a quarter of a
// microsecond. That suits a date to show, not an exact comparison of two files. 1,700,000,000 s
// and 500,000,000 ns give 1700000000.5.
Date dateOf(const timespec& time) {
    return Date::fromUnixSeconds(static_cast<double>(time.tv_sec) +
                                 static_cast<double>(time.tv_nsec) / 1e9);
}

// The account name behind an id, else the decimal id. lookup is getpwuid_r or
// getgrgid_r; a record that does not fit the buffer is asked for again with
// a larger one.
template <class Record, class Id, class Lookup, class Name>
std::string accountName(Id id, Lookup lookup, Name name) {
    std::vector<char> buffer(1024);
    for (;;) {
        Record entry;
        Record* found = nullptr;
        const int error = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        // The buffer grows fourfold from 1 KiB through 4, 16, 64 and 256 KiB to 1 MiB. If even 1
        // MiB is too small, the size test ends the loop and the number is used.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // These lookups report an unknown id as success with a null result, so both are tested.
        // The entry's strings point into buffer, so name has to return a copy that outlives this
        // call.
        if (error == 0 && found)
            return name(*found);
        return std::to_string(id);
    }
}

// Names looked up once per id for one folder read.
class AccountNames {
public:
    // The reference stays valid as long as this object, because unordered_map does not move its
    // elements when it grows. A decimal fallback is kept as well, so an unknown id is not looked
    // up again.
    const std::string& owner(uid_t id) {
        auto found = owners_.find(id);
        if (found == owners_.end())
            found = owners_
                        .emplace(id, accountName<passwd>(id, ::getpwuid_r,
                                                         [](const passwd& entry) {
                                                             return std::string(entry.pw_name);
                                                         }))
                        .first;
        return found->second;
    }
    const std::string& group(gid_t id) {
        auto found = groups_.find(id);
        if (found == groups_.end())
            found = groups_
                        .emplace(id, accountName<::group>(id, ::getgrgid_r,
                                                          [](const ::group& entry) {
                                                              return std::string(entry.gr_name);
                                                          }))
                        .first;
        return found->second;
    }

private:
    std::unordered_map<uid_t, std::string> owners_;
    // Kept apart from owners_ because the same number can be a user and an unrelated group.
    std::unordered_map<gid_t, std::string> groups_;
};

// Sockets, pipes and devices come out as unknown. The mode has to come from a status taken without
// following links, or a link would show its target's kind.
EntryKind kindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return EntryKind::symbolicLink;
    if (S_ISDIR(mode))
        return EntryKind::directory;
    if (S_ISREG(mode))
        return EntryKind::file;
    return EntryKind::unknown;
}

FileRow rowOf(const std::string& path, const std::string& name, const platform::EntryStatus& entry,
              AccountNames& names) {
    const struct stat& status = entry.status;
    const EntryKind kind = kindOf(status.st_mode);
    // The path goes in as base64 of its exact bytes, so two names that are not valid UTF-8 stay
    // distinct even when replacement characters make them look alike on screen. Only a regular
    // file gets a size.
    FileRow row(base64::encode(bytesOf(path)), unicode::decodeUtf8WithReplacement(name), kind,
                kind == EntryKind::file ? std::optional<std::int64_t>(status.st_size)
                                        : std::nullopt,
                dateOf(status.st_mtim));
    row.identity = FileIdentity::of(status);
    row.localURL = path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    row.localMode = static_cast<std::int64_t>(status.st_mode & 07777);
    row.localOwner = names.owner(status.st_uid);
    row.localGroup = names.group(status.st_gid);
    // Not every file system records a birth time, so created is set only when there is one.
    if (entry.birth)
        row.created = dateOf(*entry.birth);
    return row;
}

platform::FileDescriptor openFolder(const std::string& folder) {
    try {
        return platform::openFolderNoFollow(folder);
    } catch (const std::system_error& error) {
        failLocally(error);
    }
}

// Opens folder only once it proved to be a real folder under root; the
// descriptor is then checked to be the folder that lstat saw, so a swap in
// between fails instead of reading elsewhere.
platform::FileDescriptor openCheckedFolder(const std::string& folder, const std::string& root) {
    if (!platform::isWithinFolder(folder, root))
        refuse();
    try {
        if (platform::resolvedPath(folder) != folder)
            refuse();
    } catch (const std::system_error& error) {
        failLocally(error);
    }
    struct stat seen;
    if (::lstat(folder.c_str(), &seen) != 0)
        throw TervalaneError::localIO(errno);
    if (!S_ISDIR(seen.st_mode))
        throw TervalaneError::localIO(ENOTDIR);
    platform::FileDescriptor opened = openFolder(folder);
    try {
        const struct stat now = platform::statusOf(opened.get());
        // Device and inode together identify the folder. Times are left out of the test, so a
        // folder whose contents change between the two looks still passes.
        if (now.st_dev != seen.st_dev || now.st_ino != seen.st_ino)
            refuse();
    } catch (const std::system_error& error) {
        failLocally(error);
    }
    return opened;
}

} // namespace

std::vector<FileRow> readLocalRows(const std::string& folder,
                                   const std::optional<std::string>& checkedRoot,
                                   const LocalReadPause& pause) {
    const platform::FileDescriptor opened =
        checkedRoot ? openCheckedFolder(folder, *checkedRoot) : openFolder(folder);
    std::vector<std::string> names;
    try {
        names = platform::folderEntryNames(opened.get());
    } catch (const std::system_error& error) {
        failLocally(error);
    }
    if (pause)
        pause(folder);
    // The root already ends in a slash; adding another would turn /etc into //etc.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    AccountNames accounts;
    std::vector<FileRow> rows;
    rows.reserve(names.size());
    for (const std::string& name : names) {
        platform::EntryStatus entry;
        try {
            entry = platform::entryStatusAt(opened.get(), name);
        } catch (const std::system_error& error) {
            // Removed since the names were read.
            if (error.code().value() == ENOENT)
                continue;
            // Any failure other than a vanished entry ends the whole read, so the caller gets no
            // partial list.
            failLocally(error);
        }
        rows.push_back(rowOf(prefix + name, name, entry, accounts));
    }
    return rows;
}

} // namespace tervalane
