/*
 * Runs saved downloads through receive() against a loopback server, a temporary SiteStore and a
 * local folder, then checks the returned record, the stored one and the files left on disk. Most
 * tests start with queued(), which puts a file on the server, captures it and admits a queue
 * entry, and then call receive() directly or through attempt(), which turns a thrown error into a
 * comparable Outcome. The interrupted suite stops or races live transfers with rate-limited
 * tokens. The recovery suite builds by hand the stored record and files that a stopped attempt
 * leaves, so record and disk must be set up in step before receive() runs.
 */
#include "DownloadTesting.h"
#include "store/SiteStore.h"
#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "transfer/core/DownloadCapture.h"
#include "transfer/core/DownloadDecisions.h"
#include "transfer/core/DownloadReceive.h"
#include "transport/CurlTransport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <latch>
#include <thread>

namespace tervalane {
namespace {

using testing::nameOf;
using testing::Outcome;
using testing::outcomeOf;
using testing::patternedBytes;
using testing::Server;
using Case = TervalaneError::Case;
using State = TransferRecord::State;
using namespace downloadRecord;

// Cancels the token on its own thread once the download has reached `at`
// bytes, so the cancel lands in the middle of a rate-limited transfer.
class CancelAt {
public:
    // The thread keeps a reference to the token, so the token must outlive this object. Polling
    // every 2 ms means the cancel can come slightly after `at`, so tests must not expect an exact
    // byte count.
    CancelAt(CancellationToken& token, std::int64_t at)
        : thread_([&token, at](std::stop_token stop) {
              while (!stop.stop_requested() && token.receivedBytes() < at)
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              token.cancel();
          }) {}

private:
    // Destroying a jthread requests stop and then joins. If the transfer ends before reaching
    // `at`, that stop request ends the polling loop, so the destructor does not hang.
    std::jthread thread_;
};

// Big enough to stop halfway: cancelling at largeSize * 4 / 10 means at 4,194,304 bytes, with 6
// MiB still to come, so a cancel that arrives a few milliseconds late still interrupts the
// transfer.
constexpr std::size_t largeSize = 10 * 1024 * 1024;
constexpr std::int64_t limitedRate = 4 * 1024 * 1024;

// GoogleTest builds a new fixture object for each test and parameter, so no server, store or
// folder state carries over from one test to the next. Loops inside a single test do share it and
// have to clean up themselves.
class SavedDownload : public ::testing::TestWithParam<Server> {
protected:
    // `connection` is null until this has run, so the helpers that dereference it can be used from
    // the test body but not from member initializers.
    void SetUp() override { connection = &site.emplace(GetParam()).connection(); }

    const testing::LoopbackServer& server() const { return site->server(); }
    RemotePath parent() const { return site->parent(); }

    // Takes the entry from a real listing, so its size and time are whatever this server reports
    // rather than values the test made up. A missing name throws, which GoogleTest reports as a
    // failure of the test.
    RemoteEntry listed(const std::string& name) const {
        const auto entries =
            CurlTransport().list(parent(), *connection, *CancellationToken::make());
        const auto found = std::ranges::find_if(
            entries, [&](const RemoteEntry& entry) { return entry.name() == name; });
        if (found == entries.end())
            throw std::runtime_error(name + " is not listed");
        return *found;
    }

    // A server file captured into the local folder, saved with a queue entry
    // that wants it to run.
    TransferRecord queued(const std::string& name, const std::string& bytes) {
        // The order matters: the file has to exist before it can be listed and captured, and the
        // record is saved before the queue entry that refers to it by id is admitted. The returned
        // record is a copy from that moment; what a later attempt changes is seen through saved()
        // or the return value of receive().
        testing::writeTextFile(server().rootFile(name), bytes);
        TransferRecord record =
            capture(listed(name), parent(), *connection, local.path(), *CancellationToken::make());
        store.saveTransfer(record);
        store.admitQueueTransfer(entryID(record), *connection, std::nullopt, true, true);
        return record;
    }

