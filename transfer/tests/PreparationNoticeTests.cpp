/*
 * Checks the notice shown while a download is being prepared: how it is first worded, and how
 * finishDownloadPreparation() rewrites or removes it at the end. The notice and its
 * TransferPreparation are tied together only by noticeID. The outcome is picked from the
 * preparation's flags, its token, its admitted count and an optional failure text, in a fixed
 * order of precedence.
 */
#include "transfer/FinishDownloadPreparation.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

// Begins with a space because it is appended directly to the sentence that gives the interruption.
const std::string needsChecking =
    " Check the queue for files already added, then select any missing items and download them "
    "again.";
const std::string stopped =
    "Preparation stopped. Already queued files retain their own transfer records.";
const std::string empty = "No file bytes were required. Empty folders were created or existing "
                          "folders were skipped according to your settings.";

// Builds the notice under the preparation's own id, which is how finishDownloadPreparation() finds
// it in the list.
DownloadPreparationNotice noticeOf(const TransferPreparation& preparation) {
    return DownloadPreparationNotice::preparing(
        preparation.noticeID, {RemoteEntry("photos", EntryKind::directory)}, "files.example.com",
        Date::fromSecondsSinceReferenceDate(800'000'000));
}

TEST(PreparationNotice, IsNamedAfterOneEntryOrCountsSeveral) {
    const Date now = Date::fromSecondsSinceReferenceDate(800'000'000);
    const auto one = DownloadPreparationNotice::preparing(
        Uuid::random(), {RemoteEntry("Report.pdf", EntryKind::file)}, "files.example.com", now);
    EXPECT_EQ(one.name, "Report.pdf");
    EXPECT_EQ(one.site, "files.example.com");
    EXPECT_EQ(one.state, "Preparing");
    EXPECT_EQ(one.detail, "Discovering server files and preparing their local destination.");
    // Files and directories count alike, so two files and one directory make 3.
    const auto three = DownloadPreparationNotice::preparing(Uuid::random(),
                                                            {RemoteEntry("a", EntryKind::file),
                                                             RemoteEntry("b", EntryKind::directory),
                                                             RemoteEntry("c", EntryKind::file)},
                                                            "files.example.com", now);
    EXPECT_EQ(three.name, "3 selected items");
}

TEST(PreparationNotice, SettlesByTheFirstRuleThatApplies) {
    struct Case {
        std::string what;
        bool byUser;
        std::optional<std::string> interruption;
        bool tokenCancelled;
        std::optional<std::string> failure;
        int admitted;
        // None: the notice is gone.
        std::optional<std::pair<std::string, std::string>> settled;
    };
    const std::string asleep = "The computer went to sleep.";
    const std::string refused = "The operation was cancelled.";
    // The rows fix the precedence: a stop by the user, then an interruption, then a cancelled
    // token, then a failure, then the admitted count. In the first row the token is cancelled, a
    // failure is given and 2 files are admitted, yet the interruption decides. In the second the
    // user's stop beats that same interruption. The admitted count matters only when nothing went
    // wrong: 1 removes the notice, 0 turns it into "Completed".
    const std::vector<Case> cases{
        {"interrupted", false, asleep, true, refused, 2,
         std::pair{"Needs Review", asleep + needsChecking}},
        {"interrupted after the user stopped it", true, asleep, true, std::nullopt, 0,
         std::pair{"Cancelled", stopped}},
        {"stopped by the user after admitting files", true, std::nullopt, true, std::nullopt, 2,
         std::pair{"Cancelled", stopped}},
        {"failed after its token was cancelled", false, std::nullopt, true, "A failure.", 0,
         std::pair{"Cancelled", stopped}},
        {"failed", false, std::nullopt, false, "A failure.", 3,
         std::pair{"Needs Review", "A failure."}},
        {"admitted files", false, std::nullopt, false, std::nullopt, 1, std::nullopt},
        {"admitted nothing", false, std::nullopt, false, std::nullopt, 0,
         std::pair{"Completed", empty}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransferPreparation preparation{CancellationToken::make(), std::nullopt};
        preparation.cancelledByUser = c.byUser;
        preparation.interruption = c.interruption;
        preparation.admittedCount = c.admitted;
        if (c.tokenCancelled)
            preparation.token->cancel();
        // A second preparation whose notice stands first in the list. It has to come back
        // unchanged and in its place in each case.
        TransferPreparation other{CancellationToken::make(), std::nullopt};
        const DownloadPreparationNotice bystander = noticeOf(other);

        const auto notices =
            finishDownloadPreparation({bystander, noticeOf(preparation)}, preparation, c.failure);

        // Has to stop the test on a mismatch, because the lines below index into the list. A
        // settled notice leaves two entries, a removed one leaves only the bystander.
        ASSERT_EQ(notices.size(), c.settled ? 2u : 1u);
        EXPECT_EQ(notices[0].id, bystander.id);
        EXPECT_EQ(notices[0].state, "Preparing");
        if (c.settled) {
            EXPECT_EQ(notices[1].id, preparation.noticeID);
            EXPECT_EQ(notices[1].state, c.settled->first);
            EXPECT_EQ(notices[1].detail, c.settled->second);
        }
    }
}

TEST(PreparationNotice, WithoutItsNoticeNothingChanges) {
    TransferPreparation preparation{CancellationToken::make(), std::nullopt};
    TransferPreparation other{CancellationToken::make(), std::nullopt};
    // The list holds only another preparation's notice. The failure must neither be written to
    // that one nor add a new entry.
    const auto notices = finishDownloadPreparation({noticeOf(other)}, preparation, "A failure.");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].state, "Preparing");
}

} // namespace
} // namespace tervalane
