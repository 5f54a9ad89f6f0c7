/*
 * Exercises DropInbox on a real file system: making a private folder for a use, copying local
 * items into it and removing it again by UUID. A global environment supplies the application
 * support folder, so the tests share one Drops folder and whatever earlier tests left in it. For
 * that reason they look at folders they made themselves or compare counts before and after, and do
 * not expect Drops to be empty. Errors are caught by thrownError and compared by case or as whole
 * values.
 */
#include "platform/ApplicationSupportFolder.h"
#include "platform/FileSystem.h"
#include "platform/Uuid.h"
#include "store/FolderGrant.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/DropInbox.h"
#include "transport/tests/ErrorMatchers.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::readTextFile;
using testing::thrownError;
using testing::writeTextFile;
using Case = TervalaneError::Case;

// The initializer registers the environment before the tests run; the variable itself is not read
// again. GoogleTest takes ownership of the object and deletes it, so it must not be freed here.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ApplicationSupportInTemporaryFolder);

std::string dropsFolder() {
    return platform::applicationSupportFolder() + "/Tervalane/Drops";
}

// Looks at the path itself first, so a link or a missing path gives 0 and not the mode of some
// target. A comparison with 0700 then fails for those too.
mode_t permissionsOf(const std::string& path) {
    return fs::symlink_status(path).type() == fs::file_type::directory
               ? static_cast<mode_t>(fs::status(path).permissions())
               : 0;
}

TEST(DropInbox, EachUseGetsItsOwnPrivateFolderInsideDrops) {
    const std::string first = DropInbox::create();
    const std::string second = DropInbox::create();
    EXPECT_NE(first, second);
    for (const std::string& folder : {first, second}) {
        const fs::path path(folder);
        EXPECT_EQ(path.parent_path(), dropsFolder());
        const auto uuid = Uuid::parse(path.filename().string());
        ASSERT_TRUE(uuid) << folder;
        // Parsing alone could accept another spelling of the same UUID; the name has to be exactly
        // the text that the UUID prints.
        EXPECT_EQ(uuid->text(), path.filename().string());
        EXPECT_EQ(permissionsOf(folder), 0700u) << folder;
        EXPECT_TRUE(fs::is_empty(folder));
        // Grants know these folders by their UUID alone.
        EXPECT_EQ(FolderGrant::create(folder).dropFolder, uuid);
    }
    EXPECT_EQ(permissionsOf(dropsFolder()), 0700u);
    EXPECT_EQ(permissionsOf(platform::applicationSupportFolder() + "/Tervalane"), 0700u);
}

// Drops itself is replaced for one case and put back afterwards.
TEST(DropInbox, ADropsFolderThatIsNotOnlyOursIsRefused) {
    // Makes Drops exist before it is counted, moved or given another mode, as this test may run
    // first or alone.
    DropInbox::create();
    testing::TemporaryFolder elsewhere;
    const std::string moved = elsewhere.file("Drops");
    struct Planted {
        const char* name;
        std::function<void()> plant;
        std::function<void()> undo;
        int error;
    };
    const Planted cases[] = {
        {"link",
         [&] {
             // A rename works only within one file system, so the temporary folder and Drops have
             // to share one.
             fs::rename(dropsFolder(), moved);
             fs::create_directory_symlink(moved, dropsFolder());
         },
         [&] {
             // Removes the link and not the folder behind it, which frees the name for the real
             // Drops to move back with its contents.
             fs::remove(dropsFolder());
             fs::rename(moved, dropsFolder());
         },
         ENOTDIR},
        {"group-writable", [&] { ::chmod(dropsFolder().c_str(), 0770); },
         [&] { ::chmod(dropsFolder().c_str(), 0700); }, EPERM},
    };
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.name);
        // Both counts are taken with the real folder in place. Equal numbers show that the refused
        // call left nothing behind, not even through the link in the moved folder.
        const auto before = std::distance(fs::directory_iterator(dropsFolder()), {});
        planted.plant();
        const auto error = thrownError([] { DropInbox::create(); });
        // Undone before the assertion, because a failing ASSERT_TRUE leaves the test at once and
        // later tests would find Drops still replaced.
        planted.undo();
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, TervalaneError::localIO(planted.error)) << error->description();
        EXPECT_EQ(std::distance(fs::directory_iterator(dropsFolder()), {}), before);
    }
}