    // A local file of oldBytes that the user approved replacing with the
    // server's newBytes, keeping the old one under its backup name.
    TransferRecord approvedReplacement(const std::string& name, const std::string& oldBytes,
                                       const std::string& newBytes) {
        // The old file is written first because the approval is tied to its FileIdentity on disk.
        // Only the unapproved record from queued() is in the store at this point, so the caller
        // must save the returned one, directly or through committing(), for the approval to be
        // stored.
        local.write(name, oldBytes);
        TransferRecord record = queued(name, newBytes);
        return approvingReplacement(record, FileReplacementRule::always,
                                    FileIdentity::atPath(local.file(name)));
    }

    static TransferQueueID entryID(const TransferRecord& record) {
        return {TransferQueueID::Direction::download, record.id};
    }
    // Dereferences the lookup without a check, so the record must have been saved before.
    TransferRecord saved(const TransferRecord& record) { return *store.savedTransfer(record.id); }

    Outcome attempt(const TransferRecord& record, CancellationToken& token) {
        // outcomeOf discards the returned record. Tests that need its detail or stage call
        // receive() directly.
        return outcomeOf([&] { receive(record, *connection, store, token); });
    }
    Outcome attempt(const TransferRecord& record) {
        return attempt(record, *CancellationToken::make());
    }
    // An attempt cancelled once it has received `at` bytes of a rate-limited download.
    Outcome cancelledAt(const TransferRecord& record, std::int64_t at) {
        // The token is declared before the canceller so that it is destroyed after it; the
        // canceller's thread has then been joined before the token can go away.
        auto token = CancellationToken::make(limitedRate);
        const CancelAt cancel(*token, at);
        return attempt(record, *token);
    }

    // The record as an attempt that crashed after saving it as committing
    // leaves it, with a complete partial of `bytes`.
    TransferRecord committing(TransferRecord record, const std::string& bytes) {
        // The partial must be on disk before stageOf() can read its identity, and the record is
        // saved last so that the store holds the stage, the state and the pending flag together.
        // It also stores an approval that the record passed in already carries.
        local.write(record.stageName(), bytes);
        record.stage = testing::stageOf(local.file(record.stageName()));
        record.state = State::committing;
        record.commitPending = true;
        store.saveTransfer(record);
        return record;
    }

    std::optional<testing::ServerConnection> site;
    const Connection* connection = nullptr;
    testing::TemporaryFolder storeFolder;
    // Declared after storeFolder, whose path it is opened with. Members are destroyed in reverse
    // order, so the store also goes before its folder.
    SiteStore store{storeFolder.path()};
    testing::DownloadFolder local;
};

// The token's rate cap paces the SFTP downloads on loopback, so the cases
// that stop a transfer in the middle run there.
class SavedDownloadInterrupted : public SavedDownload {};
// Crash states are local-file states; one server is enough to prove them.
class SavedDownloadRecovery : public SavedDownload {};

// The first attempt is cancelled at about 40 percent, and a second one without a rate limit has to
// finish from the partial.
TEST_P(SavedDownloadInterrupted, ACancelledDownloadResumesAndIsProvenBeforePublication) {
    const std::string served = patternedBytes(largeSize);
    const TransferRecord record = queued("large.bin", served);
    EXPECT_EQ(cancelledAt(record, largeSize * 4 / 10), Outcome(Case::cancelled));
    const TransferRecord stopped = saved(record);
    // A cancelled attempt leaves the record running rather than failed, with its stage stored,
    // which is what lets the next attempt find the partial.
    EXPECT_EQ(stopped.state, State::running);
    ASSERT_TRUE(stopped.stage);
    const struct stat partial = testing::statusOf(local.file(stopped.stageName()));
    EXPECT_GT(partial.st_size, 0);
    EXPECT_LT(partial.st_size, static_cast<off_t>(largeSize));
    EXPECT_FALSE(testing::exists(local.file("large.bin")));

    auto token = CancellationToken::make();
    const TransferRecord done = receive(record, *connection, store, *token);
    // Only the missing bytes may be downloaded. With a partial of 4,300,000 bytes, for example,
    // the second attempt must count 10,485,760 - 4,300,000 = 6,185,760.
    EXPECT_EQ(token->downloadedBytes(), static_cast<std::int64_t>(largeSize) - partial.st_size);
    EXPECT_EQ(done.state, State::completed);
    EXPECT_EQ(done.detail, "Size and source metadata verified.");
    // An equal stage shows that the same partial file was continued, not replaced by a new one
    // that happened to end up with the right contents.
    EXPECT_EQ(done.stage, stopped.stage);
    EXPECT_EQ(saved(record).state, State::completed);
    EXPECT_TRUE(local.read("large.bin") == served);
    EXPECT_FALSE(testing::exists(local.file(done.stageName())));
    const std::optional<TransferQueueEntry> entry = store.queueEntry(entryID(record));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->completedAt);
    // Completion also turns the entry's intent to paused, so a finished entry no longer asks to
    // run.
    EXPECT_EQ(entry->desired, TransferQueueIntent::paused);

