/*
 * Checks the small rules behind a download row without a server: reading and writing its state and
 * the collision policies as text, the state after a run ends, the remaining time, whether a review
 * still applies, and how stop requests combine. Most tests walk a table of cases and use job() for
 * a row with usual values, changing only what the case is about. The texts are compared exactly,
 * so a changed wording has to be changed here too.
 */
#include "transfer/DownloadFileCollision.h"
#include "transfer/DownloadFolderCollision.h"
#include "transfer/DownloadJob.h"
#include "transfer/DownloadWorker.h"
#include "transfer/TransferReviewMatches.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace tervalane {
namespace {

using State = DownloadJob::State;
using RecordState = TransferRecord::State;

// The host can be chosen so that a test can give a row a connection that differs from the one it
// had.
Connection someConnection(const std::string& host = "files.example.com") {
    return Connection(TransferProtocol::ftp, host, 21, "someone", "secret", true, std::nullopt,
                      false, FTPFilenameEncoding::automatic);
}

// Each row gets a random id, so two calls give different records even with equal arguments. The
// state is set on the row only; the state in the record is left at its default.
DownloadJob job(State state, std::optional<std::int64_t> size = 1000) {
    DownloadJob row;
    row.record.id = Uuid::random();
    row.record.file = RemoteEntry("Report.pdf", EntryKind::file, size);
    row.record.detail = "Waiting";
    row.state = state;
    return row;
}

// Case and trailing spaces count, and an unknown text gives no state. The failed state is written
// as "Needs Review", so "Failed" is not accepted for it.
TEST(DownloadRowState, ReadsOnlyItsExactTexts) {
    const std::vector<std::pair<std::string, std::optional<State>>> cases{
        {"Queued", State::queued},
        {"Downloading", State::running},
        {"Paused", State::paused},
        {"Cancelled", State::cancelled},
        {"Completed", State::completed},
        {"Needs Review", State::failed},
        {"Running", std::nullopt},
        {"Failed", std::nullopt},
        {"needs review", std::nullopt},
        {"Needs Review ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [written, state] : cases) {
        EXPECT_EQ(downloadJobStateFromText(written), state) << written;
        // A text that was read must also be what the state writes, so a state survives being
        // written and read again.
        if (state) {
            EXPECT_EQ(text(*state), written);
        }
    }
}

// A record saved as queued, running or committing has not reached an end although its run has. The
// row then shows failed, so it doesn't look as if it were still active.
TEST(DownloadRowState, AnEndedRunFollowsTheSavedRecord) {
    const std::vector<std::pair<RecordState, State>> cases{
        {RecordState::paused, State::paused},       {RecordState::cancelled, State::cancelled},
        {RecordState::completed, State::completed}, {RecordState::failed, State::failed},
        {RecordState::queued, State::failed},       {RecordState::running, State::failed},
        {RecordState::committing, State::failed},
    };
    for (const auto& [saved, row] : cases)
        EXPECT_EQ(endedRowState(saved), row) << text(saved);
}

// Two readers are compared for each text: one reports an unknown text as nothing, the other turns
// it into ask. The choice of ask has different texts for files and folders, so "Ask" is unknown as
// a folder policy.
TEST(CollisionPolicies, ReadTheirExactTextsAndAnythingElseAsAsk) {
    const std::vector<std::pair<std::string, std::optional<DownloadFileCollision>>> files{
        {"Ask", DownloadFileCollision::ask},
        {"Skip", DownloadFileCollision::skip},
        {"Keep Both", DownloadFileCollision::keepBoth},
        {"Replace (Keep Backup)", DownloadFileCollision::replace},
        {"Replace", std::nullopt},
        {"keep both", std::nullopt},
    };
    for (const auto& [written, policy] : files) {
        EXPECT_EQ(downloadFileCollisionFromText(written), policy) << written;
        EXPECT_EQ(downloadFileCollisionSetting(written),
                  policy.value_or(DownloadFileCollision::ask));
        if (policy) {
            EXPECT_EQ(text(*policy), written);
        }
    }
    const std::vector<std::pair<std::string, std::optional<DownloadFolderCollision>>> folders{
        {"Stop for Review", DownloadFolderCollision::ask},
        {"Skip", DownloadFolderCollision::skip},
        {"Keep Both", DownloadFolderCollision::keepBoth},
        {"Ask", std::nullopt},
        {"Stop For Review", std::nullopt},
    };
    for (const auto& [written, policy] : folders) {
        EXPECT_EQ(downloadFolderCollisionFromText(written), policy) << written;
        EXPECT_EQ(downloadFolderCollisionSetting(written),
                  policy.value_or(DownloadFolderCollision::ask));
        if (policy) {
            EXPECT_EQ(text(*policy), written);
        }
    }
    // A setting that was never stored reads as ask too, just like an unknown text.
    EXPECT_EQ(downloadFileCollisionSetting(std::nullopt), DownloadFileCollision::ask);
    EXPECT_EQ(downloadFolderCollisionSetting(std::nullopt), DownloadFolderCollision::ask);
}

TEST(DownloadRowTimeRemaining, ReadsTheRateAgainstTheListedSize) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string what;
        State state;
        std::optional<std::int64_t> size;
        std::int64_t received;
        std::int64_t rate;
        std::string text;
    };
    // At 400 bytes a second, 1000 bytes take 2.5 seconds, shown as 3. 90061 seconds are 1 day, 1
    // hour, 1 minute and 1 second, of which the first two units remain. 86700 seconds are 1 day
    // and 5 minutes, so the empty hours are left out and the minutes take the second place. The
    // largest size at one byte a second is held at 3,650 days.
    const std::vector<Case> cases{
        {"not running", State::queued, 1000, 0, 400, "—"},
        {"size unknown", State::running, std::nullopt, 0, 400, "—"},
        {"more received than listed", State::running, 1000, 1001, 400, "—"},
        {"no rate", State::running, 1000, 0, 0, "—"},
        {"nothing left", State::running, 1000, 1000, 400, "Finishing"},
        {"rounded up", State::running, 1000, 0, 400, "3 sec"},
        {"two units at most", State::running, 90061, 0, 1, "1 day, 1 hr"},
        {"zero units hidden", State::running, 86700, 0, 1, "1 day, 5 min"},
        {"ten years at most", State::running, largest, 0, 1, "3,650 days"},
    };
    for (const Case& c : cases) {
        DownloadJob row = job(c.state, c.size);
        row.received = c.received;
        row.bytesPerSecond = c.rate;
        EXPECT_EQ(row.timeRemaining(), c.text) << c.what;
    }
}

