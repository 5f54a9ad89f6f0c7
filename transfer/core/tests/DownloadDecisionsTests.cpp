/*
 * Exercises the decisions a user can make about a download: taking another local name, replacing
 * the existing file, or dropping the partial. The tests run against real files in a folder of
 * their own, then check the returned record, the error, or what is left on disk. Records start out
 * waiting for a filename decision, and single fields are changed to reach other situations, such
 * as a planned download or a partial that belongs to someone else.
 */
#include "DownloadTesting.h"
#include "store/FolderGrant.h"
#include "transfer/core/DownloadDecisions.h"

#include <cctype>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tervalane {
namespace {

using testing::Outcome;
using testing::outcomeOf;
using Case = TervalaneError::Case;
using State = TransferRecord::State;
using Rule = FileReplacementRule;
using namespace downloadRecord;

// 2024-01-02 03:04:05 UTC, the modification time of the existing local file.
constexpr std::int64_t localTime = 1704164645;

class DownloadDecisions : public ::testing::Test {
protected:
    // A download of report.txt into the folder that waits for a filename decision.
    TransferRecord conflicted(std::optional<std::int64_t> size = 5,
                              std::optional<std::string> modified = "20240102030405") const {
        // The defaults equal what existing() puts on disk, 5 bytes and the same second, so a test
        // that changes one argument differs from the local file in that respect alone.
        TransferRecord record;
        record.id = Uuid::random();
        record.created = Date::now();
        record.parent = {"pub"};
        record.file = RemoteEntry("report.txt", EntryKind::file, size, std::move(modified));
        record.destination = FolderGrant::create(folder.path());
        // Both fields matter: a failed record without the conflict, or a paused one with it, is
        // refused when a name is resolved.
        record.state = State::failed;
        record.nameConflict = true;
        return record;
    }

    // The existing local file, modified at localTime.
    void existing(const std::string& name, const std::string& bytes = "hello") const {
        folder.write(name, bytes);
        // The first element is the access time and the second the modification time. Both are
        // fixed so that comparisons with server dates do not depend on when the test runs.
        const struct timespec times[2] = {{localTime, 0}, {localTime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.file(name).c_str(), times, 0), 0);
    }

    // A partial of the record's own, with its stage recorded.
    TransferRecord withPartial(TransferRecord record) const {
        // The file has to exist before its stage is recorded, because the stage is taken from the
        // file on disk.
        folder.write(record.stageName(), "part");
        record.stage = testing::stageOf(folder.file(record.stageName()));
        record.state = State::paused;
        return record;
    }

    // Rebuilds the name under which a discard parks the partial before deleting it. The id is put
    // in lower case because the name is compared with files on disk, where case counts.
    std::string discardName(const TransferRecord& record) const {
        std::string id = record.id.text();
        for (char& c : id)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return ".tervalane-discard-" + id;
    }

    testing::DownloadFolder folder;
};

TEST_F(DownloadDecisions, RuleTextsRoundTrip) {
    for (Rule rule : {Rule::always, Rule::newer, Rule::differentSize, Rule::newerOrDifferentSize})
        EXPECT_EQ(fileReplacementRuleFromText(text(rule)), rule);
    EXPECT_EQ(text(Rule::newerOrDifferentSize), "Replace If Newer or Size Differs");
    // A text that is not one of the stored ones gives no rule rather than a default.
    EXPECT_EQ(fileReplacementRuleFromText("replace"), std::nullopt);
}

TEST_F(DownloadDecisions, ResolvingWithoutANameTakesTheFirstFreeCopyOfTheServerName) {
    existing("report.txt");
    existing("report (2).txt");
    TransferRecord record = conflicted();
    // An earlier choice of local name must not influence the result. With report.txt and report
    // (2).txt taken, the copy is numbered 3 and is derived from the server's name, not from
    // earlier.txt.
    record.localName = "earlier.txt";
    const TransferRecord resolved = resolvingConflict(record, std::nullopt);
    EXPECT_EQ(resolved.localName, "report (3).txt");
    EXPECT_EQ(resolved.detail, "Ready to download as report (3).txt");
    EXPECT_EQ(resolved.state, State::paused);
    EXPECT_EQ(resolved.nameConflict, false);
    EXPECT_EQ(resolved.replacement, std::nullopt);
}

TEST_F(DownloadDecisions, ResolvingRefusesNamesThatAreUnsafeTakenReservedOrTooLong) {
    existing(".hidden");
    // An empty outcome means the name is accepted. The name starting with .tervalane- is refused
    // although no such file exists, since that prefix is reserved. The two long names mark the
    // limit: 255 bytes pass and 256 do not.
    const struct {
        std::string name;
        Outcome outcome;
    } cases[] = {
        {"renamed.txt", {}},
        {".hidden", Case::destinationExists},
        {".tervalane-mine", Case::destinationExists},
        {std::string(256, 'a'), Case::destinationExists},
        {std::string(255, 'a'), {}},
        {"a/b", Case::unsafeName},
        {"..", Case::unsafeName},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcomeOf([&] { resolvingConflict(conflicted(), row.name); }), row.outcome);
    }
}