    // Nothing more to do for a completed record.
    EXPECT_EQ(receive(record, *connection, store, *CancellationToken::make()).state,
              State::completed);
}

// Inverting one byte keeps the size of the partial, so a check of its length alone would miss the
// change. The attempt has to notice that the contents differ from the server's.
TEST_P(SavedDownloadInterrupted, APartialThatNoLongerMatchesTheServerIsNeitherResumedNorTouched) {
    const TransferRecord record = queued("large.bin", patternedBytes(largeSize));
    ASSERT_EQ(cancelledAt(record, largeSize * 4 / 10), Outcome(Case::cancelled));
    const std::string partialPath = local.file(saved(record).stageName());
    std::string flipped = testing::readTextFile(partialPath);
    // Makes sure that offset 1000 lies inside the partial before the byte there is read and
    // overwritten.
    ASSERT_GT(flipped.size(), 1000u);
    flipped[1000] = static_cast<char>(~flipped[1000]);
    {
        // Opening with both in and out edits the file in place. With out alone the stream would
        // truncate the partial to nothing, and the test would no longer be about a single wrong
        // byte.
        std::fstream file(partialPath, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1000);
        file.put(flipped[1000]);
    }

    EXPECT_EQ(attempt(record), Outcome(Case::changedSource));
    // The refused partial keeps its altered contents: it is neither repaired nor started again
    // from the beginning.
    EXPECT_TRUE(testing::readTextFile(partialPath) == flipped);
    EXPECT_FALSE(testing::exists(local.file("large.bin")));
    EXPECT_EQ(saved(record).state, State::running);
}

TEST_P(SavedDownloadInterrupted, ASecondAttemptFailsAtOnceWhileTheFirstHoldsThePartial) {
    const TransferRecord record = queued("large.bin", patternedBytes(largeSize));
    auto first = CancellationToken::make(limitedRate);
    Outcome firstOutcome;
    std::jthread running([&] { firstOutcome = attempt(record, *first); });
    // Received bytes show that the first attempt is past its setup and already transferring, so
    // the second one meets a partial that is in use.
    while (first->receivedBytes() <= 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // Caught by hand instead of through attempt(), because the errno matters here: EWOULDBLOCK
    // tells a lock held by another attempt from other local I/O errors.
    try {
        receive(record, *connection, store, *CancellationToken::make());
        ADD_FAILURE() << "the second attempt ran";
    } catch (const TervalaneError& error) {
        EXPECT_EQ(error.kind(), Case::localIO);
        EXPECT_EQ(error.errorNumber(), EWOULDBLOCK);
    }
    first->cancel();
    // The join has to come before firstOutcome is read, since the other thread writes it.
    running.join();
    EXPECT_EQ(firstOutcome, Outcome(Case::cancelled));
    EXPECT_FALSE(testing::exists(local.file("large.bin")));
}

TEST_P(SavedDownloadInterrupted, OfTwoAttemptsStartedTogetherWithoutAPartialOnlyOneRuns) {
    const std::string served = patternedBytes(2 * 1024 * 1024);
    const TransferRecord record = queued("rivals.bin", served);
    // With no stage recorded, both attempts have to create or claim the partial themselves, unlike
    // the previous test, where the first one already held it.
    ASSERT_FALSE(record.stage);
    // The errno of each attempt's lock failure, 0 for success, -1 for anything else.
    int results[2] = {-1, -1};
    // Both threads wait here until the other has arrived, so the two calls to receive() start as
    // close together as possible.
    std::latch start(2);
    const auto attemptTogether = [&](int& result) {
        auto token = CancellationToken::make(limitedRate);
        start.arrive_and_wait();
        try {
            receive(record, *connection, store, *token);
            result = 0;
        } catch (const TervalaneError& error) {
            if (error.kind() == Case::localIO)
                result = error.errorNumber();
        }
    };
    {
        // The block around the two threads joins both at its closing brace, so the results are
        // complete before they are read.
        std::jthread first(attemptTogether, std::ref(results[0]));
        std::jthread second(attemptTogether, std::ref(results[1]));
    }
    // Either attempt may win, so the results are sorted: {EWOULDBLOCK, 0} becomes {0,
    // EWOULDBLOCK}. A -1 from an unexpected failure sorts to the front and fails the first check.
    std::sort(std::begin(results), std::end(results));
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], EWOULDBLOCK);
    EXPECT_EQ(saved(record).state, State::completed);
    EXPECT_TRUE(local.read("rivals.bin") == served);
    std::vector<std::string> partials;
    // Neither attempt may leave a partial behind, so the folder is searched for the prefix itself
    // and not just for the stage name of one record.
    for (const auto& entry : std::filesystem::directory_iterator(local.path()))
        if (entry.path().filename().string().starts_with(".tervalane-"))
            partials.push_back(entry.path().filename());
    EXPECT_EQ(partials, std::vector<std::string>{});
}

