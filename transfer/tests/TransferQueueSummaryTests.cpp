/*
 * Builds small sets of jobs, uploads and notices and checks the one-line queue summary and the
 * counts behind it. Lists owns the vectors, and view() lends them to the functions under test, so
 * a Lists has to outlive its view. The helpers after it work on a copy and switch one flag each,
 * which lets them be nested and leaves a shared set unchanged.
 */
#include "transfer/TransferQueueSummary.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using State = DownloadJob::State;

// The lists of one summary, kept alive for the spans that read them.
struct Lists {
    std::vector<DownloadJob> jobs;
    std::vector<State> fileManager;
    std::vector<UploadBatch> uploads;
    std::vector<DownloadPreparationNotice> notices;
    bool online = true;
    bool paused = false;
    bool preparing = false;

    // Each row gets a state and otherwise keeps its defaults, since the summary is meant to depend
    // on states alone.
    static Lists of(std::vector<State> jobStates, std::vector<State> fileManager = {},
                    std::vector<std::string> uploadStates = {},
                    std::vector<std::string> noticeStates = {}) {
        Lists lists;
        for (const State state : jobStates) {
            DownloadJob row;
            row.state = state;
            lists.jobs.push_back(row);
        }
        lists.fileManager = std::move(fileManager);
        for (const std::string& state : uploadStates) {
            UploadBatch batch;
            batch.state = state;
            lists.uploads.push_back(batch);
        }
        for (const std::string& state : noticeStates) {
            DownloadPreparationNotice notice;
            notice.state = state;
            lists.notices.push_back(notice);
        }
        return lists;
    }

    // The three flags are all bool, so swapping two of them here would still compile.
    TransferQueueLists view() const {
        return {jobs, fileManager, uploads, notices, online, paused, preparing};
    }
};

Lists offline(Lists lists) {
    lists.online = false;
    return lists;
}
Lists paused(Lists lists) {
    lists.paused = true;
    return lists;
}
Lists preparing(Lists lists) {
    lists.preparing = true;
    return lists;
}

TEST(TransferQueueSummary, JoinsTheCountsThatApply) {
    // Active is one running job, one running file manager transfer and one upload, so 3, and
    // queued likewise. Review adds two failures, one upload and one notice, so 4. Paused is one
    // job and one upload, so 2.
    const Lists everything =
        Lists::of({State::running, State::queued, State::failed, State::completed, State::cancelled,
                   State::paused},
                  {State::running, State::queued, State::failed, State::completed},
                  {"Uploading", "Queued", "Needs Review", "Paused", "Completed"},
                  {"Needs Review", "Preparing", "Completed"});
    // A paused queue replaces the count of paused items, and the preparing text gives way once
    // something is active but stays beside a queued count.
    const std::vector<std::pair<Lists, std::string>> cases{
        {Lists::of({}), "No transfers in progress"},
        {Lists::of({State::completed, State::cancelled}, {State::cancelled}, {"Cancelled"},
                   {"Completed", "Cancelled"}),
         "No transfers in progress"},
        {offline(Lists::of({})), "Offline"},
        {Lists::of({State::paused, State::paused}, {}, {"Paused"}), "3 paused"},
        {paused(Lists::of({State::paused, State::paused}, {}, {"Paused"})), "Queue paused"},
        {preparing(Lists::of({})), "Preparing transfers…"},
        {preparing(Lists::of({State::queued})), "Preparing transfers… · 1 queued"},
        {preparing(Lists::of({}, {State::running})), "1 active"},
        {Lists::of({State::queued}), "1 queued"},
        {Lists::of({}, {}, {}, {"Needs Review"}), "1 to review"},
        {everything, "2 paused · 3 active · 3 queued · 4 to review"},
        {offline(paused(everything)), "Offline · Queue paused · 3 active · 3 queued · 4 to review"},
    };
    for (const auto& [lists, summary] : cases)
        EXPECT_EQ(transferSummary(lists.view()), summary);

    // The third active item is an upload, so only two are downloads.
    EXPECT_EQ(activeDownloadCount(everything.view()), 2);
    EXPECT_EQ(activeCount(everything.view()), 3);
    EXPECT_EQ(queuedCount(everything.view()), 3);
    EXPECT_EQ(reviewCount(everything.view()), 4);
}

} // namespace
} // namespace tervalane