TEST_F(DownloadDecisions, DecisionsRefuseRecordsInTheWrongStateBeforeTouchingAnything) {
    existing("report.txt");
    // Both helpers take the record by value, so the shared partial keeps its paused state from one
    // refused case to the next.
    const auto pending = [&](TransferRecord record) {
        record.commitPending = true;
        return record;
    };
    const auto inState = [&](TransferRecord record, State state, bool conflict) {
        record.state = state;
        record.nameConflict = conflict;
        return record;
    };
    const FileIdentity reviewed = FileIdentity::atPath(folder.file("report.txt"));
    const TransferRecord partial = withPartial(conflicted());
    const std::function<void()> refused[] = {
        [&] { resolvingConflict(pending(conflicted()), "other.txt"); },
        [&] { resolvingConflict(inState(conflicted(), State::failed, false), "other.txt"); },
        [&] { resolvingConflict(inState(conflicted(), State::paused, true), "other.txt"); },
        [&] { approvingReplacement(pending(conflicted()), Rule::always, std::nullopt); },
        [&] {
            // This queued record is refused for lack of a reviewed identity; the same state with
            // one is approved in the replacement test below.
            approvingReplacement(inState(conflicted(), State::queued, false), Rule::always,
                                 std::nullopt);
        },
        [&] {
            // A reviewed identity does not help a paused record whose conflict is already settled.
            approvingReplacement(inState(conflicted(), State::paused, false), Rule::always,
                                 reviewed);
        },
        [&] { discardingPartial(conflicted()); },
        [&] { discardingPartial(pending(partial)); },
        [&] { discardingPartial(inState(partial, State::running, false)); },
        [&] { discardingPartial(inState(partial, State::committing, false)); },
    };
    for (const auto& action : refused)
        EXPECT_EQ(outcomeOf(action), Outcome(StoreFailure::Case::invalidRecord));
    // The refusals come before any file work, so the partial is still there after the whole list
    // has run.
    EXPECT_TRUE(testing::exists(folder.file(partial.stageName())));
}