TEST_P(SavedDownloadInterrupted, AFileThatTakesTheLocalNameMeanwhileBecomesAFilenameConflict) {
    const std::size_t size = 2 * 1024 * 1024;
    const TransferRecord record = queued("large.bin", patternedBytes(size));
    auto token = CancellationToken::make(limitedRate);
    // Writes the file only after bytes have arrived, so the name was free when the attempt began
    // and the clash can only show up later, at publication.
    std::jthread intruder([&] {
        while (token->receivedBytes() <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        local.write("large.bin", "arrived meanwhile");
    });
    EXPECT_EQ(attempt(record, *token), Outcome(Case::destinationExists));
    intruder.join();

    const TransferRecord conflicted = saved(record);
    // Unlike a cancel, a name conflict fails the record and marks it with nameConflict, because
    // the user has to decide before it can go on.
    EXPECT_EQ(conflicted.state, State::failed);
    EXPECT_EQ(conflicted.nameConflict, true);
    EXPECT_EQ(conflicted.detail, "Another file appeared at the destination before publication. "
                                 "The downloaded partial was kept. Review the filename conflict "
                                 "to continue.");
    EXPECT_EQ(local.read("large.bin"), "arrived meanwhile");
    // The partial that was kept is complete, all 2,097,152 bytes, so no download work is lost to
    // the conflict.
    EXPECT_EQ(testing::statusOf(local.file(conflicted.stageName())).st_size,
              static_cast<off_t>(size));
}

TEST_P(SavedDownload, CaptureCompletesWhatTheListingLeftOut) {
    const std::string bytes = "twelve bytes";
    testing::writeTextFile(server().rootFile("plain.txt"), bytes);
    // Sets access and modification time to the same known moment: 1704164645 seconds after the
    // epoch is 2024-01-02 03:04:05 UTC, which is the "20240102030405" expected below.
    const struct timespec times[2] = {{1704164645, 0}, {1704164645, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, server().rootFile("plain.txt").c_str(), times, 0), 0);
    auto token = CancellationToken::make();

    // An entry known only by name gets its kind, size and time filled in by capture(). The time
    // arrives as text in file.modified(), and serverTime stays empty.
    RemoteEntry namesOnly("plain.txt", EntryKind::unknown);
    namesOnly.namesOnly = true;
    const TransferRecord named = capture(namesOnly, parent(), *connection, local.path(), *token);
    EXPECT_EQ(named.file.kind(), EntryKind::file);
    EXPECT_EQ(named.file.size(), 12);
    EXPECT_EQ(named.file.modified(), "20240102030405");
    EXPECT_EQ(named.serverTime, std::nullopt);

    // Here kind and size are known but the time is missing, and capture() supplies it as seconds
    // in serverTime. A record can thus carry its time in either field, and code that needs it must
    // look at both.
    const RemoteEntry untimed("plain.txt", EntryKind::file, 12);
    const TransferRecord inspected = capture(untimed, parent(), *connection, local.path(), *token);
    EXPECT_EQ(inspected.serverTime, 1704164645);
    EXPECT_EQ(inspected.state, State::queued);
    EXPECT_EQ(inspected.destination.activate(), local.path());
    EXPECT_EQ(inspected.endpoint, TransferRecord::Endpoint(*connection));
    EXPECT_EQ(inspected.parent, parent().components());

    // The entry claims 13 bytes while the server's file has 12, so capture() refuses it rather
    // than silently correcting the size.
    const RemoteEntry resized("plain.txt", EntryKind::file, 13);
    EXPECT_EQ(outcomeOf([&] { capture(resized, parent(), *connection, local.path(), *token); }),
              Outcome(Case::changedSource));
    // A directory is refused as unknownSize even though this entry carries a size of 4096 and a
    // time.
    const RemoteEntry folder("sub", EntryKind::directory, 4096, "20240102030405");
    EXPECT_EQ(outcomeOf([&] { capture(folder, parent(), *connection, local.path(), *token); }),
              Outcome(Case::unknownSize));
    const RemoteEntry link("latest", EntryKind::symbolicLink, std::nullopt, "20240102030405");
    EXPECT_EQ(outcomeOf([&] { capture(link, parent(), *connection, local.path(), *token); }),
              Outcome(Case::symbolicLink));
}

TEST_P(SavedDownload, AServerFileTouchedSinceTheCaptureIsNotReceived) {
    // Same size, another time: only the time tells the change.
    const TransferRecord record = queued("plain.txt", "twelve bytes");
    // The capture must have recorded a time in one of the two fields; without one, the touch below
    // could not be told from an unchanged file.
    EXPECT_TRUE(record.serverTime || record.file.modified());
    const struct timespec times[2] = {{1704164645, 0}, {1704164645, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, server().rootFile("plain.txt").c_str(), times, 0), 0);
    EXPECT_EQ(attempt(record), Outcome(Case::changedSource));
    // The partial made while the server was asked is gone again.
    EXPECT_TRUE(std::filesystem::is_empty(local.path()));
    // The record is still queued, not running, because the change was found before any transfer
    // had been recorded as begun.
    EXPECT_EQ(saved(record).state, State::queued);
}

TEST_P(SavedDownload, AnApprovedReplacementKeepsTheOldFileUnderItsBackupName) {
    TransferRecord record = approvedReplacement("report.txt", "the old report", "the new report");
    store.saveTransfer(record);

    const TransferRecord done = receive(record, *connection, store, *CancellationToken::make());
    EXPECT_EQ(done.state, State::completed);
    // The backup name puts the number before the extension, so report.txt is kept as report
    // (2).txt.
    EXPECT_EQ(done.detail, "Verified. The previous file is preserved as report (2).txt");
    EXPECT_EQ(local.read("report.txt"), "the new report");
    EXPECT_EQ(local.read("report (2).txt"), "the old report");
}

TEST_P(SavedDownload, AVanishedPartialIsStartedAfreshWhileNothingIsBeingPublished) {
    TransferRecord record = queued("data.bin", "all the data");
    record.stageGeneration = Uuid::random();
    local.write(record.stageName(), "all");
    record.stage = testing::stageOf(local.file(record.stageName()));
    record.state = State::running;
    // The stage was read while the file still existed, so the stored record describes a real
    // partial that has since gone. As no commit is pending, its absence cannot mean that it was
    // published.
    ASSERT_EQ(::unlink(local.file(record.stageName()).c_str()), 0);
    store.saveTransfer(record);

    const TransferRecord done = receive(record, *connection, store, *CancellationToken::make());
    EXPECT_EQ(done.state, State::completed);
    // A new generation shows that the attempt started a new partial instead of going on with the
    // recorded one.
    EXPECT_NE(done.stageGeneration, record.stageGeneration);
    EXPECT_EQ(local.read("data.bin"), "all the data");
}

TEST_P(SavedDownload, AnEntryThatShouldNotRunAndATakenLocalNameTouchNothing) {
    const TransferRecord record = queued("data.bin", "all the data");
    // An attempt on a paused entry ends as cancelled before it creates a partial, so the folder
    // stays empty.
    store.setQueueIntent({entryID(record)}, TransferQueueIntent::paused, std::nullopt, std::nullopt,
                         true);
    EXPECT_EQ(attempt(record), Outcome(Case::cancelled));
    EXPECT_TRUE(std::filesystem::is_empty(local.path()));

    store.setQueueIntent({entryID(record)}, TransferQueueIntent::running, std::nullopt,
                         std::nullopt, true);
    // A name taken before the attempt starts is refused while the record stays queued. Only a
    // clash found at publication fails the record and sets nameConflict.
    local.write("data.bin", "mine");
    EXPECT_EQ(attempt(record), Outcome(Case::destinationExists));
    EXPECT_EQ(local.read("data.bin"), "mine");
    EXPECT_EQ(saved(record).state, State::queued);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path()), {}), 1);

    TransferRecord ours = saved(record);
    // The same prefix marks the partials searched for in the rivals test above, so a download may
    // not use it for its own local name.
    ours.localName = ".tervalane-partial-mine";
    store.saveTransfer(ours);
    EXPECT_EQ(attempt(ours), Outcome(Case::unsafeName));
    // A record belongs to the endpoint it was captured from. The local name is still unusable in
    // both the passed and the stored record, so getting changedSource here shows that the endpoint
    // is compared before the name.
    const Connection someoneElse(connection->transport(), connection->host(), connection->port(),
                                 "someone-else", "", false, connection->ssh(), false,
                                 connection->filenameEncoding());
    EXPECT_EQ(outcomeOf([&] { receive(record, someoneElse, store, *CancellationToken::make()); }),
              Outcome(Case::changedSource));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path()), {}), 1);
}

