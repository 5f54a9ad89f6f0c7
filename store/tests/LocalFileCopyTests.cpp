/*
 * Runs LocalFileCopy::copy on real folders and checks the returned path or the thrown error
 * together with the names left in the destination, so a forgotten work folder shows up as a
 * failure. Most tests repeat for each file system base. Two hooks let a test act in the middle of
 * a copy: the cancel request, which the copy polls while it works, and a wrapper around renameat2
 * that runs a callback after a chosen rename. The wrapper reads two global variables, so a test
 * that sets the callback also clears it.
 */
#include "../../transport/tests/ErrorMatchers.h"
#include "FileSystemFolder.h"
#include "store/LocalFileCopy.h"
#include "store/LocalFileCopyError.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace tervalane::testing {
// Runs once, right after a rename to this name succeeds: another program
// acting between two steps of the copy.
std::string renamedTo;
std::function<void()> afterRename;
} // namespace tervalane::testing

// Defined in the test program, this symbol is found before the C library's, so renames made
// through renameat2 in this process pass through here.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) noexcept {
    using Rename = int (*)(int, const char*, int, const char*, unsigned int);
    // RTLD_NEXT skips this definition and finds the following one in search order; calling
    // renameat2 by name here would recurse without end.
    static const auto real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "renameat2"));
    const int result = real(fromFolder, from, toFolder, to, flags);
    namespace t = tervalane::testing;
    // The target is compared as the caller passed it, so "tree" matches a rename to that bare
    // name, not one to a full path. The exchange empties the global before the callback runs, so a
    // rename to the same name inside the callback cannot start it again.
    if (result == 0 && t::afterRename && t::renamedTo == to)
        std::exchange(t::afterRename, nullptr)();
    return result;
}

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::thrownCase;
using testing::writeFile;
using Case = TervalaneError::Case;

const LocalFileCopy::CancelRequest never = [] {
    return false;
};
// Has to equal the prefix the copy gives its work folder. With a different one copyInProgress
// would stay false, and neither the interference nor the midway cancel would ever happen.
const std::string workPrefix = ".tervalane-copy-";

// True once the copy's work folder holds the copied item.
bool copyInProgress(const std::string& destination) {
    // symlink_status looks at the item itself, so an item that is a link with a missing target
    // would count as present too.
    for (const std::string& name : testing::namesStartingWith(destination, workPrefix))
        if (fs::exists(fs::symlink_status(destination + "/" + name + "/item")))
            return true;
    return false;
}

// A poll of the cancel request that does something to the folders once, when the
// copied item has just been written, and never asks to cancel.
LocalFileCopy::CancelRequest meanwhile(const std::string& destination,
                                       std::function<void()> interference) {
    // The flag is shared, because a std::function may be copied: every copy of the request sees
    // that the interference has already run.
    auto done = std::make_shared<bool>(false);
    return [=] {
        // The flag is set before the interference runs, so it happens at most once even if it
        // throws.
        if (!*done && copyInProgress(destination)) {
            *done = true;
            interference();
        }
        return false;
    };
}

// Gives each test its own source and destination folders next to each other, below the base that
// is the test's parameter.
class LocalFileCopyOnFileSystem : public testing::OnFileSystem {
protected:
    void SetUp() override {
        OnFileSystem::SetUp();
        fs::create_directory(path("source"));
        fs::create_directory(path("destination"));
        destination = path("destination");
    }

    // Nothing but the listed names is left in the destination.
    void expectDestinationHolds(std::vector<std::string> names) {
        // An empty prefix matches every name, hidden ones included, so a leftover work folder
        // makes the comparison fail.
        std::vector<std::string> present = testing::namesStartingWith(destination, "");
        // Folder order is unspecified, so both lists are sorted; the expected names are taken by
        // value for that.
        std::sort(present.begin(), present.end());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(present, names);
    }

    std::string destination;
};