TEST_F(DownloadDecisions, ReplacementRulesDecideByServerDateAndSize) {
    existing("report.txt", "hello");
    // The local file has 5 bytes and the time 03:04:05. A server date of 03:04:06 or 03:04:05.5 is
    // newer, while an equal one keeps the local file. With no readable date the server time is
    // used instead, so "not a time" with localTime - 1 counts as older. For the combined rule one
    // proven difference is enough to replace, but keeping the file needs both values: an equal
    // size without a date, or an equal date without a size, stays undecided.
    const struct {
        Rule rule;
        std::optional<std::string> modified;
        std::optional<std::int64_t> serverTime;
        std::optional<std::int64_t> size;
        // Replaced (paused), kept (cancelled) or the error.
        std::variant<State, Case> decision;
    } cases[] = {
        {Rule::always, std::nullopt, std::nullopt, 5, State::paused},
        {Rule::newer, "20240102030406", std::nullopt, 5, State::paused},
        {Rule::newer, "20240102030405", std::nullopt, 99, State::cancelled},
        {Rule::newer, "20240102030405.5", std::nullopt, 5, State::paused},
        {Rule::newer, std::nullopt, localTime + 1, 5, State::paused},
        {Rule::newer, "not a time", localTime - 1, 5, State::cancelled},
        {Rule::newer, std::nullopt, std::nullopt, 99, Case::unknownComparison},
        {Rule::differentSize, "20240102030406", std::nullopt, 5, State::cancelled},
        {Rule::differentSize, std::nullopt, std::nullopt, 6, State::paused},
        {Rule::differentSize, "20240102030406", std::nullopt, std::nullopt,
         Case::unknownComparison},
        {Rule::newerOrDifferentSize, "20240102030405", std::nullopt, 5, State::cancelled},
        {Rule::newerOrDifferentSize, std::nullopt, std::nullopt, 6, State::paused},
        {Rule::newerOrDifferentSize, "20240102030406", std::nullopt, std::nullopt, State::paused},
        {Rule::newerOrDifferentSize, std::nullopt, std::nullopt, 5, Case::unknownComparison},
        {Rule::newerOrDifferentSize, "20240102030405", std::nullopt, std::nullopt,
         Case::unknownComparison},
    };
    for (const auto& row : cases) {
        // Missing values are shown as "-" or -1, so a failure message identifies its row.
        SCOPED_TRACE(std::string(text(row.rule)) + " " + row.modified.value_or("-") + " " +
                     std::to_string(row.serverTime.value_or(-1)) + " " +
                     std::to_string(row.size.value_or(-1)));
        TransferRecord record = conflicted(row.size, row.modified);
        record.serverTime = row.serverTime;
        // Rows that hold an error expect the decision to throw, so there is no returned record to
        // look at.
        if (const Case* error = std::get_if<Case>(&row.decision)) {
            EXPECT_EQ(outcomeOf([&] { approvingReplacement(record, row.rule, std::nullopt); }),
                      Outcome(*error));
            continue;
        }
        const TransferRecord decided = approvingReplacement(record, row.rule, std::nullopt);
        EXPECT_EQ(decided.state, std::get<State>(row.decision));
        // A replacement is recorded just when the file is to be replaced; a kept file must leave
        // none behind. The conflict is settled either way.
        EXPECT_EQ(decided.replacement.has_value(), decided.state == State::paused);
        EXPECT_EQ(decided.nameConflict, false);
    }
}

TEST_F(DownloadDecisions, AReplacementRecordsTheExistingFileAndAFreeBackupName) {
    existing("report.txt", "hello");
    existing("report (2).txt");
    // Taken before the approval, so the match below shows that the recorded replacement describes
    // the file as it was reviewed.
    const struct stat status = testing::statusOf(folder.file("report.txt"));
    const FileIdentity reviewed = FileIdentity::of(status);

    // Imitates a download still being planned: queued, with no conflict noted yet. Approval leaves
    // it queued, whereas a record that failed on the conflict becomes paused.
    TransferRecord planned = conflicted();
    planned.state = State::queued;
    planned.nameConflict.reset();
    const TransferRecord fromPlanning = approvingReplacement(planned, Rule::always, reviewed);
    EXPECT_EQ(fromPlanning.state, State::queued);
    EXPECT_EQ(fromPlanning.detail, "The existing file will be preserved as report (3).txt");
    ASSERT_TRUE(fromPlanning.replacement);
    // The backup takes the first free copy name, and number 2 is already in use.
    EXPECT_EQ(fromPlanning.replacement->backup, "report (3).txt");
    EXPECT_TRUE(fromPlanning.replacement->matches(status));

    const TransferRecord fromReview =
        approvingReplacement(conflicted(), Rule::always, std::nullopt);
    EXPECT_EQ(fromReview.state, State::paused);

    // Both sizes are 5, so the rule keeps the local file and the download ends as cancelled
    // instead of failing.
    const TransferRecord keptEqual = approvingReplacement(conflicted(5), Rule::differentSize, {});
    EXPECT_EQ(keptEqual.state, State::cancelled);
    EXPECT_EQ(keptEqual.detail, "Kept the local file under the selected comparison rule.");
    EXPECT_EQ(keptEqual.replacement, std::nullopt);
}

TEST_F(DownloadDecisions, ApprovalNeedsTheReviewedRegularFileAtTheLocalName) {
    existing("report.txt");
    // The identity is captured before the chmod, so it describes a file state that no longer
    // exists when the approval compares it.
    const FileIdentity reviewed = FileIdentity::atPath(folder.file("report.txt"));
    // Touching the file moves its change time.
    ASSERT_EQ(::chmod(folder.file("report.txt").c_str(), 0640), 0);
    TransferRecord planned = conflicted();
    planned.state = State::queued;
    EXPECT_EQ(outcomeOf([&] { approvingReplacement(planned, Rule::always, reviewed); }),
              Outcome(Case::changedSource));

    TransferRecord linked = conflicted();
    linked.localName = "link.txt";
    // The link leads to a regular file that would qualify by itself, so the refusal shows that the
    // local name is examined without following it.
    ASSERT_EQ(::symlink("report.txt", folder.file("link.txt").c_str()), 0);
    TransferRecord missing = conflicted();
    missing.localName = "missing.txt";
    TransferRecord folderNamed = conflicted();
    folderNamed.localName = "sub";
    ASSERT_EQ(::mkdir(folder.file("sub").c_str(), 0700), 0);
    // No reviewed identity is passed here, so the refusals come from what is found at the name: a
    // link, nothing, or a folder.
    for (const TransferRecord& record : {linked, missing, folderNamed})
        EXPECT_EQ(outcomeOf([&] { approvingReplacement(record, Rule::always, std::nullopt); }),
                  Outcome(Case::changedSource));
}