TEST_P(SavedDownloadRecovery, ACommitStoppedBeforeTheRenamePublishesWithoutDownloading) {
    const std::string served = patternedBytes(64 * 1024);
    const TransferRecord record = committing(queued("data.bin", served), served);
    auto token = CancellationToken::make();
    const TransferRecord done = receive(record, *connection, store, *token);
    // The partial is already complete, so the bytes have to come from disk: the token must not
    // count a single downloaded byte.
    EXPECT_EQ(token->downloadedBytes(), 0);
    EXPECT_EQ(done.state, State::completed);
    EXPECT_EQ(done.commitPending, false);
    EXPECT_TRUE(local.read("data.bin") == served);
    EXPECT_FALSE(testing::exists(local.file(record.stageName())));
}

TEST_P(SavedDownloadRecovery, APublishedFileIsVerifiedAndCompleted) {
    const std::string served = patternedBytes(64 * 1024);
    const std::string recovered = "Recovered the published file and verified its contents.";
    // What is found at the partial's name once data.bin has been published: nothing, another link
    // to the published file, or a file that has nothing to do with it.
    enum class PartialName { gone, secondLink, unrelated };
    const struct {
        PartialName partialName;
        std::string detail;
        bool partialNameLeft;
    } cases[] = {
        {PartialName::gone, recovered, false},
        {PartialName::secondLink, recovered, false},
        {PartialName::unrelated, recovered + " An unrelated staging entry was preserved.", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.detail);
        TransferRecord record = committing(queued("data.bin", served), served);
        const std::string partial = local.file(record.stageName());
        // The hard link gives data.bin the inode recorded in record.stage, so the file at the
        // local name is the partial itself and not a stranger with equal contents.
        ASSERT_EQ(::link(partial.c_str(), local.file("data.bin").c_str()), 0);
        if (row.partialName != PartialName::secondLink) {
            ASSERT_EQ(::unlink(partial.c_str()), 0);
        }
        // Creates a new file at the partial's old name. It cannot get the old inode, since
        // data.bin still holds it, so it is recognisably unrelated and must survive.
        if (row.partialName == PartialName::unrelated)
            local.write(record.stageName(), "something else");

        const TransferRecord done = receive(record, *connection, store, *CancellationToken::make());
        EXPECT_EQ(done.state, State::completed);
        EXPECT_EQ(done.detail, row.detail);
        EXPECT_EQ(saved(record).commitPending, false);
        EXPECT_TRUE(local.read("data.bin") == served);
        EXPECT_EQ(testing::exists(partial), row.partialNameLeft);
        // The rows share one folder, and a leftover data.bin would count as a taken name in the
        // next row. The second unlink is not checked because the partial is already gone in some
        // rows.
        ASSERT_EQ(::unlink(local.file("data.bin").c_str()), 0);
        ::unlink(partial.c_str());
    }
}

