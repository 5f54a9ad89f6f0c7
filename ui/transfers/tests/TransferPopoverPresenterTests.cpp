/*
 * Drives the popover's presenter over a workspace with hand-driven time and checks what it lists,
 * in which order, under which filter and how often it rebuilds. Tests change the workspace, let
 * time pass where the presenter holds updates back, and then read the list model, the filter or
 * the empty state. Rebuilds are limited to one per 250 ms, so a change made soon after another is
 * visible only once that period has elapsed. Opening the popover lists the current rows at once
 * and chooses the filter anew.
 */
#include "ui/transfers/TransferPopoverPresenter.h"
#include "ui/transfers/tests/TransferWorkspaceTesting.h"

#include <QSignalSpy>
#include <chrono>
#include <gtest/gtest.h>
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
using Priority = TransferQueuePriority;

// Each test gets its own fixture, and so a fresh workspace and a presenter that starts out hidden.
class TransferPopover : public testing::TransferWorkspaceTest {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const TransferListEntryPointer& entry : presenter.list().entries())
            shown.push_back(entry->name.toStdString());
        return shown;
    }
    // Advancing the timers comes before the drain, so that work set off by a timer that fires is
    // also finished when this returns.
    void elapse(std::chrono::milliseconds time) {
        timers.advance(time);
        driver.drain();
    }

    // Built after the base class, whose root it needs, and destroyed before it.
    TransferPopoverPresenter presenter{*root};
};

TEST_F(TransferPopover, FiltersKeepTheirStates) {
    // Dates that order each group: newer first, waiting rows older first.
    const struct Row {
        const char* name;
        Job state;
        double created;
    } rows[] = {{"queued", Job::queued, 100},       {"running", Job::running, 110},
                {"paused", Job::paused, 120},       {"cancelled", Job::cancelled, 140},
                {"completed", Job::completed, 130}, {"failed", Job::failed, 150}};
    // The rows are added in an order that differs from the expected one, so the list cannot pass
    // by keeping the order of insertion.
    for (const Row& row : rows) {
        DownloadJob job = download(row.state, 10, 0, 0, row.name);
        job.record.created = testing::at(row.created);
        append(job);
    }
    DownloadPreparationNotice preparing = notice("Preparing");
    preparing.created = testing::at(105);
    append(preparing);
    UploadBatch review = uploadRow("Needs Review");
    review.created = testing::at(145);
    append(review);

    // Under All the dates give four groups: running 110 and the preparation 105, failed 150 and
    // the review 145, queued 100 and paused 120, then cancelled 140 and completed 130. Only the
    // waiting group runs from older to newer. Paused and completed rows belong to neither Active
    // nor Issues, while a cancelled row counts as an issue.
    const struct Case {
        TransferFilter filter;
        std::vector<std::string> names;
    } cases[] = {
        {TransferFilter::all,
         {"running", "3 selected items", "failed", "/incoming", "queued", "paused", "cancelled",
          "completed"}},
        {TransferFilter::active, {"running", "3 selected items", "queued"}},
        {TransferFilter::issues, {"failed", "/incoming", "cancelled"}},
    };
    presenter.setShown(true);
    for (const Case& c : cases) {
        // No time is advanced here: a new filter takes effect at once, unlike a change of the
        // workspace.
        presenter.setFilter(c.filter);
        EXPECT_EQ(names(), c.names) << rawValue(c.filter);
    }
    for (const char* text : {"All", "Active", "Issues"})
        EXPECT_EQ(rawValue(*transferFilterFromText(text)), text);
    // The text must match exactly: another case, a trailing space, an empty text or the name of a
    // state is no filter.
    for (const char* text : {"all", "Issues ", "", "Paused"})
        EXPECT_FALSE(transferFilterFromText(text)) << text;
}

