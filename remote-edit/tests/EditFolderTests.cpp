/*
 * Checks where a copy's folder and files lie on disk and when their paths are refused. The tests
 * run on real folders under a data home reached through a link, registered before any test starts.
 * They share that tree and, through the fixed edit id, one edit folder, so what a test plants
 * there it also takes away.
 */
#include "LinkedDataHome.h"
#include "RecordTesting.h"
#include "transport/tests/ErrorMatchers.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Case = TervalaneError::Case;

// Registered during static initialisation because the environment must be known before the tests
// run. GoogleTest owns and deletes the object, so nothing here may free it.
[[maybe_unused]] auto* const dataHome =
    ::testing::AddGlobalTestEnvironment(new testing::LinkedDataHome);

// lstat looks at the entry itself, so a link at the path would not pass for its target. The mask
// drops the file-type bits, leaving 0700 for a folder whose st_mode is 040700.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(EditFolder, LiesInTheDataFolderBehindALinkedHome) {
    const RemoteEdit edit = testing::newCopy();
    const std::string edits = testing::LinkedDataHome::real() + "/Tervalane/Edits";
    EXPECT_EQ(edit.folder(), edits + "/" + testing::editID.text());
    EXPECT_EQ(modeOf(testing::LinkedDataHome::real() + "/Tervalane"), 0700u);
    EXPECT_EQ(modeOf(edits), 0700u);
    EXPECT_FALSE(fs::exists(edit.folder()));

    // Missing folders pass; nothing is created for them.
    EXPECT_EQ(edit.file("Working"), edit.folder() + "/Working/report.txt");
    EXPECT_EQ(edit.file(RemoteEdit::LocalLocation::snapshot(testing::editID).directory()),
              edit.folder() + "/Publications/" + testing::editID.text() + "/report.txt");
    EXPECT_FALSE(fs::exists(edit.folder()));
}

TEST(EditFolder, ALinkInsideTheEditFolderIsRefused) {
    const RemoteEdit edit = testing::newCopy();
    testing::TemporaryFolder elsewhere;
    fs::create_directories(edit.folder() + "/Original");
    fs::create_directory_symlink(elsewhere.path(), edit.folder() + "/Working");

    EXPECT_EQ(edit.file("Original"), edit.folder() + "/Original/report.txt");
    // Working/Inner does not exist in the linked folder, so it is the link above it that causes
    // the refusal.
    for (const char* relative : {"Working", "Working/Inner"})
        EXPECT_EQ(testing::thrownCase([&] { edit.file(relative); }), Case::invalidStage)
            << relative;
    // The file itself as a link, too.
    fs::create_symlink(elsewhere.file("x"), edit.folder() + "/Original/report.txt");
    EXPECT_EQ(testing::thrownCase([&] { edit.file("Original"); }), Case::invalidStage);
    // The first test expects this same folder to be absent, so it must not outlast this one.
    fs::remove_all(edit.folder());
}

TEST(EditFolder, AnUnusableServerNameHasNoFile) {
    for (const char* name : {"..", ".", "", "a/b", "tab\there"}) {
        const RemoteEdit edit = testing::newCopy(name);
        for (const char* relative : {"Original", "Working"})
            EXPECT_EQ(testing::thrownCase([&] { edit.file(relative); }), Case::unsafeName) << name;
    }
}

TEST(EditFolder, AnEditsFolderSomebodyElseCouldChangeIsRefused) {
    const RemoteEdit edit = testing::newCopy();
    const std::string edits = testing::LinkedDataHome::real() + "/Tervalane/Edits";
    (void)edit.folder();
    testing::TemporaryFolder elsewhere;
    fs::rename(edits, elsewhere.file("Edits"));
    fs::create_directory_symlink(elsewhere.file("Edits"), edits);
    const std::optional<TervalaneError> planted = testing::thrownError([&] { edit.folder(); });
    // This takes away the link, not its target. The real folder goes back before the assertion,
    // which would leave the test early.
    fs::remove(edits);
    fs::rename(elsewhere.file("Edits"), edits);
    ASSERT_TRUE(planted);
    EXPECT_EQ(*planted, TervalaneError::localIO(ENOTDIR));

    ::chmod(edits.c_str(), 0770);
    const std::optional<TervalaneError> shared = testing::thrownError([&] { edit.folder(); });
    ::chmod(edits.c_str(), 0700);
    ASSERT_TRUE(shared);
    EXPECT_EQ(*shared, TervalaneError::localIO(EPERM));
}

} // namespace
} // namespace tervalane
