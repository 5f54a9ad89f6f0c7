/*
 * Turns a folder into a byte record and later finds that folder again. Creation writes the fields
 * one after another and decoding reads them back in the same order, so both must change together,
 * along with the version. Resolving tries the recorded path first, then searches the recorded
 * parent for an entry with the same inode, volume and birth time. Only when both fail does it
 * choose between an error and the path as recorded.
 */
#include "platform/FolderBookmark.h"

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderEntries.h"
#include "platform/VolumeText.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace tervalane::platform {

namespace {

// The four bytes every record starts with; decode tests them before reading anything else.
constexpr std::string_view magic = "TVFB";
constexpr std::uint8_t version = 1;
// Paths longer than PATH_MAX cannot be opened anyway; volume texts are short.
constexpr std::size_t maximumField = 4096;

// The decoded form of a record, with the fields in the order they are stored.
struct Contents {
    std::string path;
    std::string volume;
    std::uint64_t inode = 0;
    std::string parentPath;
    std::uint64_t parentInode = 0;
    // Inode numbers are reused at once on ext4, so a folder made after the
    // chosen one was deleted can carry its number; the birth time tells them
    // apart. Zero where the file system keeps none.
    std::uint64_t birthNanoseconds = 0;
};

// A folder's birth time in nanoseconds since 1970, or 0 when unknown.
std::uint64_t birthOf(int folder, const char* name) {
    struct statx status;
    // The mask is tested because statx can succeed without supplying a birth time. Times before
    // 1970 also count as unknown, since the result is unsigned.
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0 ||
        !(status.stx_mask & STATX_BTIME) || status.stx_btime.tv_sec < 0)
        return 0;
    return static_cast<std::uint64_t>(status.stx_btime.tv_sec) * 1'000'000'000u +
           status.stx_btime.tv_nsec;
}

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string parentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/a" gives "/", and the root is its own parent.
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Lowest byte first, whatever the machine's byte order: 258 in 4 bytes becomes 2, 1, 0, 0.
void putNumber(Bytes& out, std::uint64_t value, int bytes) {
    for (int index = 0; index < bytes; ++index)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

// A text is its length in 4 bytes followed by its bytes, without a terminator.
void putText(Bytes& out, std::string_view text) {
    putNumber(out, text.size(), 4);
    out.insert(out.end(), text.begin(), text.end());
}

// Reads a record from front to back and fails with EINVAL instead of running past its end. It
// keeps a reference, so the bytes must outlive it.
class Reader {
public:
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

    std::uint64_t number(int bytes) {
        need(static_cast<std::size_t>(bytes));
        std::uint64_t value = 0;
        for (int index = 0; index < bytes; ++index)
            value |= std::uint64_t{bytes_[offset_++]} << (8 * index);
        return value;
    }
    std::string text() {
        std::uint64_t size = number(4);
        // A damaged length is refused here before it is used to take bytes.
        if (size > maximumField)
            malformed();
        need(size);
        std::string value(textView(bytes_).substr(offset_, size));
        offset_ += size;
        return value;
    }
    // Leftover bytes mean that the record is not one this layout produced.
    void finish() const {
        if (offset_ != bytes_.size())
            malformed();
    }

private:
    void need(std::size_t size) const {
        // offset_ never passes the end, so the subtraction cannot wrap; adding size to offset_
        // instead could overflow.
        if (bytes_.size() - offset_ < size)
            malformed();
    }
    [[noreturn]] static void malformed() { fail(EINVAL, "not a folder bookmark"); }

    const Bytes& bytes_;
    std::size_t offset_ = 0;
};

Contents decode(const Bytes& bookmark) {
    if (!textView(bookmark).starts_with(magic))
        fail(EINVAL, "not a folder bookmark");
    Reader reader(bookmark);
    // Skips the magic, already checked above; the value read is dropped.
    reader.number(magic.size());
    if (reader.number(1) != version)
        fail(EINVAL, "folder bookmark of an unknown version");
    Contents contents;
    contents.path = reader.text();
    contents.volume = reader.text();
    contents.inode = reader.number(8);
    contents.parentPath = reader.text();
    contents.parentInode = reader.number(8);
    contents.birthNanoseconds = reader.number(8);
    reader.finish();
    // The paths go to system calls as C strings, which stop at the first zero byte, so a path
    // holding one would name a different place than the text says.
    if (!contents.path.starts_with('/') || !contents.parentPath.starts_with('/') ||
        contents.path.find('\0') != std::string::npos ||
        contents.parentPath.find('\0') != std::string::npos)
        fail(EINVAL, "not a folder bookmark");
    return contents;
}

bool hasFolderIdentity(const struct stat& status, const Contents& contents) {
    // The inode is compared together with the volume because inode numbers are unique only within
    // one file system.
    return S_ISDIR(status.st_mode) && status.st_ino == contents.inode &&
           namesVolume(contents.volume, status.st_dev);
}

bool bornWithFolder(int folder, const char* name, const Contents& contents) {
    std::uint64_t birth = birthOf(folder, name);
    // An unknown time on either side counts as a match, so that file systems without birth times
    // still resolve by inode and volume alone.
    return birth == 0 || contents.birthNanoseconds == 0 || birth == contents.birthNanoseconds;
}

// The name in the recorded parent under which the folder lives now, if the
// parent is still the recorded one.
std::optional<std::string> renamedWithinParent(const Contents& contents) {
    struct stat parentStatus;
    // The parent is matched by inode only; the volume is tested on each entry below.
    if (::lstat(contents.parentPath.c_str(), &parentStatus) != 0 ||
        !S_ISDIR(parentStatus.st_mode) || parentStatus.st_ino != contents.parentInode)
        return std::nullopt;
    FileDescriptor parent(
        ::open(contents.parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!parent)
        return std::nullopt;
    std::vector<std::string> names;
    try {
        names = folderEntryNames(parent.get());
    } catch (const std::system_error&) {
        // An unreadable parent just means that no renamed folder was found; the caller then
        // decides by what is at the recorded path.
        return std::nullopt;
    }
    for (const std::string& name : names) {
        struct stat status;
        // An entry that vanished since the listing fails the look-up and is passed over.
        if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            hasFolderIdentity(status, contents) &&
            bornWithFolder(parent.get(), name.c_str(), contents))
            return name;
    }
    return std::nullopt;
}

} // namespace

