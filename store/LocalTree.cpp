/*
 * Copies, compares and deletes whole file trees through open folder descriptors. copy() and
 * sameContents() each enter a recursive worker that opens an item relative to its parent's
 * descriptor, takes its kind from that open descriptor and goes down into folders. Both workers
 * call the checkpoint before opening an item, so a throw there stops the walk between items, not
 * in the middle of a large file. A copy that throws leaves behind what it has already created;
 * removeContents() empties a folder without reporting failures.
 */
#include "store/LocalTree.h"

#include "platform/FileDescriptor.h"
#include "platform/FolderEntries.h"
#include "transport/AsLocalIO.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tervalane::localTree {

namespace {

using platform::FileDescriptor;

constexpr std::size_t chunkBytes = 256 * 1024;

// Reads errno, so call it straight after the failed system call, before anything else can
// overwrite the value.
[[noreturn]] void failIO() {
    throw TervalaneError::localIO(errno);
}

// O_NONBLOCK so that a FIFO swapped in after the snapshot cannot hang the open.
FileDescriptor openItem(int folder, const char* name) {
    // O_NOFOLLOW makes the open fail when the last part of the name is a symbolic link, so a link
    // ends in failIO() and is not followed.
    int descriptor;
    do
        descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        failIO();
    return FileDescriptor(descriptor);
}

struct stat statusOf(const FileDescriptor& item) {
    struct stat status;
    if (::fstat(item.get(), &status) != 0)
        failIO();
    return status;
}

std::vector<std::string> namesIn(int folder) {
    return asLocalIO([&] { return platform::folderEntryNames(folder); });
}

// Returns the bytes read; fewer than wanted only at the end of the file.
std::size_t readFully(int descriptor, char* buffer, std::size_t wanted) {
    // One read may return less than asked before the end of the file, so it repeats until the
    // buffer is full or read returns 0. The callers take a short count as the end.
    std::size_t done = 0;
    while (done < wanted) {
        ssize_t got = ::read(descriptor, buffer + done, wanted - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failIO();
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void writeFully(int descriptor, const char* buffer, std::size_t size) {
    while (size > 0) {
        // A write may accept part of the buffer; the pointer and the size then move on by that
        // part.
        ssize_t put = ::write(descriptor, buffer, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            failIO();
        buffer += put;
        size -= static_cast<std::size_t>(put);
    }
}

void copyData(int from, int to) {
    std::vector<char> buffer(chunkBytes);
    for (;;) {
        // A 600 KiB file takes rounds of 256, 256 and 88 KiB, and the short third one ends the
        // loop. At exactly 512 KiB the third round reads 0 bytes, writes nothing and returns.
        std::size_t got = readFully(from, buffer.data(), buffer.size());
        writeFully(to, buffer.data(), got);
        if (got < buffer.size())
            return;
    }
}

// The mask 0777 drops the set-id and sticky bits: 04755 becomes 0755. Call this after the content
// is written, since later writes would change the modification time again.
void takeAttributes(int target, const struct stat& source, mode_t extraBits = 0) {
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::fchmod(target, (source.st_mode & 0777) | extraBits) != 0 ||
        ::futimens(target, times) != 0)
        failIO();
}

// Returns the mode still to be given to a copied folder at the top of the tree.
std::optional<mode_t> copyItem(int sourceFolder, const char* sourceName, int targetFolder,
                               const char* name, const Checkpoint& checkpoint, bool top) {
    checkpoint();
    FileDescriptor source = openItem(sourceFolder, sourceName);
    const struct stat status = statusOf(source);
    if (S_ISREG(status.st_mode)) {
        // O_EXCL makes an existing name fail instead of being overwritten. Mode 0600 keeps the
        // unfinished copy private until takeAttributes() sets the source's bits.
        FileDescriptor target(::openat(targetFolder, name,
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target)
            failIO();
        copyData(source.get(), target.get());
        takeAttributes(target.get(), status);
        // The copy is published by a rename; its bytes must be on disk first.
        if (::fsync(target.get()) != 0)
            failIO();
        return std::nullopt;
    } else if (S_ISDIR(status.st_mode)) {
        // An existing folder fails here, so trees are not merged. The owner gets full access while
        // the children are created, whatever the source's mode.
        if (::mkdirat(targetFolder, name, 0700) != 0)
            failIO();
        FileDescriptor target = openItem(targetFolder, name);
        for (const std::string& child : namesIn(source.get()))
            copyItem(source.get(), child.c_str(), target.get(), child.c_str(), checkpoint, false);
        // Last, so a read-only source folder could still be filled. Moving a
        // folder to another parent needs write access to it, so the top one
        // stays writable until it is in place.
        takeAttributes(target.get(), status, top ? S_IWUSR : 0);
        if (::fsync(target.get()) != 0)
            failIO();
        // For a top folder with mode 0555, the copy now has 0755 and the caller gets 0555 to set
        // after the move. Nested folders already have their final mode.
        return top ? std::optional<mode_t>(status.st_mode & 0777) : std::nullopt;
    } else {
        throw TervalaneError(TervalaneError::Case::unsafeName);
    }
}

bool sameData(int first, int second) {
    std::vector<char> one(chunkBytes), other(chunkBytes);
    for (;;) {
        // The counts are compared before the bytes, so a file that ends earlier counts as
        // different and old buffer content is not compared. Two empty files give 0 and 0 and are
        // equal.
        std::size_t got = readFully(first, one.data(), one.size());
        if (readFully(second, other.data(), other.size()) != got ||
            !std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(got), other.begin()))
            return false;
        if (got < one.size())
            return true;
    }
}

bool sameItem(int sourceFolder, const char* sourceName, int copyFolder, const char* copyName,
              const Checkpoint& checkpoint) {
    checkpoint();
    FileDescriptor source = openItem(sourceFolder, sourceName);
    FileDescriptor copy = openItem(copyFolder, copyName);
    const struct stat sourceStatus = statusOf(source);
    const struct stat copyStatus = statusOf(copy);
    // Differing sizes settle the answer without reading any data.
    if (S_ISREG(sourceStatus.st_mode) && S_ISREG(copyStatus.st_mode))
        return sourceStatus.st_size == copyStatus.st_size && sameData(source.get(), copy.get());
    // A file paired with a folder, or any other kind on either side, counts as different and does
    // not throw.
    if (!S_ISDIR(sourceStatus.st_mode) || !S_ISDIR(copyStatus.st_mode))
        return false;
    std::vector<std::string> names = namesIn(source.get());
    std::vector<std::string> copied = namesIn(copy.get());
    // Folders list their entries in no fixed order, so both lists are sorted before comparing. An
    // extra or missing name on either side then shows up before any child is opened.
    std::sort(names.begin(), names.end());
    std::sort(copied.begin(), copied.end());
    if (names != copied)
        return false;
    for (const std::string& child : names)
        if (!sameItem(source.get(), child.c_str(), copy.get(), child.c_str(), checkpoint))
            return false;
    return true;
}

} // namespace

std::optional<mode_t> copy(const std::string& source, int targetFolder, const std::string& name,
                           const Checkpoint& checkpoint) {
    // AT_FDCWD resolves a relative source against the working directory; an absolute one ignores
    // it.
    return copyItem(AT_FDCWD, source.c_str(), targetFolder, name.c_str(), checkpoint, true);
}

bool sameContents(const std::string& source, int copyFolder, const std::string& name,
                  const Checkpoint& checkpoint) {
    return sameItem(AT_FDCWD, source.c_str(), copyFolder, name.c_str(), checkpoint);
}

// Empties the folder but leaves the folder itself to the caller. Its device number is what each
// subfolder is compared with to detect a mount.
void removeContents(int folder) {
    struct stat own;
    if (::fstat(folder, &own) != 0)
        return;
    std::vector<std::string> names;
    try {
        names = namesIn(folder);
    } catch (const TervalaneError&) {
        return;
    }
    // The names were collected beforehand, so deleting entries does not disturb a running listing.
    for (const std::string& name : names) {
        struct stat status;
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            // A file system mounted inside is somebody else's: left alone.
            if (status.st_dev != own.st_dev)
                continue;
            // O_DIRECTORY and O_NOFOLLOW make this fail if the name has become a file or a link
            // since the status call.
            FileDescriptor child(
                ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child)
                continue;
            // Copied read-only folders must become writable again to be emptied.
            ::fchmod(child.get(), 0700);
            // The child must be emptied first, because AT_REMOVEDIR removes only empty folders;
            // anything left inside keeps its parents too.
            removeContents(child.get());
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
}

} // namespace tervalane::localTree