TEST_F(TransferPopover, WaitingRowsFollowPriorityThenQueueOrder) {
    // The third download is dated before the second but admitted after it, and is expected after
    // it: the place in the queue decides, not the date.
    const Uuid older = admitted("older.bin", 800'000'000);
    const Uuid newer = admitted("newer.bin", 800'000'100);
    admitted("third.bin", 800'000'050);
    FinderDownload dragged = finderDownload(Finder::queued, 10);
    dragged.name = "dragged-early.iso";
    // The earliest date of all the waiting rows, yet this one is listed after the queue's rows,
    // even after one of low priority.
    dragged.created = testing::at(700'000'000);
    append(dragged);
    queuedUpload("/paused-upload", "Paused", 800'000'200);
    // Finished rows, newest first; equal dates by the id's text.
    DownloadJob done = download(Job::completed, 10, 10, 0, "done-old");
    done.record.created = testing::at(600);
    DownloadJob doneNew = download(Job::completed, 10, 10, 0, "done-new");
    doneNew.record.created = testing::at(900);
    DownloadJob tieA = download(Job::cancelled, 10, 0, 0, "tie-small-id");
    DownloadJob tieB = download(Job::cancelled, 10, 0, 0, "tie-large-id");
    tieA.record.created = tieB.record.created = testing::at(700);
    tieA.record.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    tieB.record.id = *Uuid::parse("A0000000-0000-4000-8000-000000000001");
    // The larger id goes in before the smaller one, so the expected order of the tie can only come
    // from comparing the ids.
    for (const DownloadJob& job : {tieB, done, tieA, doneNew})
        append(job);

    presenter.setShown(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"older.bin", "newer.bin", "third.bin",
                                                 "/paused-upload", "dragged-early.iso", "done-new",
                                                 "tie-small-id", "tie-large-id", "done-old"}));

    // High moves a row to the front and low to the end of the queue's rows, while the two between
    // them keep their relative order. The finished rows do not move.
    setPriority(newer, Priority::high);
    setPriority(older, Priority::low);
    elapse(std::chrono::milliseconds(250));
    EXPECT_EQ(names(), (std::vector<std::string>{"newer.bin", "third.bin", "/paused-upload",
                                                 "older.bin", "dragged-early.iso", "done-new",
                                                 "tie-small-id", "tie-large-id", "done-old"}));
}

TEST_F(TransferPopover, ListHeightComesFromTheStates) {
    // Three queued rows at 49 each make 147. A failed row alone takes 80, which in the last case
    // leaves 201 - 80 = 121 for the running and the completed row together.
    const struct Case {
        std::vector<Job> states;
        int height;
    } cases[] = {
        {{Job::queued, Job::queued, Job::queued}, 147},
        {{Job::running, Job::running, Job::running, Job::running, Job::running}, 322},
        {{Job::failed}, 80},
        {{Job::running, Job::failed, Job::completed}, 201},
    };
    for (const Case& c : cases) {
        std::vector<DownloadJob> jobs;
        for (Job state : c.states)
            jobs.push_back(download(state, 10));
        root->setJobs(jobs);
        // Hiding and showing again brings in the new jobs without waiting for the period, and
        // drops the Issues filter that the case with only a failure opens on.
        presenter.setShown(false);
        presenter.setShown(true);
        EXPECT_EQ(presenter.listHeight(), c.height) << c.states.size();
    }
}

TEST_F(TransferPopover, OpensOnIssuesOnlyWhenFailuresAreAllThereIs) {
    append(download(Job::failed, 10));
    presenter.setShown(true);
    EXPECT_EQ(presenter.filter(), TransferFilter::issues);

    // The filter is chosen on opening, so the popover has to be closed and opened again to see the
    // effect of the running upload.
    presenter.setShown(false);
    UploadBatch running = uploadRow("Uploading");
    append(running);
    presenter.setShown(true);
    EXPECT_EQ(presenter.filter(), TransferFilter::all);

    presenter.setShown(false);
    // With the upload gone only the failure is left, which would open on Issues; the preparation
    // flag alone is enough to open on All.
    root->setUploads({});
    root->setPreparingTransfers(true);
    presenter.setShown(true);
    EXPECT_EQ(presenter.filter(), TransferFilter::all) << "a preparation runs";
}

// Starts on Issues, since a failure and a notice to review are all there is. A finished notice
// then ends that condition without moving the filter, because it is looked at on opening; only a
// preparation that appears while the popover is open switches it, and only away from Issues.
TEST_F(TransferPopover, ANewPreparationBringsIssuesBackToAll) {
    append(download(Job::failed, 10));
    append(notice("Needs Review"));
    presenter.setShown(true);
    ASSERT_EQ(presenter.filter(), TransferFilter::issues);

    // The list changes but nothing is preparing: Issues stays.
    append(notice("Completed"));
    elapse(std::chrono::milliseconds(250));
    EXPECT_EQ(presenter.filter(), TransferFilter::issues);

    append(notice("Preparing"));
    elapse(std::chrono::milliseconds(250));
    EXPECT_EQ(presenter.filter(), TransferFilter::all);

    // Active stays Active.
    presenter.setFilter(TransferFilter::active);
    append(notice("Preparing"));
    elapse(std::chrono::milliseconds(250));
    EXPECT_EQ(presenter.filter(), TransferFilter::active);
}

