/*
 * Tests how a permission plan is reviewed and applied, and how its tree walk differs from the one
 * RemoteRemoval uses. A review fixes the targets and their modes; apply lists the tree again, then
 * changes and verifies one target after another. Tests therefore make their change between the two
 * steps, or hook it to a counted call on the recorder. The first fixtures read results back from a
 * server's disk, while the scripted server supplies odd replies, very large folders and deep
 * chains.
 */
#include "FileOperationSite.h"
#include "testing/ScriptedFtpServer.h"
#include "transfer/core/RemotePermissionPlan.h"
#include "transfer/core/RemoteRemoval.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tervalane {
namespace {

using namespace file_operation_testing;
namespace fs = std::filesystem;
using Call = testing::RecordingFileCommands::Call;
using Case = TervalaneError::Case;
using Plan = RemotePermissionPlan;

std::string display(const RemotePath& path) {
    return path.display();
}

// a/ holding b, c/ (holding d) and l, a link to a file outside a/.
class PermissionPlans : public ::testing::TestWithParam<Protocol> {
protected:
    explicit PermissionPlans(const testing::ProftpdServer::Options& options = {})
        : site(GetParam(), options) {
        // Clearing 022 affects three of the four items: a goes from 0775 to 0755, c from 0777 to
        // 0755 and d from 0664 to 0644, while b already fits. The tree is made directly on disk,
        // so a server that refuses chmod does not disturb the setup.
        makeFolder(site.disk("a"), 0775);
        makeFile(site.disk("a/b"), 0644);
        makeFolder(site.disk("a/c"), 0777);
        makeFile(site.disk("a/c/d"), 0664);
        makeFile(site.disk("outside"), 0666);
        // The target is relative to a/, so the link leads to the file beside a/. That file is
        // 0666, so following the link by mistake would show up as a changed mode.
        fs::create_symlink("../outside", site.disk("a/l"));
    }

    // The review's listings are recorded in site.commands. Tests that check the calls of apply
    // hand it a recorder of their own, so the two do not mix.
    Plan review(bool recursive = true) {
        return Plan::review({site.entry("", "a")}, site.folder(), recursive, site.connection(),
                            *site.token, site.commands);
    }

    std::string list(const std::string& relative) {
        return "list " + display(site.folder(relative));
    }
    std::string chmod(const std::string& mode, const std::string& relative) {
        return "chmod " + mode + " " + display(site.folder(relative));
    }

