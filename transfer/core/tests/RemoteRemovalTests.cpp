/*
 * Tests RemoteRemoval, which first reviews a tree and later deletes what that review found. The
 * removal lists the tree again, checks an item once more shortly before its command, and works
 * from the contents up to the selected item. Tests step in between these stages by changing the
 * disk directly or through a hook on a counted call. A stop before the first deletion surfaces as
 * the plain error, and a later one as a PartialFailure with the number of confirmed deletions.
 */
#include "FileOperationSite.h"
#include "testing/ChildProcess.h"
#include "transfer/core/RemotePermissionPlan.h"
#include "transfer/core/RemoteRemoval.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using namespace file_operation_testing;
namespace fs = std::filesystem;
using Call = testing::RecordingFileCommands::Call;
using Case = TervalaneError::Case;

class Removals : public ::testing::TestWithParam<Protocol> {
protected:
    Removals() : site(GetParam()) {}

    // Passes no recorder, so site.commands holds the calls of the removal alone and hook counts
    // start with its first listing.
    RemoteRemoval review(const std::string& name) {
        return RemoteRemoval::review(site.entry("", name), site.folder(), site.connection(),
                                     *site.token);
    }
    void remove(const RemoteRemoval& removal) {
        removal.remove(site.connection(), *site.token, site.commands);
    }
    std::string call(const std::string& verb, const std::string& relative) {
        return verb + " " + site.folder(relative).display();
    }

    FileOperationSite site;
};

TEST_P(Removals, AFileIsCheckedTwiceAndDeletedOnce) {
    makeFile(site.disk("f"));
    makeFile(site.disk("g"));
    const RemoteRemoval removal = review("f");
    EXPECT_EQ(removal.count, 1);
    EXPECT_TRUE(removal.root.children.empty());
    remove(removal);
    // The first listing repeats the review, and the second checks the file again directly before
    // the delete.
    EXPECT_EQ(site.commands.calls(),
              (std::vector<std::string>{call("list", ""), call("list", ""), call("delete", "f")}));
    EXPECT_FALSE(fs::exists(site.disk("f")));
    EXPECT_TRUE(fs::exists(site.disk("g")));
}

TEST_P(Removals, AnEmptyFolderIsListedEmptyBeforeItGoes) {
    makeFolder(site.disk("e"));
    const RemoteRemoval removal = review("e");
    EXPECT_EQ(removal.count, 1);
    remove(removal);
    // The first two listings repeat the review. The one directly before rmdir is of e itself and
    // shows that it is still empty.
    EXPECT_EQ(site.commands.calls(),
              (std::vector<std::string>{call("list", ""), call("list", "e"), call("list", ""),
                                        call("list", ""), call("list", "e"), call("rmdir", "e")}));
    EXPECT_FALSE(fs::exists(site.disk("e")));
}

TEST_P(Removals, ALinkToAFolderGoesAloneAndItsTargetIsNeverListed) {
    makeFolder(site.disk("outside"));
    makeFile(site.disk("outside/kept"));
    fs::create_symlink("outside", site.disk("l"));
    const RemoteRemoval removal = review("l");
    EXPECT_EQ(removal.count, 1);
    EXPECT_TRUE(removal.root.children.empty());
    remove(removal);
    // The link is removed with the command for files, not with rmdir, although it leads to a
    // folder.
    EXPECT_EQ(site.commands.commands(), std::vector<std::string>{call("delete", "l")});
    for (const std::string& made : site.commands.calls())
        EXPECT_EQ(made.find("outside"), std::string::npos) << made;
    EXPECT_FALSE(fs::is_symlink(site.disk("l")));
    EXPECT_TRUE(fs::exists(site.disk("outside/kept")));
}