TEST(DropInbox, CopyStopsAtTheFirstFailingItemAndKeepsEarlierCopies) {
    testing::TemporaryFolder sources;
    writeTextFile(sources.file("first.txt"), "one");
    writeTextFile(sources.file("taken.txt"), "two");
    writeTextFile(sources.file("third.txt"), "three");
    const std::string into = DropInbox::create();
    // Takes the name of the second of three items, so one copy succeeds, one fails and the last
    // must not be started.
    writeTextFile(into + "/taken.txt", "already here");
    const std::string source = platform::realPath(sources.path());

    const auto error = thrownError([&] {
        DropInbox::copy({source + "/first.txt", source + "/taken.txt", source + "/third.txt"},
                        into);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Case::destinationExists);
    EXPECT_EQ(readTextFile(into + "/first.txt"), "one");
    EXPECT_EQ(readTextFile(into + "/taken.txt"), "already here");
    EXPECT_FALSE(fs::exists(into + "/third.txt"));
    EXPECT_EQ(readTextFile(source + "/taken.txt"), "two");
}

TEST(DropInbox, CopyReturnsTheNewItemsInOrder) {
    testing::TemporaryFolder sources;
    fs::create_directories(sources.file("tree/inner"));
    writeTextFile(sources.file("tree/inner/deep.txt"), "deep");
    writeTextFile(sources.file("file.txt"), "flat");
    const std::string source = platform::realPath(sources.path());
    const std::string into = DropInbox::create();

    // The trailing slash of the first item must not end up in its name: "/tree/" is copied to into
    // + "/tree".
    EXPECT_EQ(DropInbox::copy({source + "/tree/", source + "/file.txt"}, into),
              (std::vector<std::string>{into + "/tree", into + "/file.txt"}));
    EXPECT_EQ(readTextFile(into + "/tree/inner/deep.txt"), "deep");
    EXPECT_EQ(DropInbox::copy({}, into).size(), 0u);
}

TEST(DropInbox, CopyRefusesItemsThatAreNotSafeLocalNames) {
    testing::TemporaryFolder sources;
    const std::string control = sources.file("bad\nname");
    writeTextFile(control, "x");
    const std::string into = DropInbox::create();
    // The file with the line break in its name does exist, so the refusal comes from the name and
    // not from a missing source.
    for (const std::string& item : {std::string("https://example.com/file"), control}) {
        const auto error = thrownError([&] { DropInbox::copy({item}, into); });
        ASSERT_TRUE(error) << item;
        EXPECT_EQ(error->kind(), Case::unsafeName) << item;
    }
    EXPECT_TRUE(fs::is_empty(into));
}

TEST(DropInbox, RemovingADropFolderTakesOnlyARealFolderInsideDrops) {
    const std::string drop = DropInbox::create();
    fs::create_directories(drop + "/tree/inner");
    writeTextFile(drop + "/tree/inner/file.txt", "staged");
    ::chmod((drop + "/tree").c_str(), 0500);
    // The folder "tree" has mode 0500 by now, which keeps an ordinary user from deleting "inner"
    // out of it. Removal has to cope with that and still return true.
    EXPECT_TRUE(DropInbox::removeDropFolder(*Uuid::parse(fs::path(drop).filename().string())));
    EXPECT_FALSE(fs::exists(fs::symlink_status(drop)));

    testing::TemporaryFolder elsewhere;
    writeTextFile(elsewhere.file("precious.txt"), "keep");
    const Uuid planted = Uuid::random();
    // The link has a valid UUID as its name and lies inside Drops, so the name alone must not be
    // enough for removal.
    fs::create_directory_symlink(elsewhere.path(), dropsFolder() + "/" + planted.text());
    EXPECT_FALSE(DropInbox::removeDropFolder(planted));
    EXPECT_EQ(readTextFile(elsewhere.file("precious.txt")), "keep");
    // The refused call left the link in place, and Drops is shared with the other tests.
    fs::remove(dropsFolder() + "/" + planted.text());

    EXPECT_FALSE(DropInbox::removeDropFolder(Uuid::random()));
}

} // namespace
} // namespace tervalane