    FileOperationSite site;
};

TEST_P(PermissionPlans, ARecursiveReviewPlansContentsFirstAndLeavesLinksOut) {
    const Plan plan = review();

    std::vector<std::pair<std::string, std::string>> targets;
    for (const Plan::Target& target : plan.targets)
        targets.emplace_back(display(target.parent), target.item.name());
    // A folder comes after what it holds: d before c, and b and c before a. A folder's own mode is
    // thus changed when its contents are already done.
    const std::vector<std::pair<std::string, std::string>> expected{
        {display(site.folder("a")), "b"},
        {display(site.folder("a/c")), "d"},
        {display(site.folder("a")), "c"},
        {display(site.folder()), "a"}};
    EXPECT_EQ(targets, expected);
    EXPECT_EQ(plan.skippedLinks, 1);
    EXPECT_EQ(plan.targets[1].mode, 0664);
    EXPECT_EQ(site.commands.calls(), (std::vector<std::string>{list(""), list("a"), list("a/c")}));
}

TEST_P(PermissionPlans, ApplyChangesExactlyTheTargetsThatNeedIt) {
    const Plan plan = review();
    testing::RecordingFileCommands applied;
    // The edit's first number holds the bits to clear and the second the bits to set: 0664 without
    // 022 is 0644. The result counts changed items, so b, whose mode would stay 0644, is left out.
    EXPECT_EQ(plan.apply({022, 0}, site.connection(), *site.token, applied), 3);

    EXPECT_EQ(modeOnDisk(site.disk("a")), 0755);
    EXPECT_EQ(modeOnDisk(site.disk("a/b")), 0644);
    EXPECT_EQ(modeOnDisk(site.disk("a/c")), 0755);
    EXPECT_EQ(modeOnDisk(site.disk("a/c/d")), 0644);
    EXPECT_EQ(modeOnDisk(site.disk("outside")), 0666) << "the link's target stays";
    // After the re-review, every change re-reads the planned folders around
    // the item innermost first, the item, and the item once more.
    EXPECT_EQ(applied.calls(), (std::vector<std::string>{
                                   list(""), list("a"), list("a/c"), // review
                                   list("a"), list(""), list("a/c"), chmod("644", "a/c/d"),
                                   list("a/c"),                                         // d
                                   list(""), list("a"), chmod("755", "a/c"), list("a"), // c
                                   list(""), chmod("755", "a"), list(""),               // a
                               }));
}

TEST_P(PermissionPlans, ApplyRefusesAModeChangedSinceTheReview) {
    const Plan plan = review();
    ::chmod(site.disk("a/b").c_str(), 0600);
    testing::RecordingFileCommands applied;
    const auto error = thrown<TervalaneError>([&] {
        plan.apply({022, 0}, site.connection(), *site.token, applied);
    });
    ASSERT_TRUE(error);
    // The edit would not touch b either way, since neither 0644 nor 0600 has the bits in 022. Its
    // new mode still fails the whole apply, because the second review must match the first.
    // Nothing has been started yet, so the error is a plain TervalaneError and not a
    // Plan::Failure.
    EXPECT_EQ(error->kind(), Case::changedSource);
    EXPECT_TRUE(applied.commands().empty());
    EXPECT_EQ(modeOnDisk(site.disk("a/c/d")), 0664);
}

TEST_P(PermissionPlans, ACancelAfterTheFirstVerifiedChangeStopsAtTheNextTarget) {
    const Plan plan = review();
    testing::RecordingFileCommands applied;
    // The review's three listings, then d's three re-reads and its check.
    applied.after(Call::list, 7, [&] { site.token->cancel(); });
    const auto failure = thrown<Plan::Failure>([&] {
        plan.apply({022, 0}, site.connection(), *site.token, applied);
    });
    ASSERT_TRUE(failure);
    // The seventh listing is the one that confirms d, so d counts as done. The cancel is noticed
    // at c, the next target that needs a change, before its chmod is sent.
    EXPECT_EQ(failure->detail(),
              "Verified changes on 1 items. Stopped at c. The operation was cancelled.");
    EXPECT_EQ(applied.commands(), std::vector<std::string>{chmod("644", "a/c/d")});
    EXPECT_EQ(modeOnDisk(site.disk("a/c")), 0777);
}

TEST_P(PermissionPlans, ReviewsAndEditsThatAreRefusedBeforeAnyChange) {
    const RemoteEntry a = site.entry("", "a");
    const RemoteEntry link = site.entry("a", "l");
    // Stands for a selection that has gone stale: the entry says 0700 while the folder on disk is
    // 0775.
    RemoteEntry otherMode = a;
    otherMode.mode = 0700;
    const auto reviewCase = [&](std::vector<RemoteEntry> selection, const RemotePath& parent) {
        return thrown<TervalaneError>([&] {
                   Plan::review(selection, parent, true, site.connection(), *site.token,
                                site.commands);
               })
            ->kind();
    };
    // An empty selection, the same item twice and a stale mode are all reported as changedSource.
    EXPECT_EQ(reviewCase({}, site.folder()), Case::changedSource);
    EXPECT_EQ(reviewCase({a, a}, site.folder()), Case::changedSource);
    EXPECT_EQ(reviewCase({otherMode}, site.folder()), Case::changedSource);
    // A link met during the walk is skipped and counted, but a link that was selected itself is a
    // failure that names it.
    const auto linkFailure = thrown<Plan::Failure>([&] {
        Plan::review({link}, site.folder("a"), false, site.connection(), *site.token,
                     site.commands);
    });
    ASSERT_TRUE(linkFailure);
    EXPECT_EQ(linkFailure->detail(), "The server did not report editable permissions for l.");

    const Plan flat = review(false);
    ASSERT_EQ(flat.targets.size(), 1u);
    EXPECT_EQ(flat.targets[0].item.name(), "a");
    // Without recursion a/ is not listed, so the link inside it is not counted either.
    EXPECT_EQ(flat.skippedLinks, 0);

    // The first edit neither clears nor sets a bit, and the second sets the set-user-ID bit, which
    // lies outside 0777. Both are refused before a single listing is made.
    for (const RemoteMode::Edit edit : {RemoteMode::Edit{0, 0}, RemoteMode::Edit{0777, 04000}}) {
        testing::RecordingFileCommands applied;
        EXPECT_EQ(thrown<TervalaneError>([&] {
                      flat.apply(edit, site.connection(), *site.token, applied);
                  })->kind(),
                  Case::invalidStage);
        EXPECT_TRUE(applied.calls().empty());
    }
    testing::RecordingFileCommands unchanged;
    // Clearing 0777 and then setting 0775 gives the mode that a already has. Apply still lists the
    // parent once to compare it with the review, and sends no chmod.
    EXPECT_EQ(flat.apply({0777, 0775}, site.connection(), *site.token, unchanged), 0);
    EXPECT_EQ(unchanged.calls(), std::vector<std::string>{list("")});
}

INSTANTIATE_TEST_SUITE_P(Protocols, PermissionPlans, ::testing::ValuesIn(allProtocols), nameOf);

class RefusedPermissionChanges : public PermissionPlans {
protected:
    RefusedPermissionChanges() : PermissionPlans({.refuseChmod = true}) {}
};

TEST_P(RefusedPermissionChanges, StopBeforeTheFirstVerifiedChangeWithTheServersRefusal) {
    const Plan plan = review();
    const auto before = snapshot(site.server().root());
    const auto failure = thrown<Plan::Failure>([&] {
        plan.apply({022, 0}, site.connection(), *site.token, site.commands);
    });
    ASSERT_TRUE(failure);
    // The failure names d although b comes first in the plan, because b needs no change and is
    // passed over.
    const std::string prefix = "Verified changes on 0 items. Stopped at d. ";
    EXPECT_EQ(failure->detail().substr(0, prefix.size()), prefix);
    // Sends the same chmod directly to learn how the server words its refusal, so the expected
    // text need not be fixed for each protocol. It bypasses site.commands and does not appear
    // among the recorded commands.
    const auto refusal = thrown<TervalaneError>([&] {
        CurlTransport().perform(CurlTransport::FileAction::permissions(site.folder("a/c/d"), 0644),
                                site.connection(), *site.token);
    });
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind(), Case::network);
    EXPECT_EQ(failure->detail(), prefix + refusal->description());
    EXPECT_EQ(site.commands.commands(), std::vector<std::string>{chmod("644", "a/c/d")});
    EXPECT_EQ(snapshot(site.server().root()), before);
}

