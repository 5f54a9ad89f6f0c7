/*
 * Checks how the workspace's transfer lists and flags are summed up for the toolbar button: the
 * overall fraction, the icon, the summary and the tool tip. Each test walks a table of cases over
 * one workspace, which the fixture fills before the value is computed and compared. As the
 * workspace lives on from case to case, a case has to set everything that its result depends on.
 */
#include "ui/transfers/TransferButtonValues.h"
#include "ui/transfers/tests/TransferWorkspaceTesting.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {
namespace {

using testing::download;
using testing::finderDownload;
using testing::notice;
using testing::uploadRow;
using Job = DownloadJob::State;
using Finder = FinderDownload::State;
using Icon = TransferButtonValues::Icon;

class TransferButton : public testing::TransferWorkspaceTest {
protected:
    // Replaces all three lists, with empty ones for those left out, so no rows of the previous
    // case remain to affect the next.
    void lists(std::vector<DownloadJob> jobs, std::vector<FinderDownload> dragged = {},
               std::vector<UploadBatch> uploads = {}) {
        root->setJobs(std::move(jobs));
        root->setFinderDownloads(std::move(dragged));
        root->setUploads(std::move(uploads));
    }
};

TEST_F(TransferButton, FractionOfTheRunningTransfers) {
    // The bytes of running transfers are taken together: 50 + 150 of 100 + 300 gives 0.5, with the
    // queued and completed downloads left out. One running transfer without a usable total makes
    // the whole fraction unknown, even beside a download of known size. A paused download at 50 of
    // 100 counts as nothing running and gives no fraction, not 0.5.
    const struct Case {
        const char* what;
        std::vector<DownloadJob> jobs;
        std::vector<FinderDownload> dragged;
        std::vector<UploadBatch> uploads;
        std::optional<double> fraction;
    } cases[] = {
        {"two downloads, half received",
         {download(Job::running, 100, 50), download(Job::running, 300, 150),
          download(Job::queued, 1000), download(Job::completed, 1000, 1000)},
         {},
         {},
         0.5},
        {"a file-manager download of unknown size",
         {download(Job::running, 100, 50)},
         {finderDownload(Finder::running, std::nullopt, 10)},
         {},
         std::nullopt},
        {"an upload whose total is 0",
         {download(Job::running, 100, 50)},
         {},
         {uploadRow("Uploading", UploadProgress(0, 0, 0))},
         std::nullopt},
        {"received past the size counts as complete",
         {download(Job::running, 100, 150)},
         {},
         {},
         1.0},
        {"download, file-manager download and upload",
         {download(Job::running, 100, 100)},
         {finderDownload(Finder::running, 100, 0)},
         {uploadRow("Uploading", testing::progress(200, 100, 1)), uploadRow("Queued")},
         0.5},
        {"nothing runs", {download(Job::paused, 100, 50)}, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lists(c.jobs, c.dragged, c.uploads);
        EXPECT_EQ(transferFraction(*root), c.fraction);
    }
}

TEST_F(TransferButton, IconSummaryAndToolTip) {
    DownloadJob failed = download(Job::failed, 10);
    // The cases pin the order of precedence for the icon as well as the texts. A failed download
    // in a paused queue shows the review icon, yet its summary still names the pause first. The
    // percentage appears only when the fraction is known: 200 of 400 bytes reads as 50%, while an
    // unknown size leaves just the count.
    const struct Case {
        const char* what;
        std::vector<DownloadJob> jobs;
        bool queuePaused;
        bool preparing;
        Icon icon;
        std::string summary;
    } cases[] = {
        {"half done",
         {download(Job::running, 100, 50), download(Job::running, 300, 150)},
         false,
         false,
         Icon::progress,
         "2 active. Active transfers: 50% complete."},
        {"size unknown: spinner",
         {download(Job::running, std::nullopt, 50)},
         false,
         false,
         Icon::progress,
         "1 active"},
        {"only a preparation", {}, false, true, Icon::progress, "Preparing transfers…"},
        {"review wins over pause",
         {failed},
         true,
         false,
         Icon::review,
         "Queue paused · 1 to review"},
        {"paused queue",
         {download(Job::queued, 10)},
         true,
         false,
         Icon::paused,
         "Queue paused · 1 queued"},
        {"nothing at all", {}, false, false, Icon::idle, "No transfers in progress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lists(c.jobs);
        // Both flags are written in each case, false included, because a true value would
        // otherwise carry over.
        root->setQueuePaused(c.queuePaused);
        root->setPreparingTransfers(c.preparing);
        const TransferButtonValues values = transferButtonValues(*root);
        EXPECT_EQ(values.icon, c.icon);
        EXPECT_EQ(values.accessibilitySummary.toStdString(), c.summary);
        EXPECT_EQ(values.toolTip.toStdString(), "Show transfers — " + c.summary);
    }
}

} // namespace
} // namespace tervalane
