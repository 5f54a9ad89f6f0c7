/*
 * Runs openPrivateFolders on the real file system, first where both levels have to be made and
 * then over a table of prepared folders. Modes are read back with lstat, and the outcome of a
 * prepared case is an optional errno, empty when the call succeeds. Each case gets its own
 * temporary base, so one preparation cannot affect the next.
 */
#include "platform/PrivateFolder.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>

namespace tervalane::platform {
namespace {

namespace fs = std::filesystem;

// lstat looks at the entry itself, so a link in place of a folder does not pass with its target's
// mode. The mask keeps the set-user, set-group and sticky bits, so a stray one fails the
// comparison too.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(PrivateFolder, NewLevelsAreExactly0700WhateverTheUmask) {
    testing::TemporaryFolder base;
    // With this umask a plain mkdir asking for 0700 ends up with 0500, as the owner's write bit is
    // masked out. The umask belongs to the whole process, so it is put back before anything is
    // checked.
    const mode_t previous = ::umask(0277);
    const FileDescriptor inner = openPrivateFolders(base.path(), {"Tervalane", "Edits"});
    ::umask(previous);
    EXPECT_EQ(modeOf(base.file("Tervalane")), 0700u);
    EXPECT_EQ(modeOf(base.file("Tervalane/Edits")), 0700u);
    struct stat opened {
    }, named{};
    // The descriptor must stand for the innermost folder, so its inode is compared with the one
    // found by name.
    ASSERT_EQ(::fstat(inner.get(), &opened), 0);
    ASSERT_EQ(::lstat(base.file("Tervalane/Edits").c_str(), &named), 0);
    EXPECT_EQ(opened.st_ino, named.st_ino);
}

TEST(PrivateFolder, ALevelOthersCouldChangeIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const testing::TemporaryFolder&)> prepare;
        std::optional<int> error;
    };
    const Case cases[] = {
        {"an existing private folder, its mode kept",
         [](const auto& base) {
             fs::create_directories(base.file("Tervalane/Edits"));
             ::chmod(base.file("Tervalane").c_str(), 0500);
         },
         std::nullopt},
        {"a link to a folder",
         [](const auto& base) {
             fs::create_directory(base.file("elsewhere"));
             fs::create_directory_symlink(base.file("elsewhere"), base.file("Tervalane"));
         },
         ENOTDIR},
        {"a file",
         [](const auto& base) {
             fs::create_directory(base.file("Tervalane"));
             std::ofstream(base.file("Tervalane/Edits")) << "x";
         },
         ENOTDIR},
        {"a group-writable folder",
         [](const auto& base) {
             fs::create_directories(base.file("Tervalane/Edits"));
             ::chmod(base.file("Tervalane/Edits").c_str(), 0770);
         },
         EPERM},
        {"a folder anyone may write",
         [](const auto& base) {
             fs::create_directory(base.file("Tervalane"));
             ::chmod(base.file("Tervalane").c_str(), 0703);
         },
         EPERM},
    };
    for (const Case& test : cases) {
        testing::TemporaryFolder base;
        test.prepare(base);
        std::optional<int> error;
        try {
            openPrivateFolders(base.path(), {"Tervalane", "Edits"});
        } catch (const std::system_error& failure) {
            error = failure.code().value();
        }
        // An empty optional differs from every errno, so an unexpected success fails as well as a
        // wrong error. The owner's write bit is then restored, because entries in a 0500 folder
        // cannot be removed by an ordinary user.
        EXPECT_EQ(error, test.error) << test.what;
        ::chmod(base.file("Tervalane").c_str(), 0700);
    }
}

} // namespace
} // namespace tervalane::platform