TEST_P(SavedDownloadRecovery,
       AnApprovedFileAlreadyMovedToItsBackupStaysThereAndThePartialIsPublished) {
    const std::string served = "the new data";
    TransferRecord record = approvedReplacement("data.bin", "the old data", served);
    record = committing(record, served);
    // Recreates a stop between the two steps of a replacement: the old file already has its backup
    // name, but the partial has not reached data.bin. The target must be the backup name held in
    // the record, here data (2).bin.
    ASSERT_EQ(::rename(local.file("data.bin").c_str(), local.file("data (2).bin").c_str()), 0);

    const TransferRecord done = receive(record, *connection, store, *CancellationToken::make());
    EXPECT_EQ(done.state, State::completed);
    EXPECT_EQ(done.detail, "Verified. The previous file is preserved as data (2).bin");
    EXPECT_EQ(local.read("data.bin"), served);
    EXPECT_EQ(local.read("data (2).bin"), "the old data");
}

TEST_P(SavedDownloadRecovery, AForeignFileAtTheLocalNameBecomesAFilenameConflict) {
    const std::string served = "the server's data";
    const TransferRecord record = committing(queued("data.bin", served), served);
    // This file has a different inode from the recorded stage, so it cannot be mistaken for the
    // published download.
    local.write("data.bin", "a file of someone else");

    EXPECT_EQ(attempt(record), Outcome(Case::destinationExists));
    const TransferRecord conflicted = saved(record);
    EXPECT_EQ(conflicted.state, State::failed);
    EXPECT_EQ(conflicted.nameConflict, true);
    // The pending commit is called off but the stage is kept, so the same partial can still be
    // published under another name.
    EXPECT_EQ(conflicted.commitPending, false);
    EXPECT_EQ(conflicted.stage, record.stage);
    EXPECT_EQ(conflicted.detail, "Another file occupies the destination. The downloaded partial "
                                 "is still unpublished. Review the filename conflict to continue.");
    EXPECT_EQ(local.read("data.bin"), "a file of someone else");
    EXPECT_EQ(local.read(record.stageName()), served);
    EXPECT_EQ(store.queueEntry(entryID(record))->desired, TransferQueueIntent::paused);

    // Named anew, the kept partial is published.
    store.saveTransfer(resolvingConflict(conflicted, std::nullopt));
    // The conflict set the entry's intent to paused, and a paused entry's attempt ends as
    // cancelled, so it must be set running again first.
    store.setQueueIntent({entryID(record)}, TransferQueueIntent::running, std::nullopt,
                         std::nullopt, true);
    EXPECT_EQ(receive(record, *connection, store, *CancellationToken::make()).state,
              State::completed);
    EXPECT_EQ(local.read("data (2).bin"), served);
}

