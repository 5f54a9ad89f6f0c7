/*
 * Uploads local files through StagedUpload::deliver to three kinds of servers and interferes at
 * chosen moments. A delivery writes to a hidden stage, reports checkpoints that a later attempt
 * can resume from, compares the bytes and then renames the stage to its target. The fixture keeps
 * each checkpoint in `saved` and offers two hooks, one run inside checkpoints and one in place of
 * the source check, through which tests cancel, throw or change files on the server. Whether the
 * server gives the stage an identity decides what can be resumed and which error is expected, so
 * two further suites cover those sides separately.
 */
#include "StagedUploadSite.h"
#include "testing/ChildProcess.h"
#include "transport/TervalaneError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace tervalane {
namespace {

using namespace staged_testing;
using testing::readTextFile;
using testing::writeTextFile;
using Case = TervalaneError::Case;
using Names = std::vector<std::string>;

constexpr std::int64_t mebibyte = 1024 * 1024;

std::string nameOf(const ::testing::TestParamInfo<ServerKind>& info) {
    switch (info.param) {
    case ServerKind::identifying:
        return "FTPWithTLS";
    case ServerKind::anonymous:
        return "SFTP";
    case ServerKind::hidingDotFiles:
        return "FTPHidingDotFiles";
    }
    return "";
}

// Runs beside a transfer and acts on its token when the upload position
// passes a mark.
class UploadWatch {
public:
    // The thread copies the shared pointer, the mark and the action, so it depends on nothing of
    // the caller's except what the action itself refers to.
    UploadWatch(std::shared_ptr<CancellationToken> token, std::int64_t mark,
                std::function<void()> action)
        : thread_([=, this] {
              while (!stop_ && token->sentBytes() < mark)
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              if (!stop_)
                  action();
          }) {}
    // A std::thread has to be joined before it is destroyed. The flag is set first, otherwise a
    // transfer that never reaches the mark would keep the loop and this join waiting forever.
    ~UploadWatch() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before the thread: members are initialized in this order, and the thread reads the
    // flag as soon as it starts.
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The lowest upload position a transfer reported while it ran.
class LowestPosition {
public:
    explicit LowestPosition(std::shared_ptr<CancellationToken> token)
        : thread_([=, this] {
              while (!stop_) {
                  // Negative positions are passed over, so a token that has no position yet does
                  // not count as the lowest.
                  if (const std::int64_t sent = token->sentBytes(); sent >= 0 && sent < lowest_)
                      lowest_ = sent;
                  std::this_thread::sleep_for(std::chrono::microseconds(100));
              }
          }) {}
    ~LowestPosition() { stop(); }
    // Joins before reading the result, so no later sample can lower it. The exchange lets the
    // first call join and makes the destructor's call a plain read; joining twice would throw.
    std::int64_t stop() {
        if (!stop_.exchange(true))
            thread_.join();
        return lowest_;
    }

private:
    std::atomic<bool> stop_ = false;
    // Stays at the largest value until a position has been seen, so the first one replaces it.
    std::atomic<std::int64_t> lowest_ = std::numeric_limits<std::int64_t>::max();
    std::thread thread_;
};

class StagedUploadDelivery : public ::testing::TestWithParam<ServerKind> {
protected:
    // Delivers `target` as the owners do: the source check is the local
    // file's identity, every checkpoint is kept in `saved`, and `inject`
    // runs inside each checkpoint after it was saved. Every checkpoint
    // also proves that nothing exists under the target name yet.
    void deliver(const std::string& target, const LocalSource& source,
                 const std::optional<Saved>& previous,
                 const std::shared_ptr<CancellationToken>& token,
                 const std::function<void(const Saved&)>& inject = {},
                 const std::function<void()>& checkSource = {}) {
        // A test's own check replaces the look at the source entirely. That lets it throw at a
        // chosen moment, for example once the target exists on the server.
        const StagedUpload::SourceCheck check =
            checkSource ? checkSource : StagedUpload::SourceCheck([&] { source.check(); });
        StagedUpload::deliver(
            site.folder(), target, previous ? std::optional(previous->record) : std::nullopt,
            previous && previous->publishing, site.connection(), source.fd(), source.size(), *token,
            check, [&](const StagedUpload& record, bool publishing) {
                EXPECT_FALSE(std::filesystem::exists(site.diskPath(target)));
                // Stored before `inject` runs, so a hook that cancels or throws still leaves the
                // checkpoint for the test to resume from. The list grows over all deliveries of a
                // test; tests that want the steps of a second run alone clear it first.
                saved.push_back({record, publishing});
                if (inject)
                    inject(saved.back());
            });
    }

