/*
 * Checks how the data and cache folders are found from the environment. Both tests make HOME a
 * symbolic link to a real folder, vary the XDG variables and compare the returned path, in which
 * the link is resolved, and the mode of the folder left on disk.
 */
#include "platform/ApplicationSupportFolder.h"
#include "platform/CacheFolder.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tervalane::platform {
namespace {

TEST(ApplicationSupportFolder, FollowsTheDataHomeRulesAndResolvesLinks) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder.file("real-home"));
    ASSERT_EQ(::symlink(folder.file("real-home").c_str(), folder.file("home").c_str()), 0);
    testing::ScopedEnvironment environment;
    environment.set("HOME", folder.file("home"));

    // An unset, relative or empty value falls back to .local/share under HOME; a null dataHome
    // stands for unset.
    struct Case {
        const char* dataHome;
        std::string expected;
    } cases[] = {
        {nullptr, folder.file("real-home/.local/share")},
        {"relative/ignored", folder.file("real-home/.local/share")},
        {"", folder.file("real-home/.local/share")},
    };
    for (const Case& c : cases) {
        if (c.dataHome)
            environment.set("XDG_DATA_HOME", c.dataHome);
        else
            environment.unset("XDG_DATA_HOME");
        EXPECT_EQ(resolveApplicationSupportFolder(), c.expected)
            << (c.dataHome ? c.dataHome : "unset");
    }
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("real-home/.local/share").c_str(), &status), 0);
    // The test made only real-home, so this folder and its mode come from the resolving call.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    environment.set("XDG_DATA_HOME", folder.file("home/data"));
    EXPECT_EQ(resolveApplicationSupportFolder(), folder.file("real-home/data"));
    // applicationSupportFolder() keeps its first answer, so a later change of the variable has no
    // effect on it, while resolveApplicationSupportFolder() follows the environment.
    const std::string& first = applicationSupportFolder();
    environment.set("XDG_DATA_HOME", folder.file("elsewhere"));
    EXPECT_EQ(applicationSupportFolder(), first);
}

TEST(CacheFolder, IsOurFolderInTheCacheHome) {
    testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder.file("real-home"));
    ASSERT_EQ(::symlink(folder.file("real-home").c_str(), folder.file("home").c_str()), 0);
    testing::ScopedEnvironment environment;
    environment.set("HOME", folder.file("home"));
    environment.set("XDG_CACHE_HOME", "relative/ignored");
    // Unlike the data folder, the cache path gets a subfolder of the program's own, and that one
    // has mode 0700.
    EXPECT_EQ(resolveCacheFolder(), folder.file("real-home/.cache/Tervalane"));
    struct stat status {};
    ASSERT_EQ(::stat(folder.file("real-home/.cache/Tervalane").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    environment.set("XDG_CACHE_HOME", folder.file("home/cache"));
    EXPECT_EQ(resolveCacheFolder(), folder.file("real-home/cache/Tervalane"));
}

} // namespace
} // namespace tervalane::platform