TEST_P(SavedDownloadRecovery, ATakenBackupNameKeepsBothFilesAndThePartial) {
    TransferRecord record = approvedReplacement("data.bin", "the old data", "the new data");
    store.saveTransfer(record);
    // The backup name was chosen when the replacement was approved, so a file that takes it
    // afterwards is met only when the old file is about to be moved there.
    local.write("data (2).bin", "taken meanwhile");

    EXPECT_EQ(attempt(record), Outcome(Case::destinationExists));
    const TransferRecord conflicted = saved(record);
    EXPECT_EQ(conflicted.state, State::failed);
    EXPECT_EQ(conflicted.nameConflict, true);
    // The approval is dropped with the conflict, so the old file cannot be replaced later without
    // a new decision.
    EXPECT_EQ(conflicted.replacement, std::nullopt);
    EXPECT_EQ(conflicted.detail,
              "The backup name “data (2).bin” is already in use. The existing destination and "
              "downloaded partial were kept. Review the filename conflict to choose a new backup "
              "or destination.");
    EXPECT_EQ(local.read("data.bin"), "the old data");
    EXPECT_EQ(local.read("data (2).bin"), "taken meanwhile");
    EXPECT_EQ(local.read(conflicted.stageName()), "the new data");
}

TEST_P(SavedDownloadRecovery, APartialThatIsNotTheRecordsOwnIsRefusedAndLeftAlone) {
    const std::string served = "the server's data";
    enum class Fault { tooLarge, secondLink, otherInode };
    for (Fault fault : {Fault::tooLarge, Fault::secondLink, Fault::otherInode}) {
        SCOPED_TRACE(static_cast<int>(fault));
        TransferRecord record = queued("data.bin", served);
        const std::string partial = local.file(record.stageName());
        // served has 17 bytes, so the first case is one byte too long. The others use "the serv",
        // a correct prefix of valid length, so only the extra link or the wrong inode can be the
        // reason for the refusal.
        const std::string bytes = fault == Fault::tooLarge ? served + "!" : "the serv";
        local.write(record.stageName(), bytes);
        record.stage = testing::stageOf(partial);
        record.state = State::running;
        // The stored stage now names another inode than the file at the partial's name, as if that
        // file had been swapped.
        if (fault == Fault::otherInode)
            record.stage->inode += 1;
        if (fault == Fault::secondLink) {
            ASSERT_EQ(::link(partial.c_str(), local.file("second name").c_str()), 0);
        }
        store.saveTransfer(record);

        EXPECT_EQ(attempt(record), Outcome(Case::invalidStage));
        EXPECT_EQ(local.read(record.stageName()), bytes);
        EXPECT_FALSE(testing::exists(local.file("data.bin")));
        // The stored stage is not cleared either, so a refusal changes neither the record's claim
        // nor the file.
        EXPECT_EQ(saved(record).stage, record.stage);
        ::unlink(partial.c_str());
        ::unlink(local.file("second name").c_str());
    }
}

