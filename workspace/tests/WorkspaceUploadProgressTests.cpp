/*
 * Checks the upload rows that updateUpload() keeps on the root and the samplers that fill in their
 * progress. A report names its batch and phase; with a size and a token it can start a sampler,
 * which reads the token's sent bytes as the timers advance and writes them to the row. Manual
 * timers decide when a sample is taken, while rates depend on real time. The rest covers trimming
 * the history after a completion and reports made through a child.
 */
#include "platform/FileDescriptor.h"
#include "testing/ManualTimerSource.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "transport/CurlTransport.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <fcntl.h>
#include <thread>

namespace tervalane {
namespace {

using namespace std::chrono_literals;

// The rows and samplers of updateUpload on a restored root whose time the
// test moves.
class UploadRows : public testing::QueueWorkspaceTest {
protected:
    UploadRows() {
        open(timers);
        restore();
    }

    // `progressID` names the phase and, like `activeSize`, decides whether a sampler can start.
    // Tests clear or replace the size of 1000 where it matters.
    static UploadBatch batch(const Uuid& id, const char* state, std::optional<Uuid> progressID,
                             std::optional<UploadProgress> progress = std::nullopt) {
        UploadBatch made;
        made.id = id;
        made.state = state;
        made.details = "Uploading";
        made.progressID = progressID;
        made.activeSize = 1000;
        made.progress = progress;
        return made;
    }
    void tick() {
        // Moves the manual clock far enough for a sample, then lets the event loop run.
        timers.advance(250ms);
        driver.drain();
    }