// Each change is made to its own copy of the reviewed row, so exactly one difference is judged at
// a time.
TEST(TransferReview, StillAppliesOnlyToTheSameRecordInTheSameState) {
    DownloadJob reviewed = job(State::failed);
    reviewed.record.nameConflict = true;
    reviewed.connection = someConnection();
    // The first entry changes only what moves during a transfer, and the review must still match.
    // Its label is compared again below to pick the expected result, so both texts have to stay
    // the same.
    const std::vector<std::pair<std::string, std::function<void(DownloadJob&)>>> changes{
        {"rate, bytes and connection",
         [](DownloadJob& row) {
             row.bytesPerSecond = 512;
             row.received = 300;
             row.connection = someConnection("other.example.com");
         }},
        {"state",
         [](DownloadJob& row) {
             row.state = State::paused;
         }},
        {"id",
         [](DownloadJob& row) {
             row.record.id = Uuid::random();
         }},
        {"retry countdown in the detail",
         [](DownloadJob& row) {
             // Even a prefix to the detail ends the match, since the text that was reviewed is no
             // longer the one in the record.
             row.record.detail = "Retrying in 5 s. " + row.record.detail;
         }},
        {"stage",
         [](DownloadJob& row) {
             row.record.stage = TransferRecord::Stage{1, 2};
         }},
        {"name conflict",
         [](DownloadJob& row) {
             row.record.nameConflict = false;
         }},
    };
    // A row has to match itself first; otherwise the mismatches below would prove nothing.
    EXPECT_TRUE(transferReviewMatches(reviewed, reviewed));
    for (const auto& [what, change] : changes) {
        DownloadJob current = reviewed;
        change(current);
        EXPECT_EQ(transferReviewMatches(reviewed, current), what == "rate, bytes and connection")
            << what;
    }
}

TEST(DownloadWorkerStop, ARequestedCancelIsNeverTurnedIntoAPause) {
    // The last two cases hold the same two requests in either order. A cancel replaces an earlier
    // pause, and a later pause doesn't replace a cancel.
    const std::vector<std::pair<std::vector<RecordState>, RecordState>> cases{
        {{RecordState::paused}, RecordState::paused},
        {{RecordState::paused, RecordState::cancelled}, RecordState::cancelled},
        {{RecordState::cancelled, RecordState::paused}, RecordState::cancelled},
    };
    for (const auto& [requests, end] : cases) {
        // Each case needs a new worker, because its requests add up and its token stays cancelled.
        DownloadWorker worker{CancellationToken::make(), someConnection(), std::nullopt, nullptr};
        for (const RecordState request : requests)
            worker.requestEnd(request);
        EXPECT_EQ(worker.requestedEnd, end);
        // Pausing cancels the token just as cancelling does. What tells the two apart afterwards
        // is requestedEnd.
        EXPECT_TRUE(worker.token->isCancelled());
    }
}

} // namespace
} // namespace tervalane