TEST_F(TransferPopover, IndicatorOrEmptyStateByFilter) {
    using Empty = std::optional<std::string>;
    // A running preparation puts the indicator in place of the empty state under All and Active.
    // Issues does not list preparations, so it keeps its empty text and shows no indicator.
    const struct Case {
        bool preparing;
        TransferFilter filter;
        bool indicator;
        Empty title;
    } cases[] = {
        {false, TransferFilter::all, false, "No Transfers"},
        {false, TransferFilter::active, false, "No Active Transfers"},
        {false, TransferFilter::issues, false, "No Transfers Need Attention"},
        {true, TransferFilter::all, true, std::nullopt},
        {true, TransferFilter::active, true, std::nullopt},
        {true, TransferFilter::issues, false, "No Transfers Need Attention"},
    };
    presenter.setShown(true);
    for (const Case& c : cases) {
        root->setPreparingTransfers(c.preparing);
        // Set after the flag, so the case's own filter stands whatever the change of the flag did
        // to the one before.
        presenter.setFilter(c.filter);
        elapse(std::chrono::milliseconds(250));
        SCOPED_TRACE(std::string(rawValue(c.filter)) + (c.preparing ? " preparing" : ""));
        EXPECT_EQ(presenter.showsPreparingIndicator(), c.indicator);
        const auto empty = presenter.emptyState();
        // Compared as optionals, so an expected nullopt means that there is no empty state at all,
        // not one with an empty title.
        EXPECT_EQ(empty ? Empty(empty->title.toStdString()) : Empty(), c.title);
    }
    root->setPreparingTransfers(false);
    presenter.setFilter(TransferFilter::all);
    ASSERT_TRUE(presenter.emptyState());
    EXPECT_EQ(presenter.emptyState()->description.toStdString(),
              "Uploads and downloads, including files dragged to the file manager, appear here.");
    append(download(Job::completed, 10));
    elapse(std::chrono::milliseconds(250));
    EXPECT_FALSE(presenter.emptyState()) << "rows are shown";
}

// Sampling publishes the running rows every few milliseconds; the list
// follows at most every 250 ms, and only the rows that changed redraw.
TEST_F(TransferPopover, SamplesWithinAPeriodMakeOneRebuild) {
    std::vector<Uuid> running;
    for (int n = 0; n < 3; ++n) {
        running.push_back(admitted("running-" + std::to_string(n), 800'000'000 + n));
        changeJob(running.back(), [](DownloadJob& job) { job.state = Job::running; });
    }
    for (int n = 0; n < 20; ++n)
        admitted("queued-" + std::to_string(n), 800'001'000 + n);
    presenter.setShown(true);
    // Showing has already rebuilt once, so the later counts are measured from here.
    const std::int64_t shown = presenter.rebuilds();
    QSignalSpy changedRows(&presenter.list(), &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&presenter.list(), &QAbstractItemModel::modelReset);

    // The 40 samples of 6 ms take 240 ms, just inside the period, and make 80 changes to two rows.
    // The 10 ms that follow reach 250 ms and let the single rebuild through.
    for (int sample = 1; sample <= 40; ++sample) {
        for (const Uuid& id : {running[0], running[2]})
            changeJob(id, [&](DownloadJob& job) { job.received = sample * 10; });
        elapse(std::chrono::milliseconds(6));
    }
    EXPECT_EQ(presenter.rebuilds(), shown) << "within the period";
    elapse(std::chrono::milliseconds(10));
    EXPECT_EQ(presenter.rebuilds(), shown + 1);
    EXPECT_EQ(resets.size(), 0);
    std::vector<int> rows;
    for (const QList<QVariant>& signal : changedRows) {
        const auto first = signal[0].value<QModelIndex>().row();
        const auto last = signal[1].value<QModelIndex>().row();
        // Ranges are spread into single rows. The running rows are listed newest first, so the
        // third and the first surround the unchanged second one; a single range over all three
        // would add its row and fail the comparison.
        for (int row = first; row <= last; ++row)
            rows.push_back(row);
    }
    std::vector<int> expected{presenter.list().rowOf(running[0]),
                              presenter.list().rowOf(running[2])};
    // Sorted because the job admitted last stands highest, which makes its row the smaller number.
    std::ranges::sort(expected);
    EXPECT_EQ(rows, expected);
    // The one rebuild carries the last sample, 40 * 10 = 400 bytes, and none of those before it.
    EXPECT_EQ(presenter.list().entries()[presenter.list().rowOf(running[2])]->bytes,
              (TransferRow::Bytes{400, 1000}));

    // Quiet for a period: the next change shows at once.
    elapse(std::chrono::milliseconds(250));
    changeJob(running[1], [](DownloadJob& job) { job.received = 5; });
    // No time passes between the change and this check, so the rebuild has to happen within the
    // change itself.
    EXPECT_EQ(presenter.rebuilds(), shown + 2);

    presenter.setShown(false);
    const std::int64_t hidden = presenter.rebuilds();
    // The ten changes are spread over 1000 ms, four full periods, so a rebuild merely held back
    // would have shown up.
    for (int sample = 0; sample < 10; ++sample) {
        changeJob(running[0], [&](DownloadJob& job) { job.received = sample; });
        elapse(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(presenter.rebuilds(), hidden) << "nothing while hidden";
}

// A new order is one reset that keeps the rows' values.
TEST_F(TransferPopover, ANewOrderResetsTheList) {
    const Uuid first = admitted("first.bin", 800'000'000);
    const Uuid second = admitted("second.bin", 800'000'001);
    presenter.setShown(true);
    QSignalSpy resets(&presenter.list(), &QAbstractItemModel::modelReset);
    // Running rows stand above waiting ones, so the start of the second download swaps the two.
    changeJob(second, [](DownloadJob& job) { job.state = Job::running; });
    elapse(std::chrono::milliseconds(250));
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"second.bin", "first.bin"}));
    EXPECT_EQ(presenter.list().rowOf(first), 1);
}

