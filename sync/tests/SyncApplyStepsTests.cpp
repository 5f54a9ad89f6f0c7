/*
 * Checks the steps that apply a reviewed sync, against a real local folder and an OpenSSH server.
 * The fixture fills both sides and captures a review; each test then takes entries from it, finds
 * their parent folders with parentsOf and passes both to prepareDownload or proveUpload. One test
 * changes things after the review and expects a refusal, the other follows downloads that succeed.
 */
#include "CaptureTesting.h"
#include "sync/SyncApplySteps.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using namespace capture_testing;
using Case = TervalaneError::Case;

// A review of a real folder and OpenSSH: pair.txt on both sides with two
// sizes, down/d.txt there only, up/ here only, kept.txt equal.
class SyncApplySteps : public ::testing::Test {
protected:
    // The review is captured last, so it describes exactly these files. Both sides share
    // fixtureTime, so kept.txt matches in size and date, while pair.txt differs by its 4 and 6
    // bytes.
    SyncApplySteps() {
        const std::string there = site.server().rootFile("");
        makeFile(here.file("pair.txt"), 4);
        makeFile(there + "/pair.txt", 6);
        makeFolder(there + "/down");
        makeFile(there + "/down/d.txt", 1);
        makeFolder(here.file("up"));
        makeFile(here.file("kept.txt"), 2);
        makeFile(there + "/kept.txt", 2);
        review =
            SyncReview::capture(here.path(), site.parent(), site.connection(), false, true, *token);
    }
    // Returns a copy, so a test can alter an entry without touching the review.
    SyncReview::Entry entry(const std::string& path) const {
        for (const SyncReview::Entry& each : review.entries)
            if (each.node.name() == path)
                return each;
        throw std::runtime_error("no entry " + path);
    }
    // Looks the parents up anew on each call, so the result reflects the local folders as they are
    // now, not as they were reviewed.
    syncApply::Parents parents(const SyncReview::Entry& of) const {
        return syncApply::parentsOf(review, review.local, of);
    }

    testing::TemporaryFolder here;
    const testing::ServerConnection site{testing::Server::openSsh};
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
    SyncReview review;
};

// The steps share one fixture and run in order, so a later one sees the files an earlier one
// changed. The review itself stays as captured, which is what makes those changes count as stale.
TEST_F(SyncApplySteps, EachStepRefusesWhatIsNoLongerTheReviewedItem) {
    const std::string there = site.server().rootFile("");
    struct Step {
        const char* what;
        std::function<void()> run;
        Case expected;
    };
    // The touched pair.txt is rewritten with the same 4 bytes and the same modification time, so
    // size and date alone could not reveal the change; the recorded file identity has to. In the
    // last step looking up the parents must already fail, before any transfer is prepared.
    const std::vector<Step> steps{
        {"a version pair without the local identity",
         [&] {
             SyncReview::Entry pair = entry("pair.txt");
             pair.localIdentity.reset();
             syncApply::prepareDownload(pair, review.local, parents(pair), site.connection(),
                                        *token);
         },
         Case::changedSource},
        {"a server file changed since the review",
         [&] {
             const SyncReview::Entry file = entry("down/d.txt");
             makeFile(there + "/down/d.txt", 3);
             syncApply::prepareDownload(file, review.local, parents(file), site.connection(),
                                        *token);
         },
         Case::changedSource},
        {"a local file touched since the review",
         [&] {
             const SyncReview::Entry file = entry("pair.txt");
             makeFile(here.file("pair.txt"), 4);
             syncApply::proveUpload(file, review.local, parents(file), site.connection(), *token);
         },
         Case::changedSource},
        {"a server name taken by the folder to create",
         [&] {
             const SyncReview::Entry folder = entry("up");
             makeFile(there + "/up", 1);
             syncApply::proveUpload(folder, review.local, parents(folder), site.connection(),
                                    *token);
         },
         Case::destinationExists},
        {"a local parent swapped for a link",
         [&] {
             const SyncReview::Entry file = entry("down/d.txt");
             makeFolder(here.file("elsewhere"));
             fs::create_directory_symlink(here.file("elsewhere"), here.file("down"));
             parents(file);
         },
         Case::unsafeName},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(failureOf(step.run).kind(), step.expected);
    }
    // Nothing was created on either side by a refused step.
    EXPECT_FALSE(fs::exists(here.file("elsewhere/d.txt")));
    // The file that took the name is still a file, not replaced by the folder that was to be
    // created.
    EXPECT_TRUE(fs::is_regular_file(there + "/up"));
}

// The folder has to come first: the record for down/d.txt refers to the local folder made for
// "down". Creating that folder is the whole work, so it yields no record.
TEST_F(SyncApplySteps, AServerFolderBecomesAPrivateLocalFolderAndAFileARecordIntoIt) {
    const SyncReview::Entry folder = entry("down");
    EXPECT_EQ(syncApply::prepareDownload(folder, review.local, parents(folder), site.connection(),
                                         *token),
              std::nullopt);
    struct stat status;
    // lstat looks at the name itself, so a link to some other folder would not pass for the new
    // one.
    ASSERT_EQ(::lstat(here.file("down").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);

    const SyncReview::Entry file = entry("down/d.txt");
    const std::optional<TransferRecord> record =
        syncApply::prepareDownload(file, review.local, parents(file), site.connection(), *token);
    ASSERT_TRUE(record);
    // The inode ties the record to the very folder just created, not merely to its path.
    EXPECT_EQ(record->destination.inode, status.st_ino);
    EXPECT_EQ(record->file, *file.remote);
    EXPECT_FALSE(record->replacement);

    // This file exists on both sides, so its record must also name the local file to be replaced,
    // by the identity seen in the review.
    const SyncReview::Entry pair = entry("pair.txt");
    const std::optional<TransferRecord> replacing =
        syncApply::prepareDownload(pair, review.local, parents(pair), site.connection(), *token);
    ASSERT_TRUE(replacing && replacing->replacement);
    EXPECT_EQ(replacing->replacement->inode, pair.localIdentity->inode);
}

} // namespace
} // namespace tervalane
