/*
 * Tests path resolution, folder containment and entry status, using a small tree of folders and
 * links that the fixture builds anew for each of its tests. Resolved paths are compared with
 * expected ones under the same base and then with standardizedPath, which must agree just where no
 * link was involved. Failures are checked by the errno inside std::system_error. Containment is
 * tested on plain strings and touches no files.
 */
#include "platform/EntryStatus.h"
#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/FolderContainment.h"
#include "platform/ResolvedPath.h"
#include "platform/StandardizedPath.h"
#include "testing/TemporaryFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <system_error>

namespace tervalane::platform {
namespace {

// real/sub, a file, a link to real, a link to real/sub and a link to itself.
class ResolvingPaths : public ::testing::Test {
protected:
    ResolvingPaths() {
        std::filesystem::create_directories(at("real/sub"));
        // The temporary stream closes at the end of the statement, so the one byte is on file
        // before a test asks for the size.
        std::ofstream(at("file")) << "x";
        // A relative target is looked up from the folder that holds the link, so this leads to
        // real beside it; deep gets an absolute target instead.
        std::filesystem::create_symlink("real", at("link"));
        std::filesystem::create_symlink(at("real/sub"), at("deep"));
        // A link's target need not exist when it is made, so a link can name itself.
        std::filesystem::create_symlink("loop", at("loop"));
    }
    std::string at(const std::string& relative) const { return folder.file(relative); }

    testing::TemporaryFolder folder;
};

TEST_F(ResolvingPaths, ResolvesWhatExistsAndKeepsTheMissingRest) {
    struct Case {
        std::string given;
        std::string resolved;
    };
    // For deep/.. the link leads to real/sub, whose parent is real; dropping the two components as
    // text would give the base folder instead.
    const Case cases[] = {
        {"real/sub", "real/sub"},
        {"link/sub", "real/sub"},
        {"link/missing/deeper", "real/missing/deeper"},
        // Back out of a missing part into one that is resolved again.
        {"missing/../link", "real"},
        // ".." after a link goes to its target's parent, as the kernel does.
        {"deep/..", "real"},
        {"./real//sub/./", "real/sub"},
        {"file/below", "file/below"},
        {"missing", "missing"},
    };
    for (const Case& test : cases) {
        const std::string resolved = resolvedPath(at(test.given));
        // The expected path starts with the base folder as given, so this holds only if no link
        // lies on the way to that folder.
        EXPECT_EQ(resolved, at(test.resolved)) << test.given;
        // Free of links exactly when resolving changes nothing.
        const bool linkFree = test.given.find("link") == std::string::npos &&
                              test.given.find("deep") == std::string::npos;
        // For ./real//sub/./ both functions give real/sub and agree. For link/sub the standardized
        // path keeps the link, so they must differ.
        EXPECT_EQ(resolved == standardizedPath(at(test.given)), linkFree) << test.given;
    }
    // The root is its own parent, so going up from it stays there.
    EXPECT_EQ(resolvedPath("/"), "/");
    EXPECT_EQ(resolvedPath("/.."), "/");
}

TEST_F(ResolvingPaths, RefusesARelativePathAndALinkLoop) {
    auto errorOf = [](const std::string& path) {
        try {
            resolvedPath(path);
        } catch (const std::system_error& error) {
            return error.code().value();
        }
        // Zero is no errno, so a path that was accepted by mistake fails the comparison.
        return 0;
    };
    EXPECT_EQ(errorOf("real"), EINVAL);
    EXPECT_EQ(errorOf(at("loop/x")), ELOOP);
}

TEST(FolderContainment, ComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    // /ab begins with the text of /a but is another folder, so the match must end at a separator.
    // The root already ends in one and needs no second.
    const Case cases[] = {
        {"/a/b", "/a", true}, {"/a", "/a", true}, {"/ab", "/a", false},      {"/a", "/", true},
        {"/", "/", true},     {"/", "/a", false}, {"/a/b", "/a/b/c", false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(isWithinFolder(test.path, test.folder), test.within)
            << test.path << " in " << test.folder;
}

TEST_F(ResolvingPaths, AnEntryStatusIsTheLinksOwn) {
    const FileDescriptor opened = openFolderNoFollow(folder.path());
    // Looked up by name within the open folder, then compared with the status taken by full path.
    // Equal inode and device show that both describe the same link.
    const EntryStatus link = entryStatusAt(opened.get(), "link");
    const struct stat own = linkStatus(at("link"));
    EXPECT_TRUE(S_ISLNK(link.status.st_mode));
    EXPECT_EQ(link.status.st_ino, own.st_ino);
    EXPECT_EQ(link.status.st_dev, own.st_dev);
    EXPECT_EQ(link.status.st_ctim.tv_nsec, own.st_ctim.tv_nsec);
    EXPECT_EQ(entryStatusAt(opened.get(), "file").status.st_size, 1);
    try {
        entryStatusAt(opened.get(), "gone");
        ADD_FAILURE() << "a missing entry has no status";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

} // namespace
} // namespace tervalane::platform