TEST_F(TransferPopover, OnlyTheTargetedQueueRowIsHighlighted) {
    const Uuid queued = admitted("queued.bin", 800'000'000);
    append(finderDownload(Finder::queued, 10));
    presenter.setShown(true);
    // Both rows are waiting, but only the download's key is targeted. The loop checks every row,
    // so a highlight on the dragged one would fail as well.
    presenter.setTargetedTransfer(testing::downloadKey(queued));
    const TransferListModel& list = presenter.list();
    for (int row = 0; row < list.rowCount(); ++row)
        EXPECT_EQ(list.data(list.index(row), TransferListModel::TargetedRole).toBool(),
                  row == list.rowOf(queued));
}

// A rebuild keeps the rows that did not change and makes the others again,
// wherever in the lists they were added, removed or changed.
TEST_F(TransferPopover, RowsAddedRemovedAndChangedAnywhereInTheLists) {
    const Uuid a = admitted("a.bin", 800'000'000);
    const Uuid b = admitted("b.bin", 800'000'001);
    const Uuid c = admitted("c.bin", 800'000'002);
    presenter.setShown(true);
    // Kept only to compare addresses later: the same pointer proves that the entry was carried
    // over, where equal values could also come from a new one.
    const TransferListEntry* kept = presenter.list().entries()[2].get();

    // Three kinds of change fall into one rebuild: the first job goes, the second gets another
    // detail and a row is added in a different list. The third job is untouched but moves from row
    // 2 to row 1.
    std::vector<DownloadJob> jobs = root->jobs();
    std::erase_if(jobs, [&](const DownloadJob& job) { return job.id() == a; });
    std::ranges::find(jobs, b, &DownloadJob::id)->record.detail = "Waiting for the server.";
    root->setJobs(jobs);
    FinderDownload dragged = finderDownload(Finder::queued, 10);
    dragged.name = "dragged.iso";
    append(dragged);
    elapse(std::chrono::milliseconds(250));

    EXPECT_EQ(names(), (std::vector<std::string>{"b.bin", "c.bin", "dragged.iso"}));
    EXPECT_EQ(presenter.list().entries()[0]->detail.toStdString(), "Waiting for the server.");
    EXPECT_EQ(presenter.list().entries()[1].get(), kept) << "c.bin unchanged";
    EXPECT_EQ(presenter.listHeight(), 3 * 49);

    // Back at the front: the order is worked out again.
    root->setJobs({download(Job::running, 10, 5, 0, "new.bin")});
    elapse(std::chrono::milliseconds(250));
    EXPECT_EQ(names(), (std::vector<std::string>{"new.bin", "dragged.iso"}));
    // An id that is no longer listed gives -1.
    EXPECT_EQ(presenter.list().rowOf(c), -1);
}

} // namespace
} // namespace tervalane
