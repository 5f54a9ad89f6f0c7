/*
 * Tabulates which combinations of record fields validateLifecycle admits and which error it gives
 * for the others. Each row builds a record, often by taking a valid one from a helper and changing
 * the fields under test, and outcomeOf turns the result of validation into a value the table can
 * compare. The rows set up no store and no files, so the record's own consistency is what is
 * judged. A new failing row should carry a single fault, since an earlier check could otherwise
 * hide the one it is there for.
 */
#include "RecordTesting.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/TervalaneError.h"

#include <functional>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using testing::newCopy;
using testing::publishedCopy;
using testing::revisionOf;
using testing::snapshotOf;

enum class Outcome { passes, invalidRecord, unsafeName };

// Lets GoogleTest print a mismatch by name instead of as a bare value.
std::ostream& operator<<(std::ostream& out, Outcome outcome) {
    return out << (outcome == Outcome::passes          ? "passes"
                   : outcome == Outcome::invalidRecord ? "invalidRecord"
                                                       : "unsafeName");
}

// The expectations in the handlers catch an exception of the right type but the wrong kind, which
// the returned value alone would hide. Other exception types pass through and fail the test.
Outcome outcomeOf(const RemoteEdit& edit) {
    try {
        edit.validateLifecycle();
    } catch (const RemoteEditOpenFailure& failure) {
        EXPECT_EQ(failure.kind(), RemoteEditOpenFailure::Case::invalidRecord);
        return Outcome::invalidRecord;
    } catch (const TervalaneError& error) {
        EXPECT_EQ(error.kind(), TervalaneError::Case::unsafeName);
        return Outcome::unsafeName;
    }
    return Outcome::passes;
}

const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The revision rows below lean on the sizes 7 and 9, as a target must have its snapshot's size.
// Both snapshots share one digest, so only id and size tell them apart.
const auto first = snapshotOf("11111111-2222-4333-8444-555555555555", 7, emptyDigest);
const auto second = snapshotOf("66666666-7777-4888-8999-AAAAAAAAAAAA", 9, emptyDigest);

// Published twice: first, then second.
RemoteEdit publishedTwice() {
    RemoteEdit edit = publishedCopy(second);
    // Put in front, so that second stays the last revision, the one a finished record's source has
    // to match.
    edit.publishedRevisions->insert(edit.publishedRevisions->begin(),
                                    revisionOf(first, "report.txt"));
    return edit;
}

// The original is passed through the constructor, so the record is built anew from the parts of a
// valid copy. The flag is not among the arguments and has to be set afterwards.
RemoteEdit withOriginal(RemoteEntry original) {
    const RemoteEdit copy = newCopy();
    RemoteEdit edit(copy.id(), copy.endpoint(), copy.parent(), std::move(original));
    edit.uploadReplacement = false;
    return edit;
}

struct LifecycleCase {
    const char* what;
    std::function<RemoteEdit()> record;
    Outcome outcome;
};

