/*
 * Decides whether two items on disk hold the same content by walking both in step. sameLocalTree
 * makes one Comparison per call, whose same method compares types, then link texts, file bytes or
 * folder names, and calls itself for each child relative to the two folders it holds open. The
 * first mismatch, failed read, limit or cancel ends the walk with false, and the caller cannot
 * tell which it was.
 */
#include "workspace/LocalTreeComparison.h"

#include "platform/FileDescriptor.h"
#include "platform/FolderEntries.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tervalane {

namespace {

// Counts pairs over the whole walk, not per folder: pair 100,000 is still compared, pair 100,001
// ends it.
constexpr std::size_t itemLimit = 100'000;
// The top items have depth 0 and depth 128 is still compared. Each level keeps two folders open
// while its children are visited, so this bounds descriptors as well as recursion.
constexpr int depthLimit = 128;

platform::FileDescriptor openNoFollow(int folder, const std::string& name, int flags) {
    return platform::FileDescriptor(
        ::openat(folder, name.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

// Fills as much of buffer as the file gives; the count, or -1.
ssize_t readFully(int file, char* buffer, std::size_t size) {
    std::size_t filled = 0;
    // read may return less than asked before the end of a file. Without this loop two equal files
    // could yield different counts and pass for different.
    while (filled < size) {
        const ssize_t count = ::read(file, buffer + filled, size - filled);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(filled);
}

bool sameBytes(int a, int b, const std::function<bool()>& cancelRequested) {
    std::vector<char> left(1 << 16), right(1 << 16);
    for (;;) {
        if (cancelRequested())
            return false;
        const ssize_t leftCount = readFully(a, left.data(), left.size());
        const ssize_t rightCount = readFully(b, right.data(), right.size());
        // Two failed reads would have equal counts of -1, so the left count is tested by itself
        // first; a failure on the right alone shows as unequal counts.
        if (leftCount < 0 || leftCount != rightCount)
            return false;
        // Both files ended together. A file of exactly 65,536 bytes needs one full round and then
        // an empty one to get here.
        if (leftCount == 0)
            return true;
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(leftCount)) != 0)
            return false;
    }
}

std::optional<std::string> linkTarget(int folder, const std::string& name) {
    std::array<char, 4097> target{};
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    // readlinkat cuts a long target without an error, so a completely filled buffer may hold only
    // part of it. Up to 4,096 bytes are accepted.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size())
        return std::nullopt;
    return std::string(target.data(), static_cast<std::size_t>(length));
}

class Comparison {
public:
    explicit Comparison(const std::function<bool()>& cancelRequested)
        : cancelRequested_(cancelRequested) {}

    bool same(int folder, const std::string& name, int otherFolder, const std::string& otherName,
              int depth) {
        if (cancelRequested_() || ++items_ > itemLimit || depth > depthLimit)
            return false;
        struct stat left {
        }, right{};
        if (::fstatat(folder, name.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0 ||
            ::fstatat(otherFolder, otherName.c_str(), &right, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if ((left.st_mode & S_IFMT) != (right.st_mode & S_IFMT))
            return false;
        if (S_ISLNK(left.st_mode)) {
            const auto target = linkTarget(folder, name);
            // The left target is tested first because two failed reads, both nullopt, would
            // otherwise compare as equal.
            return target && target == linkTarget(otherFolder, otherName);
        }
        if (S_ISREG(left.st_mode)) {
            if (left.st_size != right.st_size)
                return false;
            const auto a = openNoFollow(folder, name, 0);
            const auto b = openNoFollow(otherFolder, otherName, 0);
            return a.get() >= 0 && b.get() >= 0 && sameBytes(a.get(), b.get(), cancelRequested_);
        }
        if (!S_ISDIR(left.st_mode))
            return false;
        const auto a = openNoFollow(folder, name, O_DIRECTORY);
        const auto b = openNoFollow(otherFolder, otherName, O_DIRECTORY);
        if (a.get() < 0 || b.get() < 0)
            return false;
        std::vector<std::string> leftNames, rightNames;
        try {
            leftNames = platform::folderEntryNames(a.get());
            rightNames = platform::folderEntryNames(b.get());
        } catch (const std::system_error&) {
            return false;
        }
        // Folders list their entries in no fixed order, so both lists are sorted before they are
        // compared. Once equal, one list names the children of both sides.
        std::sort(leftNames.begin(), leftNames.end());
        std::sort(rightNames.begin(), rightNames.end());
        if (leftNames != rightNames)
            return false;
        for (const std::string& child : leftNames)
            if (!same(a.get(), child, b.get(), child, depth + 1))
                return false;
        return true;
    }

private:
    // Held by reference, so the function must outlive this object; sameLocalTree uses the object
    // only within its own call.
    const std::function<bool()>& cancelRequested_;
    std::size_t items_ = 0;
};

} // namespace

bool sameLocalTree(int folder, const std::string& name, int otherFolder,
                   const std::string& otherName, const std::function<bool()>& cancelRequested) {
    return Comparison(cancelRequested).same(folder, name, otherFolder, otherName, 0);
}

} // namespace tervalane