TEST_P(LocalFileCopyOnFileSystem, CopiesAFileOrAWholeTreeAndPublishesIt) {
    writeFile(path("source/file.txt"), "contents");
    fs::create_directories(path("source/.hidden/deeper"));
    writeFile(path("source/.hidden/deeper/.dot"), std::string(600'000, 'x'));
    writeFile(path("source/empty"), "");
    chmod(path("source/file.txt").c_str(), 0640);

    // The identity is read from the file as it is now, so the check for a changed source passes.
    EXPECT_EQ(LocalFileCopy::copy(path("source/file.txt"), destination, "copy.txt",
                                  FileIdentity::atPath(path("source/file.txt")), never),
              destination + "/copy.txt");
    EXPECT_EQ(readFile(destination + "/copy.txt"), "contents");
    EXPECT_EQ(fs::status(destination + "/copy.txt").permissions(),
              fs::status(path("source/file.txt")).permissions());

    // A read-only folder is copied read-only, its top given its mode once in place.
    chmod(path("source/.hidden").c_str(), 0500);
    // Moving a folder to another parent changes its ".." entry and so needs write permission on
    // the folder itself. A top folder that was already 0555 could not be renamed out of the work
    // folder by an ordinary user, which is why its mode has to wait until after publication.
    chmod(path("source").c_str(), 0555);
    // The destination ends in a slash here, yet the returned path must contain just one before
    // "tree".
    EXPECT_EQ(LocalFileCopy::copy(path("source"), destination + "/", "tree", std::nullopt, never),
              destination + "/tree");
    EXPECT_EQ(fs::status(destination + "/tree").permissions(), fs::perms(0555));
    EXPECT_EQ(fs::status(destination + "/tree/.hidden").permissions(), fs::perms(0500));
    EXPECT_EQ(readFile(destination + "/tree/.hidden/deeper/.dot"), std::string(600'000, 'x'));
    EXPECT_EQ(readFile(destination + "/tree/empty"), "");
    expectDestinationHolds({"copy.txt", "tree"});
}

TEST_P(LocalFileCopyOnFileSystem, AFolderSwappedInRightAfterPublicationKeepsItsMode) {
    writeFile(path("source/file"), "ours");
    chmod(path("source").c_str(), 0555);
    testing::renamedTo = "tree";
    // Runs between publication and the setting of the top folder's mode: the copy is moved aside
    // and an unrelated folder takes its name. A mode set through the name would then reach the
    // wrong folder.
    testing::afterRename = [&] {
        fs::rename(destination + "/tree", destination + "/moved");
        fs::create_directory(destination + "/tree");
        fs::permissions(destination + "/tree", fs::perms(0700));
    };
    LocalFileCopy::copy(path("source"), destination, "tree", std::nullopt, never);
    // Clears the callback in case no rename matched, since it refers to this fixture and the
    // global outlives the test.
    testing::afterRename = nullptr;
    // The mode followed the copied folder to its new name, while the newcomer below kept 0700.
    EXPECT_EQ(fs::status(destination + "/moved").permissions(), fs::perms(0555));
    EXPECT_EQ(readFile(destination + "/moved/file"), "ours");
    EXPECT_EQ(fs::status(destination + "/tree").permissions(), fs::perms(0700));
}

TEST_P(LocalFileCopyOnFileSystem, RefusalsBeforeTheCopyLeaveNothingBehind) {
    writeFile(path("source/file"), "x");
    writeFile(path("taken"), "x");
    writeFile(destination + "/existing", "kept");
    fs::create_directory_symlink(path("source"), path("linked"));
    // Taken before the file is replaced, so it describes the old file and the second row must end
    // in changedSource.
    const FileIdentity seen = FileIdentity::atPath(path("source/file"));
    // Saved the way editors save, by a rename over it: a change no coarse clock can hide.
    writeFile(path("source/file.new"), "edited after review");
    fs::rename(path("source/file.new"), path("source/file"));
    fs::create_directories(path("tree/sub"));
    writeFile(path("tree/sub/a"), "a");

    struct Refusal {
        std::string source, into, name;
        std::optional<FileIdentity> reviewed;
        // Runs just before its row. The last three rows depend on their order, as each removes
        // what the previous one put into the tree.
        std::function<void()> prepare;
        Case expected;
    };
    // Links are refused both as the source and as the destination folder, even though this one
    // leads to a real folder. A folder is also refused as its own destination, and so is a
    // destination inside the source, where the copy would have to contain itself.
    const std::vector<Refusal> refusals = {
        {path("taken"), destination, "existing", std::nullopt, nullptr, Case::destinationExists},
        {path("source/file"), destination, "new", seen, nullptr, Case::changedSource},
        {path("taken"), destination, "a/b", std::nullopt, nullptr, Case::unsafeName},
        {path("taken"), destination, "..", std::nullopt, nullptr, Case::unsafeName},
        {path("linked"), destination, "new", std::nullopt, nullptr, Case::unsafeName},
        {path("taken"), path("linked"), "new", std::nullopt, nullptr, Case::unsafeName},
        {path("source"), path("source"), "new", std::nullopt, nullptr, Case::unsafeName},
        {path("tree"), path("tree/sub"), "new", std::nullopt, nullptr, Case::unsafeName},
        {path("tree"), destination, "new", std::nullopt,
         [&] { fs::create_symlink(path("taken"), path("tree/sub/link")); }, Case::unsafeName},
        {path("tree"), destination, "new", std::nullopt,
         [&] {
             // The link has to go first, or the refusal could come from it and not from the FIFO.
             fs::remove(path("tree/sub/link"));
             ASSERT_EQ(mkfifo(path("tree/sub/fifo").c_str(), 0600), 0);
         },
         Case::unsafeName},
        {path("tree"), destination, "new", std::nullopt,
         [&] {
             fs::remove(path("tree/sub/fifo"));
             // A line break makes a name unsafe even two levels down, not only as the name of the
             // copy.
             writeFile(path("tree/sub/bad\nname"), "");
         },
         Case::unsafeName},
    };
    for (const Refusal& refusal : refusals) {
        if (refusal.prepare)
            refusal.prepare();
        EXPECT_EQ(thrownCase([&] {
                      LocalFileCopy::copy(refusal.source, refusal.into, refusal.name,
                                          refusal.reviewed, never);
                  }),
                  refusal.expected)
            << refusal.source << " into " << refusal.into << " as " << refusal.name;
    }
    // Checked once after all rows: none of them left a partial copy or a work folder.
    expectDestinationHolds({"existing"});
    EXPECT_EQ(readFile(destination + "/existing"), "kept");
}

TEST_P(LocalFileCopyOnFileSystem, ASourceChangedDuringTheCopyIsNotPublished) {
    writeFile(path("source/log"), "first line\n");
    // The append happens after the item appears in the work folder, so only a second look at the
    // source before publication can notice it.
    auto appending = meanwhile(
        destination, [&] { std::ofstream(path("source/log"), std::ios::app) << "appended\n"; });
    EXPECT_EQ(thrownCase([&] {
                  LocalFileCopy::copy(path("source"), destination, "copy", std::nullopt, appending);
              }),
              Case::changedSource);
    expectDestinationHolds({});
    EXPECT_EQ(readFile(path("source/log")), "first line\nappended\n");
}

TEST_P(LocalFileCopyOnFileSystem, ARivalTakingTheNameIsNeverReplaced) {
    writeFile(path("source/file"), "ours");
    // The name is free when the copy starts and taken while it runs, so a check made only at the
    // start would miss the rival.
    auto rival = meanwhile(destination, [&] { writeFile(destination + "/name", "theirs"); });
    EXPECT_EQ(thrownCase([&] {
                  LocalFileCopy::copy(path("source"), destination, "name", std::nullopt, rival);
              }),
              Case::destinationExists);
    expectDestinationHolds({"name"});
    EXPECT_EQ(readFile(destination + "/name"), "theirs");
}

TEST_P(LocalFileCopyOnFileSystem, CancelRequestsBeforeAndAfterPublication) {
    writeFile(path("source/file"), "data");
    // Asks to cancel as soon as the item exists in the work folder, which is before the final name
    // appears.
    auto cancelMidway = [&] {
        return copyInProgress(destination);
    };
    EXPECT_EQ(thrownCase([&] {
                  LocalFileCopy::copy(path("source"), destination, "copy", std::nullopt,
                                      cancelMidway);
              }),
              Case::cancelled);
    expectDestinationHolds({});

    // Stays false until the final name exists, so the copy must poll again after publishing for
    // this to have an effect.
    auto cancelOncePublished = [&] {
        return fs::exists(destination + "/copy");
    };
    // Caught by hand because the message is checked as well as the case: it has to tell the user
    // where the kept copy is.
    try {
        LocalFileCopy::copy(path("source"), destination, "copy", std::nullopt, cancelOncePublished);
        ADD_FAILURE() << "not cancelled";
    } catch (const LocalFileCopyError& error) {
        EXPECT_EQ(error.kind(), LocalFileCopyError::Case::cancelledAfterPublication);
        EXPECT_EQ(error.description(), "Cancelled after the copy was saved at:\n" + destination +
                                           "/copy\n\nThe destination copy has been kept. The "
                                           "original was left in place.");
    }
    expectDestinationHolds({"copy"});
    EXPECT_EQ(readFile(destination + "/copy/file"), "data");
}

// The work folder is made, but no descriptor is left to open it with.
TEST_P(LocalFileCopyOnFileSystem, AWorkFolderThatCannotBeOpenedIsRemoved) {
    writeFile(path("source/file"), "data");
    // The undefined-behaviour sanitizer needs a descriptor to check an object's
    // type the first time it meets it; let it meet this error before none is left.
    try {
        throw TervalaneError::localIO(EMFILE);
    } catch (const TervalaneError&) {
    }
    rlimit original;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // The copy opens the destination (the lowest free descriptor) and then the
    // work folder, which would take the next one.
    int lowest = dup(0), next = dup(0);
    // Both numbers are free again. If 0 to 4 are in use, lowest is 5 and next is 6; a limit of 6
    // allows descriptors up to 5, so the destination opens as 5 and the work folder fails with
    // EMFILE.
    close(lowest);
    close(next);
    rlimit tight = original;
    // Only the soft limit is lowered, so the process may raise it again without privileges.
    tight.rlim_cur = static_cast<rlim_t>(next);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::optional<TervalaneError> failure;
    try {
        LocalFileCopy::copy(path("source/file"), destination, "copy", std::nullopt, never);
    } catch (const TervalaneError& error) {
        failure = error;
    }
    // The limit is restored before the results are checked, because listing the destination needs
    // a descriptor of its own.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_EQ(failure, TervalaneError::localIO(EMFILE));
    expectDestinationHolds({});
}

INSTANTIATE_TEST_SUITE_P(, LocalFileCopyOnFileSystem,
                         ::testing::ValuesIn(testing::fileSystemBases()), testing::baseName);

TEST(LocalFileCopy, TreesTooDeepOrTooLargeAreRefused) {
    testing::ScopedEnvironment environment;
    // Set before the temporary folder is made; a later change could not move it.
    environment.set("TMPDIR", testing::fileSystemBases().back());
    testing::TemporaryFolder folder;
    fs::create_directory(folder.file("out"));

    std::string deepest = folder.file("deep");
    // Builds a chain of exactly maximumDepth folders below the top, which is still accepted. One
    // more level, added further down, is refused.
    for (int level = 0; level < LocalFileCopy::maximumDepth; ++level)
        deepest += "/d";
    fs::create_directories(deepest);
    EXPECT_EQ(
        LocalFileCopy::copy(folder.file("deep"), folder.file("out"), "deep", std::nullopt, never),
        folder.file("out/deep"));
    fs::create_directory(deepest + "/d");
    EXPECT_EQ(thrownCase([&] {
                  LocalFileCopy::copy(folder.file("deep"), folder.file("out"), "deeper",
                                      std::nullopt, never);
              }),
              Case::listingTooLarge);

    // The folder itself and 99,999 files: exactly the most a snapshot holds.
    fs::create_directory(folder.file("wide"));
    // Files are created relative to an open folder, so the full path is not resolved again for
    // each of them.
    const int wide = open(folder.file("wide").c_str(), O_RDONLY | O_DIRECTORY);
    // Counting starts at 1 because the folder itself is the first item. The file named "one more"
    // then takes the tree one past the limit.
    for (std::size_t item = 1; item < LocalFileCopy::maximumItems; ++item)
        close(openat(wide, std::to_string(item).c_str(), O_CREAT | O_WRONLY, 0600));
    close(openat(wide, "one more", O_CREAT | O_WRONLY, 0600));
    close(wide);
    EXPECT_EQ(thrownCase([&] {
                  LocalFileCopy::copy(folder.file("wide"), folder.file("out"), "wide", std::nullopt,
                                      never);
              }),
              Case::listingTooLarge);
    fs::remove(folder.file("wide/one more"));
    // The accepted side of the limit is tested with a snapshot alone, which spares copying that
    // many files.
    EXPECT_EQ(LocalFileCopy::snapshot(folder.file("wide"), never).size(),
              LocalFileCopy::maximumItems);
    // The first copy rightly remains in "out", so only work folders are counted.
    EXPECT_EQ(testing::namesStartingWith(folder.file("out"), workPrefix).size(), 0u);
}

} // namespace
} // namespace tervalane
