/*
 * Checks readLocalRows against real folders that the tests build on disk. The fixture picks the
 * file system from the suite's parameter and makes one temporary folder for each test, so the same
 * expectations run on the default temporary folder and on /dev/shm. Tests that expect rows find
 * them by name or through their own path, without relying on order. Tests that expect a failure
 * turn the thrown error into text and compare it with the text of the expected error. The optional
 * arguments are a root the folder must lie under and a callback run during the read.
 */
#include "platform/Base64.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/TervalaneError.h"
#include "workspace/LocalFolderRows.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;

void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

std::string read(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The result points into rows, so the vector must outlive it. Names need not be unique: the first
// match is given, and null when there is none.
const FileRow* rowNamed(const std::vector<FileRow>& rows, const std::string& name) {
    for (const FileRow& row : rows)
        if (row.name() == name)
            return &row;
    return nullptr;
}

// The text of the error readLocalRows throws, or "read".
std::string failureOf(const std::string& folder,
                      const std::optional<std::string>& root = std::nullopt) {
    // Just TervalaneError becomes text; an exception of another type leaves this function and
    // fails the test.
    try {
        readLocalRows(folder, root);
    } catch (const TervalaneError& error) {
        return error.description();
    }
    return "read";
}

// A test folder on the temporary folder's file system or on /dev/shm (tmpfs).
class ReadingAFolder : public ::testing::TestWithParam<const char*> {
protected:
    ReadingAFolder() {
        // An empty parameter leaves TMPDIR as it was. Otherwise it has to be set before the folder
        // is made, which is why folder is a pointer filled in here.
        if (*GetParam())
            environment.set("TMPDIR", GetParam());
        folder = std::make_unique<testing::TemporaryFolder>();
    }
    std::string at(const std::string& name) const { return folder->file(name); }

    // Members are destroyed in reverse order, so the folder is removed before the environment
    // object ends.
    testing::ScopedEnvironment environment;
    std::unique_ptr<testing::TemporaryFolder> folder;
};

TEST_P(ReadingAFolder, ReadsHiddenEntriesAndLinksAsThemselves) {
    write(at(".hidden"), "h");
    write(at("file"), "abc");
    // The mode is set by chmod afterwards because the umask cuts the one given at creation. Octal
    // 02750 is set-group-ID plus rwxr-x---, so the later check also covers a bit above 0777.
    std::filesystem::create_directory(at("sub"));
    ::chmod(at("sub").c_str(), 02750);
    std::filesystem::create_symlink("sub", at("link"));

    const std::vector<FileRow> rows = readLocalRows(folder->path());
    // Four entries were made; the folder's own "." and ".." must not add rows.
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_TRUE(rowNamed(rows, ".hidden"));

    const FileRow* file = rowNamed(rows, "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->kind(), EntryKind::file);
    EXPECT_EQ(file->size(), 3);
    EXPECT_TRUE(file->modified());

    const FileRow* sub = rowNamed(rows, "sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->kind(), EntryKind::directory);
    EXPECT_EQ(sub->size(), std::nullopt);
    EXPECT_EQ(sub->localMode, 02750);

    // The link's own mode, owner and identity, never its folder's.
    const FileRow* link = rowNamed(rows, "link");
    ASSERT_TRUE(link);
    struct stat own;
    ASSERT_EQ(::lstat(at("link").c_str(), &own), 0);
    EXPECT_EQ(link->kind(), EntryKind::symbolicLink);
    EXPECT_EQ(link->size(), std::nullopt);
    // st_mode also holds the file type, which the mask 07777 drops, leaving the permission and
    // special bits.
    EXPECT_EQ(link->localMode, own.st_mode & 07777);
    EXPECT_EQ(link->identity, FileIdentity::of(own));
    // These would be equal if the link had been followed, as it points to sub.
    EXPECT_NE(link->identity, sub->identity);
    EXPECT_EQ(link->localURL, at("link"));
    EXPECT_EQ(link->id(), base64::encode(bytesOf(at("link"))));
    // getpwuid gives null for a user with no passwd entry, as can happen in a container; the
    // number as text is expected then.
    const passwd* owner = ::getpwuid(own.st_uid);
    EXPECT_EQ(link->localOwner, owner ? owner->pw_name : std::to_string(own.st_uid));
    EXPECT_TRUE(link->localGroup && !link->localGroup->empty());
}

TEST_P(ReadingAFolder, LeavesOutAnEntryRemovedWhileTheFolderIsRead) {
    for (const char* name : {"before", "gone", "after"})
        write(at(name), name);
    int pauses = 0;
    // The callback deletes an entry in the middle of the read, so one vanished file must cost its
    // own row and not the whole listing.
    const std::vector<FileRow> rows =
        readLocalRows(folder->path(), std::nullopt, [&](const std::string& reading) {
            EXPECT_EQ(reading, folder->path());
            ++pauses;
            std::filesystem::remove(at("gone"));
        });
    // Without a call "gone" would still exist, and the checks below would say nothing about a
    // removal during the read.
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rowNamed(rows, "before") && rowNamed(rows, "after"));
    EXPECT_FALSE(rowNamed(rows, "gone"));
}

TEST_P(ReadingAFolder, NamesThatLookAlikeKeepTheirOwnPaths) {
    // Neither is UTF-8, and both show as one replacement character.
    const std::string first = "\xff";
    const std::string second = "\xfe";
    write(at(first), "first");
    write(at(second), "second");

    const std::vector<FileRow> rows = readLocalRows(folder->path());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name(), "\uFFFD");
    EXPECT_EQ(rows[1].name(), "\uFFFD");
    // The shown names are equal, so the id has to come from the raw path bytes to tell the rows
    // apart.
    EXPECT_NE(rows[0].id(), rows[1].id());
    for (const FileRow& row : rows) {
        ASSERT_TRUE(row.localURL);
        EXPECT_EQ(base64::decode(row.id()), bytesOf(*row.localURL));
        // The extra 1 skips the slash: for folder "/tmp/x", substr(7) of "/tmp/x/a" is "a".
        const std::string name = row.localURL->substr(folder->path().size() + 1);
        EXPECT_EQ(read(*row.localURL), name == first ? "first" : "second");
    }
}

TEST_P(ReadingAFolder, AFolderThatCannotBeReadFailsWithItsError) {
    // Made and removed again, so the path is one that certainly does not exist.
    std::filesystem::create_directory(at("removed"));
    std::filesystem::remove(at("removed"));
    write(at("file"), "");
    std::filesystem::create_directory(at("real"));
    std::filesystem::create_symlink("real", at("link"));
    struct Expected {
        std::string folder;
        int error;
    };
    const Expected cases[] = {
        {at("removed"), ENOENT},
        {at("file"), ENOTDIR},
        // Every folder read is a resolved path, so a link here was put in its place.
        {at("link"), ENOTDIR},
    };
    for (const Expected& expected : cases)
        EXPECT_EQ(failureOf(expected.folder), TervalaneError::localIO(expected.error).description())
            << expected.folder;
}

TEST_P(ReadingAFolder, ACheckedFolderIsProvedToBeARealFolderUnderTheRoot) {
    std::filesystem::create_directories(at("root/inside/deeper"));
    std::filesystem::create_directory(at("outside"));
    std::filesystem::create_symlink(at("root/inside"), at("root/link"));
    write(at("root/file"), "");
    const std::string root = at("root");
    struct Expected {
        std::string folder;
        std::string outcome;
    };
    // A link is refused even when its target lies inside the root. "rootless" begins with the same
    // letters as "root" but is not below it, so a plain prefix comparison would wrongly accept it;
    // it does not exist either, yet the root check answers before ENOENT.
    const std::string unsafe = TervalaneError(Case::unsafeLocalItem).description();
    const Expected cases[] = {
        {at("root/inside/deeper"), "read"},
        {root, "read"},
        {at("root/link/deeper"), unsafe},
        {at("root/link"), unsafe},
        {at("outside"), unsafe},
        {at("rootless"), unsafe},
        {at("root/missing"), TervalaneError::localIO(ENOENT).description()},
        {at("root/file"), TervalaneError::localIO(ENOTDIR).description()},
    };
    for (const Expected& expected : cases)
        EXPECT_EQ(failureOf(expected.folder, root), expected.outcome) << expected.folder;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, ReadingAFolder, ::testing::Values("", "/dev/shm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain slashes, so the path cannot serve as
                             // one; the empty parameter becomes "TestFolder".
                             return std::string(*info.param ? "SharedMemory" : "TestFolder");
                         });

} // namespace
} // namespace tervalane