    // Nothing is returned on success, so comparing with a case also fails when the delivery
    // unexpectedly went through. Exceptions of other types pass through.
    std::optional<Case> deliverFailure(const std::string& target, const LocalSource& source,
                                       const std::optional<Saved>& previous,
                                       const std::shared_ptr<CancellationToken>& token,
                                       const std::function<void(const Saved&)>& inject = {},
                                       const std::function<void()>& checkSource = {}) {
        try {
            deliver(target, source, previous, token, inject, checkSource);
        } catch (const TervalaneError& error) {
            return error.kind();
        }
        return std::nullopt;
    }

    std::string onServer(const std::string& name) const {
        return readTextFile(site.diskPath(name));
    }

    StagedUploadSite site{GetParam()};
    testing::TemporaryFolder local;
    std::vector<Saved> saved;
};

TEST_P(StagedUploadDelivery, PublishesThroughAHiddenStageSavedBeforeEveryStep) {
    // The empty file is included because its stage is complete without any byte sent, and it must
    // still go through the same checkpoints.
    for (const std::size_t size : {std::size_t{0}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        saved.clear();
        testing::TemporaryFolder folder;
        const LocalSource source(folder, patternedBytes(size));
        const std::string target = "report " + std::to_string(size) + ".bin";
        deliver(target, source, std::nullopt, CancellationToken::make(), [&](const Saved& step) {
            // An identity is saved before any byte of the source goes out.
            if (!step.record.unique().empty() && !step.publishing) {
                // The stage must already exist and be empty here. An attempt that stops at this
                // point can thus be resumed by a record that knows the stage.
                EXPECT_EQ(onServer(step.record.stage()), "");
            }
        });

        EXPECT_EQ(onServer(target), source.contents());
        ASSERT_FALSE(saved.empty());
        const std::string stage = saved.front().record.stage();
        EXPECT_TRUE(stage.starts_with(".tervalane-upload-"));
        for (const Saved& step : saved) {
            EXPECT_EQ(step.record.stage(), stage);
            EXPECT_EQ(step.record.target(), target);
            EXPECT_EQ(step.record.parent(), site.folder().components());
        }
        // Pairs of "has an identity" and "is publishing". A server that gives identities adds the
        // middle step {true, false}; the others go straight from the named stage to publishing.
        std::vector<std::pair<bool, bool>> steps;
        for (const Saved& step : saved)
            steps.emplace_back(!step.record.unique().empty(), step.publishing);
        if (GetParam() == ServerKind::identifying)
            EXPECT_EQ(steps, (std::vector<std::pair<bool, bool>>{
                                 {false, false}, {true, false}, {true, true}}));
        else
            EXPECT_EQ(steps, (std::vector<std::pair<bool, bool>>{{false, false}, {false, true}}));
    }
    // Both targets and nothing else, so the renames left no stage behind.
    EXPECT_EQ(site.names(), (Names{"report 0.bin", "report 300000.bin"}));
}

TEST_P(StagedUploadDelivery, AnExistingTargetIsNeverTouched) {
    writeTextFile(site.diskPath("index.html"), "theirs");
    const LocalSource source(local, "ours");
    EXPECT_EQ(deliverFailure("index.html", source, std::nullopt, CancellationToken::make()),
              Case::destinationExists);
    // No checkpoint means the refusal came before a stage was even named.
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(site.names(), Names{"index.html"});
    EXPECT_EQ(onServer("index.html"), "theirs");
}

// The publishing checkpoint is the last moment before the rename, so the target appears after the
// earlier looks found the name free. The expected case is changedSource here, where a target
// present from the start gives destinationExists. The complete stage is kept, so two names remain.
TEST_P(StagedUploadDelivery, ATargetCreatedJustBeforeTheRenameIsKeptAndTheStageStays) {
    const LocalSource source(local, patternedBytes(100000));
    EXPECT_EQ(deliverFailure("index.html", source, std::nullopt, CancellationToken::make(),
                             [&](const Saved& step) {
                                 if (step.publishing)
                                     writeTextFile(site.diskPath("index.html"), "theirs");
                             }),
              Case::changedSource);
    EXPECT_EQ(onServer("index.html"), "theirs");
    EXPECT_EQ(onServer(site.stageName()), source.contents());
    EXPECT_EQ(site.names().size(), 2u);
}

// A listing calls canonically equivalent names the same; looking at names
// alone must find every spelling of the target, before the stage is made
// and right before the rename.
TEST_P(StagedUploadDelivery, ATargetTakenUnderAnotherSpellingIsKept) {
    // The same visible name in different bytes: one code point, U+00E9, or an "e" followed by
    // U+0301. The third spelling below uses U+0341, which Unicode normalization turns into U+0301,
    // so composing pairs without normalizing first would miss it.
    const std::string precomposed = "caf\u00e9.txt";
    const std::string decomposed = "cafe\u0301.txt";
    struct Row {
        std::string target;
        std::string theirs;
    };
    const std::vector<Row> rows{
        {precomposed, decomposed}, {decomposed, precomposed}, {precomposed, "cafe\u0341.txt"}};
    for (const Row& row : rows) {
        for (const bool beforeRename : {false, true}) {
            SCOPED_TRACE(row.target + " taken as " + row.theirs +
                         (beforeRename ? " before the rename" : " before the start"));
            // Each round starts with an empty folder, which the count of names at the end depends
            // on.
            for (const std::string& name : site.names())
                std::filesystem::remove(site.diskPath(name));
            saved.clear();
            if (!beforeRename)
                writeTextFile(site.diskPath(row.theirs), "theirs");
            const LocalSource source(local, patternedBytes(1000));
            EXPECT_EQ(deliverFailure(row.target, source, std::nullopt, CancellationToken::make(),
                                     [&](const Saved& step) {
                                         if (beforeRename && step.publishing)
                                             writeTextFile(site.diskPath(row.theirs), "theirs");
                                     }),
                      beforeRename ? Case::changedSource : Case::destinationExists);
            EXPECT_EQ(onServer(row.theirs), "theirs");
            // The disk is asked for the exact bytes of the target's name, so the other spelling
            // does not count as the target here.
            EXPECT_FALSE(std::filesystem::exists(site.diskPath(row.target)));
            // One name is the other writer's file; the second, in the rounds before the rename, is
            // the stage that was left in place.
            EXPECT_EQ(site.names().size(), beforeRename ? 2u : 1u);
        }
    }
}

// The looks at the stage alone still catch what the listings they replaced
// caught: a stage changed between the comparison of its bytes and the
// rename is never renamed. Only the server's identity tells a stage replaced
// by a file of its size.
TEST_P(StagedUploadDelivery, AStageChangedBeforeTheRenameIsKeptAndNotPublished) {
    const bool identifying = GetParam() == ServerKind::identifying;
    struct Change {
        const char* what;
        std::function<void(const std::string& stage)> apply;
        std::optional<Case> caught; // none where the server cannot tell
    };
    // A grown stage gives itself away by its size. A missing one is reported as an invalid stage
    // where an identity was saved and as a changed source elsewhere. The replacement has the same
    // 100000 bytes in length, so that row has an expected case just for servers with identities
    // and is skipped for the others.
    const std::vector<Change> changes{
        {"grown", [](const std::string& stage) { writeTextFile(stage, readTextFile(stage) + "x"); },
         Case::changedSource},
        {"removed", [](const std::string& stage) { std::filesystem::remove(stage); },
         identifying ? Case::invalidStage : Case::changedSource},
        {"replaced by a file of its size",
         [](const std::string& stage) {
             writeTextFile(stage + ".new", patternedBytes(100000, 7));
             std::filesystem::rename(stage + ".new", stage);
         },
         identifying ? std::optional(Case::invalidStage) : std::nullopt},
    };
    for (const Change& change : changes) {
        if (!change.caught)
            continue;
        SCOPED_TRACE(change.what);
        testing::TemporaryFolder folder;
        const LocalSource source(folder, patternedBytes(100000));
        const std::string target = std::string("changed ") + change.what;
        std::string stage;
        EXPECT_EQ(deliverFailure(target, source, std::nullopt, CancellationToken::make(),
                                 [&](const Saved& step) {
                                     // The earlier checkpoints are passed by, since the change has
                                     // to come after the staged bytes were compared.
                                     if (!step.publishing)
                                         return;
                                     stage = site.diskPath(step.record.stage());
                                     change.apply(stage);
                                 }),
                  change.caught);
        EXPECT_FALSE(std::filesystem::exists(site.diskPath(target)));
        // The delivery must neither publish the altered stage nor delete it, so it is still there
        // unless the test itself removed it. The std::string makes this a comparison of text and
        // not of pointers.
        EXPECT_EQ(std::filesystem::exists(stage), std::string(change.what) != "removed");
    }
}

// After the rename the target alone is looked at; a target changed while
// its bytes are compared is never reported as delivered, and stays as it is.
TEST_P(StagedUploadDelivery, ATargetChangedRightAfterTheRenameIsNotReportedDelivered) {
    const LocalSource source(local, patternedBytes(2 * mebibyte));
    const std::string target = site.diskPath("index.html");
    std::atomic<bool> stop = false;
    // The appearance of the target is the sign that the rename has happened, so the extra byte
    // lands after it and during the comparison that follows.
    std::thread grower([&] {
        while (!stop && !std::filesystem::exists(target))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!stop)
            std::ofstream(target, std::ios::binary | std::ios::app) << 'x';
    });
    // Slow enough that the comparison is still running when the target grows.
    const std::optional<Case> failure =
        deliverFailure("index.html", source, std::nullopt, CancellationToken::make(4 * mebibyte));
    // Set before the join: if the delivery failed before its rename, the target never appears and
    // the thread would otherwise wait without end.
    stop = true;
    grower.join();
    // Either case is a correct refusal, because which one comes depends on the look that first
    // sees the grown file.
    EXPECT_TRUE(failure == Case::changedSource || failure == Case::destinationExists)
        << (failure ? static_cast<int>(*failure) : -1);
    EXPECT_EQ(site.names(), Names{"index.html"});
    EXPECT_EQ(onServer("index.html"), source.contents() + "x");
}

// A run resumed after its rename verifies the target with the one listing it
// starts with; a target changed meanwhile is refused and left alone.
TEST_P(StagedUploadDelivery, ATargetChangedBeforeAResumedVerificationIsLeftAlone) {
    const LocalSource source(local, patternedBytes(200000));
    // The check throws once the target exists, so the run fails at its first source check after
    // the rename. The file is then in place, but the delivery was not confirmed.
    EXPECT_EQ(deliverFailure("index.html", source, std::nullopt, CancellationToken::make(), {},
                             [&] {
                                 if (std::filesystem::exists(site.diskPath("index.html")))
                                     throw TervalaneError::localIO(EIO);
                             }),
              Case::localIO);
    // Copied before the list is cleared, because the record of the first run is what the second
    // one resumes from.
    const Saved last = saved.back();
    saved.clear();
    // One byte longer than the source, so the resumed run must not accept it as its own finished
    // upload.
    writeTextFile(site.diskPath("index.html"), source.contents() + "x");

    EXPECT_EQ(deliverFailure("index.html", source, last, CancellationToken::make()),
              GetParam() == ServerKind::identifying ? Case::changedSource
                                                    : Case::destinationExists);
    EXPECT_EQ(site.names(), Names{"index.html"});
    EXPECT_EQ(onServer("index.html"), source.contents() + "x");
    // The resumed run is refused without a new checkpoint, so it did not start another stage.
    EXPECT_TRUE(saved.empty());
}

// The watch acts once 1 MiB is out and changes byte 10, which has already been sent. The size
// stays the same and the stage holds the old byte, so the source must be checked again before
// publishing.
TEST_P(StagedUploadDelivery, ASourceChangedWhileItIsSentIsNotPublished) {
    const LocalSource source(local, patternedBytes(2 * mebibyte));
    const auto token = CancellationToken::make(8 * mebibyte);
    std::optional<Case> failure;
    {
        // Scoped so that its thread is joined before the results are checked. At 8 MiB per second
        // the 2 MiB take about a quarter of a second, enough for the polling to catch the mark.
        const UploadWatch watch(token, mebibyte, [&] { source.overwriteByte(10); });
        failure = deliverFailure("big.bin", source, std::nullopt, token);
    }
    EXPECT_EQ(failure, Case::changedSource);
    EXPECT_EQ(site.names().size(), 1u);
    EXPECT_TRUE(site.stageName().starts_with(".tervalane-upload-"));
}

TEST_P(StagedUploadDelivery, ARunFailedRightAfterTheRenameIsFinishedByVerificationAlone) {
    const LocalSource source(local, patternedBytes(200000));
    EXPECT_EQ(deliverFailure("index.html", source, std::nullopt, CancellationToken::make(), {},
                             [&] {
                                 if (std::filesystem::exists(site.diskPath("index.html")))
                                     throw TervalaneError::localIO(EIO);
                             }),
              Case::localIO);
    // The record left by the failed run says that publishing had begun, which tells the next run
    // to look for a finished target.
    ASSERT_TRUE(saved.back().publishing);
    const Saved last = saved.back();
    saved.clear();

    deliver("index.html", source, last, CancellationToken::make());
    EXPECT_EQ(site.names(), Names{"index.html"});
    EXPECT_EQ(onServer("index.html"), source.contents());
    // No checkpoint in the second run: it compared the target with the source and sent nothing, so
    // no stage was made.
    EXPECT_TRUE(saved.empty());
}

TEST_P(StagedUploadDelivery, ARecordSavedForAnotherUploadIsRefused) {
    const LocalSource source(local, "ours");
    const std::string stage = StagedUpload::newStageName();
    const std::vector<std::string> folder = site.folder().components();
    std::vector<std::string> elsewhere = folder;
    elsewhere.push_back("sub");
    // The first record differs in its folder, the second in the spelling of the target and the
    // third in its name. Listings treat the two spellings as one name, but a record has to match
    // the target exactly. All three claim that publishing had begun, and none may lead to a
    // rename.
    for (const StagedUpload& record : {
             StagedUpload(elsewhere, stage, "caf\u00e9"),
             StagedUpload(folder, stage, "cafe\u0301", "u1"), // the same name, decomposed
             StagedUpload(folder, stage, "menu"),
         })
        EXPECT_EQ(
            deliverFailure("caf\u00e9", source, Saved{record, true}, CancellationToken::make()),
            Case::invalidStage)
            << record.target();
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(site.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, StagedUploadDelivery,
                         ::testing::Values(ServerKind::identifying, ServerKind::anonymous,
                                           ServerKind::hidingDotFiles),
                         nameOf);

// What only a stage with a server identity allows: resuming from its bytes,
// and knowing it from any other file.
class IdentifiedStage : public StagedUploadDelivery {
protected:
    // Leaves an empty identified stage, as an attempt cancelled right after
    // saving the stage's identity does.
    Saved interruptedAfterIdentifying(const LocalSource& source) {
        const auto token = CancellationToken::make();
        EXPECT_EQ(deliverFailure("index.html", source, std::nullopt, token,
                                 [&](const Saved& step) {
                                     if (!step.record.unique().empty())
                                         token->cancel();
                                 }),
                  Case::cancelled);
        return saved.back();
    }

    // Bytes written into the stage in place, so it stays the same file.
    void writeStage(const Saved& interrupted, const std::string& bytes) const {
        // Adding the `in` mode opens the existing file without truncating or creating it.
        // Replacing the file instead would give it a new identity, and the resumed run would
        // refuse it.
        std::ofstream stage(site.diskPath(interrupted.record.stage()),
                            std::ios::binary | std::ios::in);
        stage.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::int64_t stagedSize() const {
        return static_cast<std::int64_t>(
            std::filesystem::file_size(site.diskPath(site.stageName())));
    }
};

TEST_P(IdentifiedStage, ACancelledAppendResumesWithOnlyTheMissingBytes) {
    const LocalSource source(local, patternedBytes(5 * mebibyte));
    const Saved interrupted = interruptedAfterIdentifying(source);
    // What an earlier attempt cut short had sent.
    writeStage(interrupted, source.contents().substr(0, mebibyte));
    constexpr std::int64_t rate = 32 * mebibyte;
    {
        const auto token = CancellationToken::make(rate);
        const UploadWatch watch(token, 2 * mebibyte, [&] { token->cancel(); });
        EXPECT_EQ(deliverFailure("index.html", source, interrupted, token), Case::cancelled);
    }
    const std::int64_t staged = stagedSize();
    EXPECT_GE(staged, mebibyte);
    // Fatal, because a complete stage would leave the second run nothing to resume.
    ASSERT_LT(staged, source.size());

    const auto token = CancellationToken::make(rate);
    LowestPosition position(token);
    deliver("index.html", source, interrupted, token);
    // A position below the staged size would mean that bytes already on the server were sent
    // again.
    EXPECT_GE(position.stop(), staged);
    EXPECT_EQ(site.names(), Names{"index.html"});
    EXPECT_EQ(onServer("index.html"), source.contents());
    // Two checkpoints from the first attempt, none from the cancelled resume and one for
    // publishing. A resumed stage is neither named nor identified a second time.
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(saved.back().publishing);
}

TEST_P(IdentifiedStage, AStagedPrefixThatDiffersFromTheSourceStopsBeforeSending) {
    const LocalSource source(local, patternedBytes(100000));
    const Saved interrupted = interruptedAfterIdentifying(source);
    std::string corrupted = source.contents().substr(0, 5000);
    // Flipping one bit is sure to change the byte. The prefix keeps its length of 5000, so the
    // size alone looks like a normal interrupted upload and only comparing the bytes finds the
    // difference.
    corrupted[4321] ^= 1;
    writeStage(interrupted, corrupted);
    EXPECT_EQ(deliverFailure("index.html", source, interrupted, CancellationToken::make()),
              Case::changedSource);
    // Still the same 5000 bytes, so nothing was appended to the wrong prefix and nothing was
    // repaired.
    EXPECT_EQ(onServer(interrupted.record.stage()), corrupted);
    EXPECT_EQ(site.names(), Names{interrupted.record.stage()});
}

TEST_P(IdentifiedStage, AStageHardLinkedOnTheServerCannotBeTold) {
    const LocalSource source(local, patternedBytes(100000));
    const Saved interrupted = interruptedAfterIdentifying(source);
    // Both names now lead to one file and share its identity, so the identity no longer singles
    // out the stage. The run must stop without sending, and the stage stays empty.
    std::filesystem::create_hard_link(site.diskPath(interrupted.record.stage()),
                                      site.diskPath("copy"));
    EXPECT_EQ(deliverFailure("index.html", source, interrupted, CancellationToken::make()),
              Case::invalidStage);
    EXPECT_EQ(site.names(), (Names{interrupted.record.stage(), "copy"}));
    EXPECT_EQ(stagedSize(), 0);
}

// The listing that identified the stage is also its first look before the
// bytes go out: a stage swapped for another file right after its identity was
// saved is still never filled or published.
TEST_P(IdentifiedStage, AStageSwappedOnceIdentifiedIsNeverPublished) {
    const LocalSource source(local, patternedBytes(100000));
    EXPECT_EQ(deliverFailure("index.html", source, std::nullopt, CancellationToken::make(),
                             [&](const Saved& step) {
                                 if (step.record.unique().empty() || step.publishing)
                                     return;
                                 // The replacement is empty, just like the stage at this point, so
                                 // its size gives nothing away and only the identity differs.
                                 writeTextFile(site.diskPath("other"), "");
                                 std::filesystem::rename(site.diskPath("other"),
                                                         site.diskPath(step.record.stage()));
                             }),
              Case::invalidStage);
    // The last checkpoint is still the one that saved the identity, so the swap was caught before
    // publishing began.
    EXPECT_FALSE(saved.back().publishing);
    EXPECT_EQ(site.names(), Names{saved.back().record.stage()});
}

INSTANTIATE_TEST_SUITE_P(Servers, IdentifiedStage, ::testing::Values(ServerKind::identifying),
                         nameOf);

// A stage without an identity could be anything by the next attempt: it is
// left where it is and the upload starts over under a new name.
using UnidentifiedStage = StagedUploadDelivery;

TEST_P(UnidentifiedStage, AnInterruptedStageIsAbandonedAndKept) {
    const LocalSource source(local, patternedBytes(50000));
    // The second source check falls after the stage was created and before any byte is sent, as
    // the empty stage below confirms. Adding or moving a check inside the delivery would shift
    // this point.
    int checks = 0;
    EXPECT_EQ(deliverFailure("index.html", source, std::nullopt, CancellationToken::make(), {},
                             [&] {
                                 if (++checks == 2)
                                     throw TervalaneError::localIO(EIO);
                             }),
              Case::localIO);
    const std::string abandoned = site.stageName();
    const Saved interrupted = saved.back();
    EXPECT_EQ(interrupted.record.stage(), abandoned);
    EXPECT_FALSE(interrupted.publishing);

    // The record is passed on, but without an identity it cannot prove that the stage is still the
    // same file, so a new name is expected.
    deliver("index.html", source, interrupted, CancellationToken::make());
    EXPECT_NE(saved.back().record.stage(), abandoned);
    EXPECT_EQ(site.names(), (Names{abandoned, "index.html"}));
    // The old stage is neither filled nor deleted, since by now it might be someone else's file.
    EXPECT_EQ(onServer(abandoned), "");
    EXPECT_EQ(onServer("index.html"), source.contents());
}

// The alias shares the fixture class, but GoogleTest registers the tests under the name given to
// TEST_P. They therefore form a suite of their own and run for these two kinds alone.
INSTANTIATE_TEST_SUITE_P(Servers, UnidentifiedStage,
                         ::testing::Values(ServerKind::anonymous, ServerKind::hidingDotFiles),
                         nameOf);

} // namespace
} // namespace tervalane