TEST(Lifecycle, AdmitsTheStatesOpeningAndPublishingLeave) {
    // The original named .. is also a folder, two faults in one record; the expected unsafeName
    // means that the name is checked before the kind.
    const std::vector<LifecycleCase> cases = {
        {"as opened", [] { return newCopy(); }, Outcome::passes},
        {"original a folder",
         [] { return withOriginal(RemoteEntry("report.txt", EntryKind::directory, 42)); },
         Outcome::invalidRecord},
        {"original without a size",
         [] { return withOriginal(RemoteEntry("report.txt", EntryKind::file)); },
         Outcome::invalidRecord},
        {"original named .., and a folder",
         [] { return withOriginal(RemoteEntry("..", EntryKind::directory)); }, Outcome::unsafeName},
        {"parent with a slash",
         [] {
             const RemoteEdit copy = newCopy();
             return RemoteEdit(copy.id(), copy.endpoint(), {"srv", "a/b"}, copy.original());
         },
         Outcome::unsafeName},
        {"target name with a slash",
         [] {
             RemoteEdit edit = newCopy();
             edit.targetName = "a/b";
             // Without a draft this record would have a second fault, as a later row shows.
             edit.draft = "Tervalane Edit-X";
             return edit;
         },
         Outcome::unsafeName},
        {"retained backup name with a slash is not checked",
         [] {
             RemoteEdit edit = publishedCopy(first);
             edit.retainedBackupNames = std::vector<std::string>{"a/b"};
             return edit;
         },
         Outcome::passes},
        {"published once", [] { return publishedCopy(first); }, Outcome::passes},
        {"published twice", publishedTwice, Outcome::passes},
        {"two revisions of one snapshot id",
         [] {
             RemoteEdit edit = publishedTwice();
             edit.publishedRevisions->front().snapshot.id = second.id;
             // The front revision keeps its size of 7, so a 7-byte target still fits it and the
             // repeated id is the only fault. The different file name does not make up for it.
             edit.publishedRevisions->front().target = RemoteEntry("old.txt", EntryKind::file, 7);
             return edit;
         },
         Outcome::invalidRecord},
        {"a digest with an upper-case letter",
         [] {
             RemoteEdit edit = publishedTwice();
             // The digest starts with a lower-case e, so this changes its spelling but not its
             // hexadecimal value.
             edit.publishedRevisions->front().snapshot.sha256[0] = 'E';
             return edit;
         },
         Outcome::invalidRecord},
        {"a digest of 63 characters",
         [] {
             RemoteEdit edit = publishedTwice();
             edit.publishedRevisions->front().snapshot.sha256.pop_back();
             return edit;
         },
         Outcome::invalidRecord},
        {"a target one byte off its snapshot",
         [] {
             RemoteEdit edit = publishedTwice();
             edit.publishedRevisions->front().target =
                 RemoteEntry("report.txt", EntryKind::file, 8);
             return edit;
         },
         Outcome::invalidRecord},
        {"finished, target name in another normalisation",
         [] {
             // Both names show as the same word: here the accented letter is one code point, C3
             // A9, while below it is a plain e followed by the combining accent CC 81. They must
             // count as different, so names are to be compared without normalising.
             RemoteEdit edit = publishedCopy(first, "caf\xc3\xa9.txt");
             edit.targetName = "cafe\xcc\x81.txt";
             return edit;
         },
         Outcome::invalidRecord},
        {"finished, source of an earlier revision",
         [] {
             RemoteEdit edit = publishedTwice();
             edit.publicationSource = first;
             return edit;
         },
         Outcome::invalidRecord},
        {"finished without a draft",
         [] {
             RemoteEdit edit = publishedCopy(first);
             edit.draft.reset();
             return edit;
         },
         Outcome::invalidRecord},
        {"last snapshot removed",
         [] {
             RemoteEdit edit = publishedTwice();
             // A finished record must still have the snapshot it published last; the same flag on
             // the earlier revision passes in the next row.
             edit.publishedRevisions->back().localSnapshotRemoved = true;
             return edit;
         },
         Outcome::invalidRecord},
        {"earlier snapshot removed",
         [] {
             RemoteEdit edit = publishedTwice();
             edit.publishedRevisions->front().localSnapshotRemoved = true;
             return edit;
         },
         Outcome::passes},
        {"revisions without a source",
         [] {
             RemoteEdit edit = publishedCopy(first);
             edit.finished = false;
             edit.publicationSource.reset();
             return edit;
         },
         Outcome::invalidRecord},
        {"a further publication under way",
         [] {
             RemoteEdit edit = publishedCopy(first);
             edit.finished = false;
             // While unfinished, the source may be ahead of the revisions: it names second
             // although only first has been published.
             edit.publicationSource = second;
             return edit;
         },
         Outcome::passes},
        {"a source that is not well formed",
         [] {
             RemoteEdit edit = publishedCopy(first);
             edit.finished = false;
             edit.publicationSource = snapshotOf(second.id.text(), -1, emptyDigest);
             return edit;
         },
         Outcome::invalidRecord},
        {"a first publication under way",
         [] {
             RemoteEdit edit = newCopy();
             edit.publicationSource = first;
             edit.targetName = "report.txt";
             edit.draft = "Tervalane Edit-X";
             return edit;
         },
         Outcome::passes},
        {"a source without a draft",
         [] {
             RemoteEdit edit = newCopy();
             edit.publicationSource = first;
             edit.targetName = "report.txt";
             return edit;
         },
         Outcome::invalidRecord},
        {"finished without revisions (older form)",
         [] {
             RemoteEdit edit = newCopy();
             // With no revisions and no source, finished by itself is enough. The next row adds a
             // source, target name and draft and is refused, since a finished source needs a
             // revision to match.
             edit.finished = true;
             return edit;
         },
         Outcome::passes},
        {"finished without revisions, with a source",
         [] {
             RemoteEdit edit = newCopy();
             edit.finished = true;
             edit.publicationSource = first;
             edit.targetName = "report.txt";
             edit.draft = "Tervalane Edit-X";
             return edit;
         },
         Outcome::invalidRecord},
        {"a published upload replacement",
         [] {
             RemoteEdit edit = newCopy();
             // An upload replacement may finish with a target name and a draft but no revisions,
             // where a copy under edit may not keep a source without them.
             edit.uploadReplacement = true;
             edit.finished = true;
             edit.targetName = "report.txt";
             edit.draft = "Tervalane Edit-X";
             return edit;
         },
         Outcome::passes},
        {"target name without a draft, new copy",
         [] {
             RemoteEdit edit = newCopy();
             edit.targetName = "report.txt";
             return edit;
         },
         Outcome::invalidRecord},
        {"target name without a draft, older form",
         [] {
             RemoteEdit edit = newCopy();
             edit.finished = true;
             edit.targetName = "report.txt";
             return edit;
         },
         Outcome::invalidRecord},
        {"an empty revision list as an absent one",
         [] {
             RemoteEdit edit = newCopy();
             // Present but empty must count the same as absent: this row and the next repeat the
             // two older-form rows with an empty list and expect the same outcomes.
             edit.publishedRevisions = std::vector<RemoteEdit::PublishedRevision>{};
             edit.finished = true;
             return edit;
         },
         Outcome::passes},
        {"an empty revision list, finished with a source",
         [] {
             RemoteEdit edit = newCopy();
             edit.publishedRevisions = std::vector<RemoteEdit::PublishedRevision>{};
             edit.finished = true;
             edit.publicationSource = first;
             edit.targetName = "report.txt";
             edit.draft = "Tervalane Edit-X";
             return edit;
         },
         Outcome::invalidRecord},
    };
    for (const LifecycleCase& lifecycle : cases)
        EXPECT_EQ(outcomeOf(lifecycle.record()), lifecycle.outcome) << lifecycle.what;
}

} // namespace
} // namespace tervalane
