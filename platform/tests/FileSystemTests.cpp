/*
 * Runs the file system wrappers on real files in a temporary folder of the test's own. Expected
 * failures go through errorOf, which turns a thrown std::system_error into a number to compare
 * with an errno constant. Plain POSIX calls and streams plant the surrounding files and links and
 * check the outcome, so a wrapper is not judged by its own word alone.
 */
#include "platform/FileSystem.h"
#include "testing/TemporaryFolder.h"

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace tervalane::platform {
namespace {

// Returns 0 when the action completes, so comparing with an errno value checks both that it failed
// and why. Other exception types pass through and fail the test.
int errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return 0;
}

// Looks at the name itself without following a link. The mask drops the file type but keeps the
// set-id and sticky bits, so an unexpected special bit fails a comparison too.
mode_t permissions(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A file that cannot be opened reads as empty text, so compare the result with text that is not
// empty.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(FileSystem, OpensRefuseSymbolicLinksAndCreateWithTheirMode) {
    testing::TemporaryFolder folder;
    write(folder.file("target"), "kept");
    ASSERT_EQ(::symlink(folder.file("target").c_str(), folder.file("link").c_str()), 0);

    // The codes differ because the refusals do: not following a link gives ELOOP, while exclusive
    // creation fails with EEXIST on any name already taken, link or file.
    EXPECT_EQ(errorOf([&] { openOrCreateNoFollow(folder.file("link"), 0600); }), ELOOP);
    EXPECT_EQ(errorOf([&] { createExclusive(folder.file("link"), 0600); }), EEXIST);
    EXPECT_EQ(errorOf([&] { createExclusive(folder.file("target"), 0600); }), EEXIST);
    EXPECT_EQ(read(folder.file("target")), "kept");

    FileDescriptor created = createExclusive(folder.file("new"), 0600);
    EXPECT_TRUE(created);
    EXPECT_EQ(permissions(folder.file("new")), 0600);
    EXPECT_NE(::fcntl(created.get(), F_GETFD) & FD_CLOEXEC, 0);
    // The mode applies only when the file is created: opening the existing file with 0644 leaves
    // it at 0600.
    FileDescriptor reopened = openOrCreateNoFollow(folder.file("new"), 0644);
    EXPECT_EQ(permissions(folder.file("new")), 0600);
}

TEST(FileSystem, FoldersAreCreatedWithParentsAndExistingOnesAccepted) {
    testing::TemporaryFolder folder;
    createFolders(folder.file("a/b/c"), 0700);
    EXPECT_EQ(permissions(folder.file("a")), 0700);
    EXPECT_EQ(permissions(folder.file("a/b/c")), 0700);
    // A mode other than the requested one shows whether the second call accepts the folder as it
    // is or resets it to 0700.
    ASSERT_EQ(::chmod(folder.file("a/b").c_str(), 0750), 0);
    createFolders(folder.file("a/b/c"), 0700);
    EXPECT_EQ(permissions(folder.file("a/b")), 0750);

    write(folder.file("file"), "");
    // A regular file in the middle of the path must not pass for an existing folder.
    EXPECT_EQ(errorOf([&] { createFolders(folder.file("file/sub"), 0700); }), ENOTDIR);
    EXPECT_EQ(errorOf([&] { createFolderExclusive(folder.file("a"), 0700); }), EEXIST);
    createFolderExclusive(folder.file("d"), 0700);
    EXPECT_EQ(permissions(folder.file("d")), 0700);
}

TEST(FileSystem, RenameNeverReplacesAndFolderSyncRefusesLinks) {
    testing::TemporaryFolder folder;
    write(folder.file("from"), "new");
    write(folder.file("to"), "old");
    EXPECT_EQ(errorOf([&] { renameNoReplace(folder.file("from"), folder.file("to")); }), EEXIST);
    EXPECT_EQ(read(folder.file("to")), "old");

    renameNoReplace(folder.file("from"), folder.file("moved"));
    EXPECT_EQ(read(folder.file("moved")), "new");
    EXPECT_EQ(::access(folder.file("from").c_str(), F_OK), -1);

    syncFolder(folder.path());
    ASSERT_EQ(::symlink(folder.path().c_str(), folder.file("folder-link").c_str()), 0);
    // With O_DIRECTORY the kernel reports a refused link as "not a folder".
    EXPECT_EQ(errorOf([&] { syncFolder(folder.file("folder-link")); }), ENOTDIR);
}

TEST(FileSystem, FolderRelativeMovesNeverReplace) {
    testing::TemporaryFolder folder;
    FileDescriptor base = openFolderNoFollow(folder.path());
    write(folder.file("taken"), "old");
    // The link's target does not exist, so a creation that followed the link would leave a file
    // named "nowhere" behind.
    ASSERT_EQ(::symlink("nowhere", folder.file("dangling").c_str()), 0);
    EXPECT_EQ(errorOf([&] { createExclusiveAt(base.get(), "dangling", 0600); }), EEXIST);
    EXPECT_EQ(::access(folder.file("nowhere").c_str(), F_OK), -1);
    // The name itself counts, not what it points to: a dangling link exists.
    EXPECT_TRUE(existsAt(base.get(), "dangling"));
    EXPECT_FALSE(existsAt(base.get(), "nowhere"));
    // Only a missing name answers false. A path that leads through a regular file is an error and
    // throws.
    EXPECT_EQ(errorOf([&] { existsAt(base.get(), "taken/inside"); }), ENOTDIR);

    using Move = void (*)(int, const std::string&, const std::string&);
    // Both ways of moving must keep the same promises, so they share one body. Each round ends by
    // unlinking "published", which frees the names for the next.
    for (Move move : {Move{&renameNoReplaceAt}, Move{&linkThenUnlinkAt}}) {
        FileDescriptor file = createExclusiveAt(base.get(), "partial", 0600);
        EXPECT_EQ(permissions(folder.file("partial")), 0600);
        for (const char* target : {"taken", "dangling"})
            EXPECT_EQ(errorOf([&] { move(base.get(), "partial", target); }), EEXIST) << target;
        EXPECT_EQ(read(folder.file("taken")), "old");
        // After the refused moves the source name must still lead to the open file, so the caller
        // can try another target.
        EXPECT_TRUE(isSameFileAt(base.get(), "partial", file.get()));

        move(base.get(), "partial", "published");
        EXPECT_TRUE(isSameFileAt(base.get(), "published", file.get()));
        EXPECT_FALSE(isSameFileAt(base.get(), "partial", file.get()));
        unlinkAt(base.get(), "published");
    }
    createFolderExclusive(folder.file("folder"), 0700);
    // A folder cannot be hard linked, so this move works for files only and reports EINVAL for a
    // folder.
    EXPECT_EQ(errorOf([&] { linkThenUnlinkAt(base.get(), "folder", "elsewhere"); }), EINVAL);
}

// In a sticky folder someone else owns, another user's file may be linked
// but not unlinked: the link-and-unlink move then publishes and must say so.
TEST(FileSystem, ALinkedMoveWhoseUnlinkFailsHasPublished) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder and file to another user";
    testing::TemporaryFolder folder;
    const std::string sticky = folder.file("shared");
    ASSERT_EQ(::mkdir(sticky.c_str(), 0700), 0);
    // A separate chmod, because the umask can take bits away from the mode given to mkdir.
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    // The child reaches the sticky folder by its path after giving up root, so it needs search
    // permission on the parent.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    write(sticky + "/partial", "bytes");
    // With protected hard links on, Linux lets a user link someone else's file only if that user
    // can both read and write it.
    ASSERT_EQ(::chmod((sticky + "/partial").c_str(), 0666), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the child gives up root; the parent needs it to clean up. The child leaves through
    // _exit so that it runs neither the folder's destructor nor the rest of the tests.
    if (child == 0) {
        // The group goes first, since without root the process could no longer change it. Exit
        // status 2 means the identity change failed, 1 that the move threw and 0 that it returned
        // normally.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const FileDescriptor base = openFolderNoFollow(sticky);
        ::_exit(errorOf([&] { linkThenUnlinkAt(base.get(), "partial", "published"); }) == 0 ? 0
                                                                                            : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Both names remain: the link was made and the old name could not be removed.
    EXPECT_EQ(read(sticky + "/published"), "bytes");
    EXPECT_EQ(read(sticky + "/partial"), "bytes");
}

TEST(FileSystem, RemovesANameOnlyWhileItIsTheOpenFile) {
    testing::TemporaryFolder folder;
    FileDescriptor base = openFolderNoFollow(folder.path());
    FileDescriptor ours = createExclusiveAt(base.get(), "name", 0600);
    // The second name keeps the open file reachable after the rename below puts a different file
    // under "name".
    ASSERT_EQ(::link(folder.file("name").c_str(), folder.file("again").c_str()), 0);
    write(folder.file("other"), "theirs");
    ASSERT_EQ(::rename(folder.file("other").c_str(), folder.file("name").c_str()), 0);
    // The name still exists but leads to another file, so it must stay.
    EXPECT_FALSE(unlinkIfSameFile(base.get(), "name", ours.get()));
    EXPECT_EQ(read(folder.file("name")), "theirs");
    EXPECT_FALSE(isSameFileAtPath(folder.file("name"), ours.get()));

    // A duplicate refers to the same file, so it serves equally well for the identity checks, and
    // it must be closed on exec like the original.
    FileDescriptor copy = duplicate(ours.get());
    EXPECT_NE(::fcntl(copy.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(isSameFileAtPath(folder.file("again"), copy.get()));
    EXPECT_TRUE(unlinkIfSameFile(base.get(), "again", copy.get()));
    EXPECT_EQ(::access(folder.file("again").c_str(), F_OK), -1);
    // A name that is already gone gives false, not an exception.
    EXPECT_FALSE(unlinkIfSameFile(base.get(), "again", copy.get()));
}

TEST(FileSystem, ReplaceFileSwapsInTheWholeFileOrLeavesTheOldOne) {
    testing::TemporaryFolder folder;
    const std::string path = folder.file("settings");
    write(path, "old");
    // This umask would cut 0644 down to 0600, so the check below shows that the requested mode
    // wins. The umask belongs to the whole process and is put back right after the call.
    const ::mode_t previous = ::umask(0077);
    replaceFile(path, "new", 0644);
    ::umask(previous);
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(permissions(path), 0644);

    // The callback can still call off the replacement: false ends it with ECANCELED and the old
    // content stays.
    EXPECT_EQ(errorOf([&] { replaceFile(path, "abandoned", 0644, [] { return false; }); }),
              ECANCELED);
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(errorOf([&] { replaceFile(folder.file("missing/file"), "x", 0644); }), ENOENT);
    // No temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"settings"});
}

TEST(FileSystem, ReplaceFileWritesNamesUpToTheFileSystemLimit) {
    testing::TemporaryFolder folder;
    // Names near or at NAME_MAX leave little or no room for a temporary name made by lengthening
    // the target's own.
    for (const std::size_t length : {std::size_t{1}, std::size_t{245}, std::size_t{NAME_MAX}}) {
        const std::string path = folder.file(std::string(length, 'n'));
        replaceFile(path, "written", 0644);
        EXPECT_EQ(read(path), "written") << length;
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    EXPECT_EQ(errorOf([&] { replaceFile(folder.file(std::string(NAME_MAX + 1, 'n')), "x", 0644); }),
              ENAMETOOLONG);
}

TEST(FileSystem, ReadRegularFileReadsOnlyWholeRegularFilesWithinTheLimit) {
    testing::TemporaryFolder folder;
    write(folder.file("file"), "four");
    FileDescriptor file(::open(folder.file("file").c_str(), O_RDONLY | O_CLOEXEC));
    // The limit is inclusive: four bytes pass a limit of 4. With a limit of 3 the result is
    // nullopt, not the first three bytes.
    EXPECT_EQ(readRegularFile(file, 4), "four");
    // A new open starts at offset 0, whatever the first read did to its own position.
    FileDescriptor again(::open(folder.file("file").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(readRegularFile(again, 3), std::nullopt);
    // Opening a folder for reading succeeds, so the refusal has to come from readRegularFile.
    FileDescriptor self(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(readRegularFile(self, 1 << 20), std::nullopt);
}

TEST(FileSystem, ExclusiveLockIsRefusedToASecondOpenFile) {
    testing::TemporaryFolder folder;
    FileDescriptor first = openOrCreateNoFollow(folder.file("lock"), 0600);
    // A second open within the same process: a lock owned by the process would be granted to both,
    // so the lock has to belong to the open file.
    FileDescriptor second = openOrCreateNoFollow(folder.file("lock"), 0600);
    EXPECT_EQ(tryLockExclusive(first), LockOutcome::locked);
    EXPECT_EQ(tryLockExclusive(second), LockOutcome::heldElsewhere);
    // Assigning an empty descriptor closes the first one, which releases its lock.
    first = FileDescriptor();
    EXPECT_EQ(tryLockExclusive(second), LockOutcome::locked);
    // An invalid descriptor throws, so it cannot be mistaken for a lock held elsewhere.
    EXPECT_EQ(errorOf([] { tryLockExclusive(FileDescriptor()); }), EBADF);
}

TEST(FileSystem, RealPathResolvesLinksAndFailsForMissingPaths) {
    testing::TemporaryFolder folder;
    createFolders(folder.file("real/inner"), 0700);
    ASSERT_EQ(::symlink(folder.file("real").c_str(), folder.file("alias").c_str()), 0);
    // Resolves to real/inner and then up to real. The comparison holds only if the temporary
    // folder's own path contains no links.
    EXPECT_EQ(realPath(folder.file("alias/./inner/..")), folder.file("real"));
    EXPECT_EQ(errorOf([&] { realPath(folder.file("missing")); }), ENOENT);
}

} // namespace
} // namespace tervalane::platform