TEST_P(Removals, DeleteDepthFirstInIdentityOrder) {
    const struct {
        const char* file; // beside folder c, which holds d
        std::vector<std::string> order;
    } cases[] = {
        // "b" is "Yg==", before "c", "Yw=="; "z" is "eg==", after it.
        {"b", {"a/b", "a/c/d", "a/c", "a"}},
        {"z", {"a/c/d", "a/c", "a/z", "a"}},
    };
    for (const auto& c : cases) {
        makeFolder(site.disk("a"));
        makeFile(site.disk("a/") + c.file);
        makeFolder(site.disk("a/c"));
        makeFile(site.disk("a/c/d"));
        testing::RecordingFileCommands commands;
        // A fresh recorder for each case keeps the commands of the previous tree out of the
        // comparison.
        review("a").remove(site.connection(), *site.token, commands);
        std::vector<std::string> expected;
        for (const std::string& item : c.order)
            expected.push_back(call(item == "a" || item == "a/c" ? "rmdir" : "delete", item));
        EXPECT_EQ(commands.commands(), expected) << c.file;
        EXPECT_FALSE(fs::exists(site.disk("a")));
    }
    // "a_" is "YV8=", before "YVo=" of "aZ": identities, not names.
    makeFolder(site.disk("n"));
    // By plain bytes "aZ" would come first, as Z (0x5A) is below the underscore (0x5F). In the
    // encoded forms the third characters decide, and there 8 (0x38) is below o (0x6F), so "a_" is
    // deleted first.
    makeFile(site.disk("n/aZ"));
    makeFile(site.disk("n/a_"));
    testing::RecordingFileCommands commands;
    review("n").remove(site.connection(), *site.token, commands);
    EXPECT_EQ(commands.commands(),
              (std::vector<std::string>{call("delete", "n/a_"), call("delete", "n/aZ"),
                                        call("rmdir", "n")}));
}

TEST_P(Removals, AFileAddedAfterTheReviewStopsTheRemovalBeforeAnyDeletion) {
    makeFolder(site.disk("t"));
    makeFile(site.disk("t/one"));
    const RemoteRemoval removal = review("t");
    makeFile(site.disk("t/late"));
    // The removal's own review sees the extra file and stops there. Nothing has been deleted at
    // that point, so the error comes without a count.
    EXPECT_EQ(thrown<TervalaneError>([&] { remove(removal); })->kind(), Case::changedSource);
    EXPECT_TRUE(site.commands.commands().empty());
    EXPECT_TRUE(fs::exists(site.disk("t/one")));
}