TEST_F(DownloadDecisions, DiscardingRemovesTheOwnPartialAndFinishesAnInterruptedDiscard) {
    TransferRecord record = conflicted();
    // Set before the partial is made, so the file is written under the name the finished record
    // reports.
    record.stageGeneration = Uuid::random();
    record = withPartial(record);
    const TransferRecord discarded = discardingPartial(record);
    EXPECT_FALSE(testing::exists(folder.file(record.stageName())));
    EXPECT_EQ(discarded.state, State::cancelled);
    EXPECT_EQ(discarded.stage, std::nullopt);
    // The stage is cleared because its file is gone, but the generation is carried over into the
    // discarded record.
    EXPECT_EQ(discarded.stageGeneration, record.stageGeneration);
    EXPECT_EQ(discarded.nameConflict, false);
    EXPECT_EQ(discarded.detail, "Discarded the partial download.");

    // Stopped after its rename: the own file waits under the discard name.
    TransferRecord interrupted = withPartial(conflicted());
    // A rename keeps the inode, so the recorded stage still identifies the file under its new
    // name.
    ASSERT_EQ(::rename(folder.file(interrupted.stageName()).c_str(),
                       folder.file(discardName(interrupted)).c_str()),
              0);
    // The result is checked without being stored, so the same paused record can be discarded once
    // more below, when neither file exists.
    EXPECT_EQ(discardingPartial(interrupted).state, State::cancelled);
    EXPECT_FALSE(testing::exists(folder.file(discardName(interrupted))));

    // Nothing left at either name.
    EXPECT_EQ(discardingPartial(interrupted).state, State::cancelled);

    // Recorded before a reboot gave the file system another device number.
    TransferRecord renumbered = withPartial(conflicted());
    // Just the device differs while the inode still matches, and that must not stop the record
    // from removing its own file.
    renumbered.stage->device += 1;
    EXPECT_EQ(discardingPartial(renumbered).state, State::cancelled);
    EXPECT_FALSE(testing::exists(folder.file(renumbered.stageName())));
}

TEST_F(DownloadDecisions, DiscardingLeavesFilesThatAreNotTheRecordsOwn) {
    // A partial with a second link.
    const TransferRecord linked = withPartial(conflicted());
    // The extra link raises the file's link count to 2, which is enough to refuse the discard even
    // though the inode is the recorded one.
    ASSERT_EQ(::link(folder.file(linked.stageName()).c_str(), folder.file("second name").c_str()),
              0);
    EXPECT_EQ(outcomeOf([&] { discardingPartial(linked); }), Outcome(Case::invalidStage));
    EXPECT_TRUE(testing::exists(folder.file(linked.stageName())));

    // Another file at the partial name.
    TransferRecord replaced = withPartial(conflicted());
    // Changing the recorded inode has the same effect as putting a different file at the name.
    // Unlike a changed device number, this mismatch is refused.
    replaced.stage->inode += 1;
    EXPECT_EQ(outcomeOf([&] { discardingPartial(replaced); }), Outcome(Case::invalidStage));
    EXPECT_TRUE(testing::exists(folder.file(replaced.stageName())));

    // Another file at the discard name: the partial is not moved onto it.
    const TransferRecord blocked = withPartial(conflicted());
    folder.write(discardName(blocked), "someone else's");
    EXPECT_EQ(outcomeOf([&] { discardingPartial(blocked); }), Outcome(Case::invalidStage));
    // Reading both contents shows more than existence would: a rename onto the occupied name would
    // have replaced the other file's bytes with "part".
    EXPECT_EQ(folder.read(blocked.stageName()), "part");
    EXPECT_EQ(folder.read(discardName(blocked)), "someone else's");
}

} // namespace
} // namespace tervalane