TEST_P(SavedDownloadRecovery, ABackupMovedBeforeAnotherFileTookTheLocalNameIsRetained) {
    const std::string served = "the new data";
    TransferRecord record = approvedReplacement("data.bin", "the old data", served);
    record = committing(record, served);
    ASSERT_EQ(::rename(local.file("data.bin").c_str(), local.file("data (2).bin").c_str()), 0);
    // Same state as the earlier test of a moved backup, except that data.bin is taken again. The
    // partial cannot be published and the old file cannot return to its name.
    local.write("data.bin", "a file of someone else");

    EXPECT_EQ(attempt(record), Outcome(Case::destinationExists));
    const TransferRecord conflicted = saved(record);
    EXPECT_EQ(conflicted.state, State::failed);
    EXPECT_EQ(conflicted.nameConflict, true);
    EXPECT_EQ(conflicted.replacement, std::nullopt);
    // With the replacement cleared, this path is how the record still tells where the user's old
    // file went.
    EXPECT_EQ(conflicted.retainedBackupPaths, std::vector<std::string>{local.file("data (2).bin")});
    EXPECT_EQ(local.read("data (2).bin"), "the old data");
    EXPECT_EQ(local.read("data.bin"), "a file of someone else");
    EXPECT_EQ(local.read(record.stageName()), served);
}

// Each fixture class needs its own instantiation, even though the other two derive from
// SavedDownload, because tests run only for the parameters given to their own suite. A new server
// therefore has to be added to every list it should be tested with.
INSTANTIATE_TEST_SUITE_P(Servers, SavedDownload,
                         ::testing::Values(Server::openSsh, Server::proftpdSftp,
                                           Server::proftpdFtpWithTls),
                         nameOf);
INSTANTIATE_TEST_SUITE_P(SftpServers, SavedDownloadInterrupted,
                         ::testing::Values(Server::openSsh, Server::proftpdSftp), nameOf);
INSTANTIATE_TEST_SUITE_P(OneServer, SavedDownloadRecovery, ::testing::Values(Server::openSsh),
                         nameOf);

} // namespace
} // namespace tervalane