    testing::ManualTimerSource timers;
    const Uuid id = Uuid::random();
    std::shared_ptr<CancellationToken> token = CancellationToken::make();
};

TEST_F(UploadRows, OnePhaseKeepsItsEstimateAndSamplerAndANewPhaseBringsItsOwn) {
    const Uuid first = Uuid::random();
    root->updateUpload(batch(id, "Uploading", first, UploadProgress(100, 1000, 1)), token);
    // Kept only to compare identity, never dereferenced.
    const QObject* sampler = root->uploadMonitor(id);
    ASSERT_NE(sampler, nullptr);
    ASSERT_TRUE(upload(id)->progress);

    // A coarse report of the same file: the list's estimate survives.
    UploadBatch coarse = batch(id, "Uploading", first, UploadProgress(900, 1000, 2));
    // Shows that the report was taken: files becomes 3 while the row keeps its 100 bytes and not
    // the 900 reported.
    coarse.files = 3;
    root->updateUpload(coarse, token);
    EXPECT_EQ(upload(id)->progress->bytes(), 100);
    EXPECT_EQ(upload(id)->files, 3);
    EXPECT_EQ(root->uploadMonitor(id), sampler);

    const Uuid second = Uuid::random();
    root->updateUpload(batch(id, "Uploading", second, UploadProgress(5, 1000, 3)), token);
    EXPECT_EQ(upload(id)->progress->bytes(), 5);
    EXPECT_NE(root->uploadMonitor(id), nullptr);
    EXPECT_NE(root->uploadMonitor(id), sampler) << "a new file gets a new sampler";
    EXPECT_EQ(root->uploads().size(), 1u) << "one row per batch";
}

TEST_F(UploadRows, ReportsStartKeepOrEndTheSampler) {
    const Uuid phase = Uuid::random();
    struct Case {
        const char* what;
        const char* state;
        bool withPhase;
        bool withToken;
        // Whether the sampler started by the first report is still the one.
        bool kept;
    };
    // Losing the token keeps a running sampler, but losing the phase or leaving the Uploading
    // state ends it, even with a token at hand.
    for (const Case& c : {Case{"uploading without a token", "Uploading", true, false, true},
                          Case{"uploading, same phase", "Uploading", true, true, true},
                          Case{"paused", "Paused", true, true, false},
                          Case{"a folder item", "Uploading", false, true, false},
                          Case{"needs review", "Needs Review", false, false, false}}) {
        // Each case gets a new batch, so a sampler left by the one before cannot carry over.
        const Uuid batchID = Uuid::random();
        root->updateUpload(batch(batchID, "Uploading", phase), token);
        const QObject* sampler = root->uploadMonitor(batchID);
        ASSERT_NE(sampler, nullptr) << c.what;
        root->updateUpload(
            batch(batchID, c.state, c.withPhase ? std::optional(phase) : std::nullopt),
            c.withToken ? token : nullptr);
        EXPECT_EQ(root->uploadMonitor(batchID) == sampler, c.kept) << c.what;
        if (!c.kept) {
            // Rules out that a second sampler took the place of the first.
            EXPECT_EQ(root->uploadMonitor(batchID), nullptr) << c.what;
        }
    }
    // Nothing to sample without a size or a token: no sampler starts.
    UploadBatch sizeless = batch(id, "Uploading", phase);
    sizeless.activeSize.reset();
    root->updateUpload(sizeless, token);
    const Uuid tokenless = Uuid::random();
    root->updateUpload(batch(tokenless, "Uploading", phase), nullptr);
    EXPECT_EQ(root->uploadMonitor(id), nullptr);
    EXPECT_EQ(root->uploadMonitor(tokenless), nullptr);
}

TEST_F(UploadRows, BeforeAnyByteIsSentTheSamplerWritesNothingAndACancelEndsIt) {
    root->updateUpload(batch(id, "Uploading", Uuid::random()), token);
    int writes = 0;
    // Connected after the first report, so that report's own change is not counted.
    QObject::connect(root.get(), &WorkspaceModel::uploadsChanged, [&] { ++writes; });
    tick();
    tick();
    EXPECT_EQ(writes, 0) << "position -1";
    EXPECT_FALSE(upload(id)->progress);
    EXPECT_EQ(timers.waiting(), 1u) << "still sampling";

    // The sampler meets the cancel at its next tick and then waits on no further timer, though the
    // object remains.
    token->cancel();
    tick();
    EXPECT_EQ(timers.waiting(), 0u) << "ended by the cancel";
    EXPECT_NE(root->uploadMonitor(id), nullptr) << "it stays until the next report";
}

TEST_F(UploadRows, SentBytesBecomeTheRowsEstimateUntilTheyStandStill) {
    testing::ServerConnection server(testing::Server::openSsh);
    const CurlTransport transport;
    // Sends the first size bytes of a local file over the row's token.
    const auto send = [&](std::int64_t size) {
        const std::string path = folder.file("sent");
        testing::writeLocalFile(path, testing::patternedBytes(std::size_t(size), 7));
        const platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // Returns once the bytes are sent, so the token's count can be checked straight after.
        transport.upload(server.parent().appending("sent"), server.connection(), file.get(), size,
                         *token);
    };
    UploadBatch sending = batch(id, "Uploading", Uuid::random());
    // Larger than either upload, so the row's total can be seen to come from the batch and not
    // from the bytes sent.
    sending.activeSize = 4000;
    root->updateUpload(sending, token);
    send(1000);
    ASSERT_EQ(token->sentBytes(), 1000);
    tick();
    ASSERT_TRUE(upload(id)->progress);
    EXPECT_EQ(upload(id)->progress->bytes(), 1000);
    EXPECT_EQ(upload(id)->progress->total(), 4000);
    EXPECT_EQ(upload(id)->progress->bytesPerSecond(), 0) << "a fresh estimate has no rate";

    // Starts the token's count afresh for the second upload. The row then goes from 1000 to 3000
    // bytes, and this advance gives it a rate above 0.
    token->resetUploadProgress();
    send(3000);
    tick();
    EXPECT_EQ(upload(id)->progress->bytes(), 3000);
    EXPECT_GT(upload(id)->progress->bytesPerSecond(), 0);
    // The sampler takes its time from the continuous clock.
    std::this_thread::sleep_for(2100ms);
    tick();
    EXPECT_EQ(upload(id)->progress->bytesPerSecond(), 0) << "still for two seconds";
    EXPECT_EQ(upload(id)->state, "Uploading");
}

TEST_F(UploadRows, ACompletionTrimsTheHistoryAtEachReport) {
    root->updateUpload(batch(id, "Uploading", std::nullopt), nullptr);
    EXPECT_FALSE(root->trimmingHistory());
    UploadBatch done = batch(id, "Completed", std::nullopt);
    root->updateUpload(done, nullptr);
    EXPECT_TRUE(root->trimmingHistory());
    // The trim must end before the next report, or the flag seen below could still be the first
    // one's.
    ASSERT_TRUE(driver.runUntil([&] { return !root->trimmingHistory(); }));
    root->updateUpload(done, nullptr);
    EXPECT_TRUE(root->trimmingHistory()) << "the next completed report trims again";
    ASSERT_TRUE(driver.runUntil([&] { return !root->trimmingHistory(); }));
}

TEST_F(UploadRows, AChildsReportReachesTheRootsListOnly) {
    WorkspaceModel& child = root->registerChild();
    child.updateUpload(batch(id, "Uploading", Uuid::random()), token);
    ASSERT_NE(upload(id), nullptr);
    EXPECT_NE(root->uploadMonitor(id), nullptr);
    EXPECT_EQ(child.uploads().size(), 1u) << "the child mirrors the root's list";
    // The row belongs to the root, so it must outlast the child that reported it; the tick gives
    // the sampler a chance to run with the child gone.
    root->releaseChild(child.windowID());
    tick();
    EXPECT_NE(upload(id), nullptr);
}

} // namespace
} // namespace tervalane