// The refusal is an option of ProftpdServer, so this suite runs with proftpdProtocols rather than
// with the full list used above.
INSTANTIATE_TEST_SUITE_P(Protocols, RefusedPermissionChanges, ::testing::ValuesIn(proftpdProtocols),
                         nameOf);

// Answers a real server would not give on demand.
class ScriptedPermissions : public ::testing::Test {
protected:
    explicit ScriptedPermissions(const testing::ScriptedFtpServer::Options& options = {})
        : server(options), connection(TransferProtocol::ftp, server.host, server.port(),
                                      server.account().user, server.account().password, true,
                                      std::nullopt, false, FTPFilenameEncoding::automatic) {}

    // Looks through the root folder alone, so tests can select top-level items with it. A name
    // that is not listed throws, which ends the test with that name in the message.
    RemoteEntry entry(const std::string& name) {
        for (RemoteEntry& entry :
             CurlTransport().list(RemotePath(), connection, *token, false, true))
            if (entry.name() == name)
                return entry;
        throw std::runtime_error("not listed: " + name);
    }

    // Declared before connection, whose initializer reads the host, port and account from the
    // running server.
    testing::ScriptedFtpServer server;
    Connection connection;
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

class SilentlyIgnoredChmod : public ScriptedPermissions {
protected:
    // SITE, which carries CHMOD in FTP, is answered with a success code while the file's mode
    // stays as it was.
    SilentlyIgnoredChmod() : ScriptedPermissions({.replies = {{"SITE", "200 CHMOD done."}}}) {}
};

TEST_F(SilentlyIgnoredChmod, IsNotCountedAsAChange) {
    makeFile(server.rootFile("f"), 0644);
    const Plan plan = Plan::review({entry("f")}, RemotePath(), false, connection, *token);
    // The reply claims success, but the listing after it still shows 0644 instead of 0600. The
    // count is based on that listing and not on the reply, so it stays at 0.
    const auto failure = thrown<Plan::Failure>([&] {
        plan.apply({0777, 0600}, connection, *token);
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->detail(), "Verified changes on 0 items. Stopped at f. The server did not "
                                 "confirm the requested mode.");
}

class OneFolderTwice : public ScriptedPermissions {
protected:
    // The "unique" fact in a machine-readable FTP listing identifies the object behind a name. Two
    // names with one value look like the same folder reached twice, as a loop would.
    OneFolderTwice() : ScriptedPermissions({.uniqueFacts = {{"x", "same"}, {"y", "same"}}}) {
        makeFolder(server.rootFile("p"));
        makeFolder(server.rootFile("p/x"));
        makeFolder(server.rootFile("p/y"));
    }
};

// The permission walk calls it a change, the removal an unsafe listing.
TEST_F(OneFolderTwice, FailsTheReviewOfEitherWalk) {
    EXPECT_EQ(thrown<TervalaneError>([&] {
                  Plan::review({entry("p")}, RemotePath(), true, connection, *token);
              })->kind(),
              Case::changedSource);
    EXPECT_EQ(thrown<TervalaneError>([&] {
                  RemoteRemoval::review(entry("p"), RemotePath(), connection, *token);
              })->kind(),
              Case::unsafeName);
}

// One listing stays within the transfer engine's own limit; the walk counts
// across listings: many/ (1), 99,998 files, sub/ (1) and what sub/ holds.
TEST_F(ScriptedPermissions, WalksStopAtTheirEntryLimit) {
    makeFolder(server.rootFile("many"));
    for (int i = 0; i < 99998; ++i)
        makeFile(server.rootFile("many/" + std::to_string(i)));
    makeFolder(server.rootFile("many/sub"));
    // Exactly 100,000 entries are accepted by both walks, so the limit itself is still allowed.
    EXPECT_EQ(Plan::review({entry("many")}, RemotePath(), true, connection, *token).targets.size(),
              100000u);
    EXPECT_EQ(RemoteRemoval::review(entry("many"), RemotePath(), connection, *token).count, 100000);
    // This is entry 100,001, and it sits in a listing of just one item. A limit applied to single
    // listings would miss it; the running total does not.
    makeFile(server.rootFile("many/sub/one-more"));
    EXPECT_EQ(thrown<TervalaneError>([&] {
                  Plan::review({entry("many")}, RemotePath(), true, connection, *token);
              })->kind(),
              Case::listingTooLarge);
    EXPECT_EQ(thrown<TervalaneError>([&] {
                  RemoteRemoval::review(entry("many"), RemotePath(), connection, *token);
              })->kind(),
              Case::listingTooLarge);
}

// A chain of folders "deep/d/d/…" whose last folder is at the given depth
// below "deep", optionally holding a file.
std::string makeChain(const std::string& root, int depth, bool withFile) {
    std::string path = root + "/deep";
    makeFolder(path);
    // The path grows inside the call, so a parent exists before its child is made. A depth of 2
    // gives "deep/d/d", and a depth of 0 leaves "deep" alone.
    for (int i = 0; i < depth; ++i)
        makeFolder(path += "/d");
    if (withFile)
        makeFile(path + "/f");
    return path;
}

TEST_F(ScriptedPermissions, WalksTestDepthsInTheirOwnWay) {
    const struct {
        bool removal;
        int depth;
        bool withFile;
        bool accepted;
    } cases[] = {
        // The permission walk refuses to list a level below 128, even an empty one.
        {false, 127, false, true},
        {false, 128, false, false},
        // The removal counts items: an empty folder at 128 is fine, its file is not.
        {true, 128, false, true},
        {true, 128, true, false},
    };
    for (const auto& c : cases) {
        // The cases share one server, and a deeper chain or a file left from the case before would
        // change the depth being tested.
        fs::remove_all(server.rootFile("deep"));
        makeChain(server.root(), c.depth, c.withFile);
        const auto walk = [&] {
            if (c.removal)
                RemoteRemoval::review(entry("deep"), RemotePath(), connection, *token);
            else
                Plan::review({entry("deep")}, RemotePath(), true, connection, *token);
        };
        if (c.accepted)
            EXPECT_NO_THROW(walk()) << c.removal << " " << c.depth;
        else
            EXPECT_EQ(thrown<TervalaneError>(walk)->kind(), Case::listingTooLarge)
                << c.removal << " " << c.depth;
    }
}

} // namespace
} // namespace tervalane