TEST_P(Removals, AFileAddedDuringTheRemovalSurvivesAPartialFailure) {
    makeFolder(site.disk("t"));
    makeFile(site.disk("t/1"));
    makeFile(site.disk("t/2"));
    const RemoteRemoval removal = review("t");
    // The new file appears once the first deletion is done, too late for the second review. File 2
    // still goes, but the check of t before its rmdir finds "late", so the count ends at 2 and the
    // folder stays.
    site.commands.after(Call::command, 1, [&] { makeFile(site.disk("t/late")); });
    const auto failure = thrown<RemoteRemoval::PartialFailure>([&] { remove(removal); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->completed(), 2);
    EXPECT_EQ(failure->underlying().kind(), Case::changedSource);
    EXPECT_EQ(failure->description(),
              "Confirmed removal of 2 items before stopping. Refresh the folder to check the last "
              "operation. " +
                  TervalaneError(Case::changedSource).description());
    EXPECT_TRUE(fs::exists(site.disk("t/late")));
    EXPECT_FALSE(fs::exists(site.disk("t/1")));
}

TEST_P(Removals, AFailingFirstDeletionIsTheBareError) {
    makeFile(site.disk("f"));
    const RemoteRemoval removal = review("f");
    // The file goes on disk between the last check and the command.
    site.commands.after(Call::list, 2, [&] { fs::remove(site.disk("f")); });
    // The delete command itself fails here because its file is gone. With no confirmed deletion
    // before it, the server error is passed on unwrapped.
    EXPECT_EQ(thrown<TervalaneError>([&] { remove(removal); })->kind(), Case::network);
    EXPECT_EQ(site.commands.commands(), std::vector<std::string>{call("delete", "f")});
}

// A tree of 1,000 items, with a link into the sibling folder beside it;
// the link and the folder "inner" sort before the files "x…".
TEST_P(Removals, ACancelledLargeRemovalDeletesExactlyWhatItCounted) {
    makeFolder(site.disk("tree"));
    makeFolder(site.disk("tree/inner"));
    for (int i = 0; i < 10; ++i)
        makeFile(site.disk("tree/inner/") + std::to_string(i), 0644, std::to_string(i));
    for (int i = 0; i < 987; ++i)
        makeFile(site.disk("tree/x") + std::to_string(i), 0644, std::to_string(i));
    makeFolder(site.disk("sibling"));
    makeFile(site.disk("sibling/keep"), 0600, "kept");
    makeFile(site.disk("beside"), 0644, "beside");
    fs::create_symlink("../sibling", site.disk("tree/into-sibling"));
    const RemoteRemoval removal = review("tree");
    // The count is made up of tree, inner, the ten files in inner, 987 files beside it and the
    // link: 1 + 1 + 10 + 987 + 1. The sibling folder and its file are not part of it.
    ASSERT_EQ(removal.count, 1000);

    const auto before = snapshot(site.server().root());
    // The link, the ten inner files and inner itself make 12 deletions, so the cancel falls after
    // 388 of the "x" files. The 400 therefore cover a link, a folder and plain files.
    site.commands.after(Call::command, 400, [&] { site.token->cancel(); });
    const auto failure = thrown<RemoteRemoval::PartialFailure>([&] { remove(removal); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(),
              "Confirmed removal of 400 items before stopping. Refresh the folder to check the "
              "last operation. The operation was cancelled.");

    auto expected = before;
    // A site folder of "/" already ends in the separator; adding another would make a prefix that
    // no path matches.
    const std::string prefix = site.folder().display() == "/" ? "/" : site.folder().display() + "/";
    ASSERT_EQ(site.commands.commands().size(), 400u);
    // Strikes every deleted path from the earlier snapshot. An erase count of 1 shows that the
    // item existed and was not deleted twice, and what remains must equal the disk, so an
    // unreported deletion would show as well.
    for (const std::string& command : site.commands.commands()) {
        // Cuts at the first space, which follows the verb, so spaces within a path would be kept.
        const std::string path = command.substr(command.find(' ') + 1);
        ASSERT_EQ(path.rfind(prefix, 0), 0u) << path;
        EXPECT_EQ(expected.erase(path.substr(prefix.size())), 1u) << path;
    }
    EXPECT_EQ(snapshot(site.server().root()), expected);
}

// Names that break naive command lines reach exactly their own item.
TEST_P(Removals, NamesThatNeedCareReachTheirOwnItem) {
    // A decoy is what a mangled name would hit: "a b" split at the space gives "a" and "b", and
    // "-dash" without its dash gives "dash". The byte 0xE9 is é in Latin-1, and its decoy is the
    // same letter in UTF-8, which catches a name that was re-encoded on the way.
    const std::string names[] = {"a b", "q\"uote", "back\\slash", "-dash", "\xE9"};
    const std::string decoys[] = {"a", "b", "q", "uote", "back", "slash", "dash", "\xC3\xA9"};
    for (const std::string& decoy : decoys)
        makeFile(site.disk(decoy));
    for (const std::string& name : names) {
        makeFile(site.disk(name));
        // Compares the raw bytes when the entry carries them. A lone 0xE9 is not valid UTF-8, so a
        // decoded name need not match the name used on disk.
        const RemoteEntry entry = [&] {
            for (RemoteEntry& listed :
                 CurlTransport().list(site.folder(), site.connection(), *site.token, false, true))
                if (listed.wireName ? std::string(textView(*listed.wireName)) == name
                                    : listed.name() == name)
                    return listed;
            throw std::runtime_error("not listed");
        }();
        const RemotePermissionPlan plan = RemotePermissionPlan::review(
            {entry}, site.folder(), false, site.connection(), *site.token);
        EXPECT_EQ(plan.apply({0777, 0600}, site.connection(), *site.token), 1) << name;
        EXPECT_EQ(modeOnDisk(site.disk(name)), 0600) << name;
        // The entry was listed before the chmod and still carries the old mode. The removal's
        // review accepts it all the same, whereas a permission review refuses an entry whose mode
        // is out of date.
        RemoteRemoval::review(entry, site.folder(), site.connection(), *site.token)
            .remove(site.connection(), *site.token);
        EXPECT_FALSE(fs::exists(site.disk(name))) << name;
    }
    // Reading the mode covers both operations: a decoy that was deleted or changed to 0600 would
    // not give 0644.
    for (const std::string& decoy : decoys)
        EXPECT_EQ(modeOnDisk(site.disk(decoy)), 0644) << decoy;
}

INSTANTIATE_TEST_SUITE_P(Protocols, Removals, ::testing::ValuesIn(allProtocols), nameOf);

} // namespace
} // namespace tervalane