Bytes createFolderBookmark(const std::string& path) {
    // Checked before realPath, which would follow a link in the last component and hide it.
    struct stat status = linkStatus(path);
    if (!S_ISDIR(status.st_mode))
        fail(ENOTDIR, path);
    Contents contents;
    contents.path = realPath(path);
    contents.volume = volumeText(status.st_dev);
    contents.inode = status.st_ino;
    // Taken from the resolved path, so it is the folder that really holds this one, not one
    // holding a link on the way.
    contents.parentPath = parentOf(contents.path);
    contents.parentInode = linkStatus(contents.parentPath).st_ino;
    contents.birthNanoseconds = birthOf(AT_FDCWD, contents.path.c_str());

    Bytes bookmark(magic.begin(), magic.end());
    bookmark.push_back(version);
    putText(bookmark, contents.path);
    putText(bookmark, contents.volume);
    putNumber(bookmark, contents.inode, 8);
    putText(bookmark, contents.parentPath);
    putNumber(bookmark, contents.parentInode, 8);
    putNumber(bookmark, contents.birthNanoseconds, 8);
    return bookmark;
}

std::string resolveFolderBookmark(const Bytes& bookmark) {
    Contents contents = decode(bookmark);
    struct stat status;
    bool present = ::lstat(contents.path.c_str(), &status) == 0;
    // Saved at once because the search below makes further calls that change errno. It has meaning
    // only when present is false.
    int lookupError = errno;
    const bool numbered = present && hasFolderIdentity(status, contents);
    if (numbered && bornWithFolder(AT_FDCWD, contents.path.c_str(), contents))
        return contents.path;
    // This comes before any error: if "/a/b" was renamed to "/a/c" and a new folder took "/a/b",
    // the answer is "/a/c".
    if (std::optional<std::string> name = renamedWithinParent(contents))
        return (contents.parentPath == "/" ? "" : contents.parentPath) + "/" + *name;
    if (!present)
        fail(lookupError, "lstat " + contents.path);
    // Another folder under the chosen one's number: nothing to hand back that
    // a volume and inode comparison would refuse.
    if (numbered)
        fail(ESTALE, "folder replaced: " + contents.path);
    return contents.path;
}

} // namespace tervalane::platform
