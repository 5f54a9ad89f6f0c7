/*
 * Checks that a folder grant finds its folder again after a rename and refuses whatever else turns
 * up at the old path. The parameterized tests run once on each available file system, because
 * identity and inode reuse depend on it. The plain tests cover folders inside the application's
 * drop inbox and the JSON form. Failures are told apart by kind: a StoreFailure case for a wrong
 * item, a system error code for a missing one.
 */
#include "FileSystemFolder.h"
#include "StoreTesting.h"
#include "platform/ApplicationSupportFolder.h"
#include "store/FolderGrant.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <system_error>

namespace tervalane {
namespace {

using testing::failureOf;
namespace fs = std::filesystem;

// Initialized before main runs, so the environment is registered before RUN_ALL_TESTS sets it up.
// GoogleTest takes ownership of the object, which is why nothing deletes it.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ApplicationSupportInTemporaryFolder);

// The error code of a std::system_error thrown by action, or none if it returns normally. Other
// exceptions pass through and fail the calling test.
std::optional<int> systemErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    return std::nullopt;
}

class FolderGrantOnFileSystem : public testing::OnFileSystem {};

TEST_P(FolderGrantOnFileSystem, SurvivesARenameWithinItsParent) {
    fs::create_directory(path("chosen"));
    FolderGrant grant = FolderGrant::create(path("chosen"));
    EXPECT_FALSE(grant.volume.empty());
    EXPECT_FALSE(grant.bookmark.empty());
    EXPECT_EQ(grant.activate(), path("chosen"));

    fs::rename(path("chosen"), path("renamed"));
    // A second folder in the same parent, so activate has to pick the renamed one by identity and
    // not just take the only folder there.
    fs::create_directory(path("other"));
    EXPECT_EQ(grant.activate(), path("renamed"));
}

TEST_P(FolderGrantOnFileSystem, AnotherItemAtTheFoldersPlaceIsRefused) {
    fs::create_directory(path("chosen"));
    fs::create_directory(path("elsewhere"));
    FolderGrant grant = FolderGrant::create(path("chosen"));

    // Moved out of its parent and replaced by a link to it: the link is refused.
    fs::rename(path("chosen"), path("elsewhere/chosen"));
    fs::create_directory_symlink(path("elsewhere/chosen"), path("chosen"));
    EXPECT_EQ(failureOf([&] { grant.activate(); }), StoreFailure::Case::invalidRecord);

    // Removes only the link; the granted folder stays in elsewhere, still holding its inode.
    fs::remove(path("chosen"));
    testing::writeFile(path("chosen"), "a file");
    EXPECT_EQ(failureOf([&] { grant.activate(); }), StoreFailure::Case::invalidRecord);

    fs::remove(path("chosen"));
    // With nothing at the old path the result is ENOENT, not invalidRecord: the folder was moved
    // to another parent, and the grant does not follow it there.
    EXPECT_EQ(systemErrorOf([&] { grant.activate(); }), ENOENT);

    // Made while the old one still exists, so it cannot reuse its inode.
    fs::create_directory(path("chosen"));
    fs::remove(path("elsewhere/chosen"));
    EXPECT_EQ(failureOf([&] { grant.activate(); }), StoreFailure::Case::invalidRecord);

    // Deleted first and then made again, it may get the old inode number back
    // (ext4 hands freed numbers out at once); it is still refused.
    fs::create_directory(path("second"));
    const FolderGrant second = FolderGrant::create(path("second"));
    fs::remove(path("second"));
    fs::create_directory(path("second"));
    // Any exception passes, since only the refusal matters here, not which error reports it.
    EXPECT_ANY_THROW(second.activate());
}

TEST_P(FolderGrantOnFileSystem, OnlyFoldersThemselvesCanBeGranted) {
    fs::create_directory(path("folder"));
    fs::create_directory_symlink(path("folder"), path("link"));
    testing::writeFile(path("file"), "x");
    // The link points to a real folder and is still refused, so create judges the item itself and
    // not its target. The relative path is refused with the same case.
    for (const std::string& item : {path("link"), path("file"), std::string("relative")})
        EXPECT_EQ(failureOf([&] { FolderGrant::create(item); }), StoreFailure::Case::invalidRecord)
            << item;
    EXPECT_EQ(systemErrorOf([&] { FolderGrant::create(path("missing")); }), ENOENT);
}

// The prefix is left empty, so test names end in just "disk" or "tmpfs" from baseName.
INSTANTIATE_TEST_SUITE_P(, FolderGrantOnFileSystem, ::testing::ValuesIn(testing::fileSystemBases()),
                         testing::baseName);

// A folder directly in the inbox and named by a UUID is stored as that UUID with an empty
// bookmark, and activate rebuilds the path from it. The test moves the inbox away and back, so its
// last steps must run to leave the inbox a real folder again.
TEST(FolderGrant, DropInboxFoldersHoldOnlyTheirUuid) {
    const Uuid drop = Uuid::random();
    const std::string drops = platform::applicationSupportFolder() + "/Tervalane/Drops";
    fs::create_directories(drops + "/" + drop.text());

    FolderGrant grant = FolderGrant::create(drops + "/" + drop.text());
    EXPECT_TRUE(grant.bookmark.empty());
    EXPECT_EQ(grant.dropFolder, drop);
    EXPECT_EQ(nlohmann::ordered_json(grant).dump(),
              R"({"bookmark":"","volume":")" + grant.volume + R"(","inode":)" +
                  std::to_string(grant.inode) + R"(,"dropFolder":")" + drop.text() + R"("})");
    EXPECT_EQ(grant.activate(), drops + "/" + drop.text());

    // The same name outside the inbox is an ordinary folder.
    testing::TemporaryFolder elsewhere;
    fs::create_directory(elsewhere.file(drop.text()));
    FolderGrant ordinary = FolderGrant::create(elsewhere.file(drop.text()));
    EXPECT_FALSE(ordinary.bookmark.empty());
    EXPECT_EQ(ordinary.dropFolder, std::nullopt);

    // An inbox reached through a symbolic link is refused.
    fs::rename(drops, elsewhere.file("Drops"));
    // The folder behind the link is still the granted one, with the same inode, so the refusal
    // comes from the link in the path alone.
    fs::create_directory_symlink(elsewhere.file("Drops"), drops);
    EXPECT_EQ(failureOf([&] { grant.activate(); }), StoreFailure::Case::invalidRecord);
    fs::remove(drops);
    fs::rename(elsewhere.file("Drops"), drops);
}

TEST(FolderGrant, JsonFormAndEquality) {
    // The bytes 1, 2, 3 are "AQID" in Base64, and the inode is the largest unsigned 64-bit value,
    // which must not pass through a signed type.
    const FolderGrant grant{{1, 2, 3}, "tmpfs:0:45", 18446744073709551615u, std::nullopt};
    const std::string text =
        R"({"bookmark":"AQID","volume":"tmpfs:0:45","inode":18446744073709551615})";
    EXPECT_EQ(nlohmann::ordered_json(grant).dump(), text);
    EXPECT_EQ(nlohmann::ordered_json::parse(text).get<FolderGrant>(), grant);
    // Key order does not matter, a null dropFolder counts as absent, and an unknown key is
    // ignored.
    EXPECT_EQ(nlohmann::ordered_json::parse(
                  R"({"inode":18446744073709551615,"dropFolder":null,"extra":1,)"
                  R"("volume":"tmpfs:0:45","bookmark":"AQID"})")
                  .get<FolderGrant>(),
              grant);
    // In turn: no inode, a negative inode, no volume, a bookmark that is not Base64, and a
    // dropFolder that is not a UUID.
    for (const char* damaged :
         {R"({"bookmark":"AQID","volume":"v"})", R"({"bookmark":"AQID","volume":"v","inode":-1})",
          R"({"bookmark":"AQID","inode":1})",
          R"({"bookmark":"not base64!","volume":"v","inode":1})",
          R"({"bookmark":"","volume":"v","inode":1,"dropFolder":"x"})"})
        EXPECT_ANY_THROW(nlohmann::ordered_json::parse(damaged).get<FolderGrant>()) << damaged;

    const Uuid drop = Uuid::random();
    FolderGrant other = grant;
    EXPECT_EQ(other, grant);
    // Each function changes a single field of a fresh copy, so a field left out of the comparison
    // would make exactly its own step fail.
    for (auto change : std::vector<std::function<void(FolderGrant&)>>{
             [](FolderGrant& g) { g.bookmark.push_back(4); },
             [](FolderGrant& g) { g.volume = "other"; }, [](FolderGrant& g) { g.inode = 7; },
             [&](FolderGrant& g) {
                 g.dropFolder = drop;
             }}) {
        FolderGrant changed = grant;
        change(changed);
        EXPECT_NE(changed, grant);
    }
}

} // namespace
} // namespace tervalane
