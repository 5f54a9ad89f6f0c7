/*
 * Tests how a kept copy is found again for a file on the server, and how the content of Working is
 * replaced from an open descriptor. For the search, helpers build a copy with its files,
 * optionally turn it into a published one, and save its record in a fresh store. The order
 * matters: the files must be in place before a snapshot is captured, and the record must be saved
 * after the last change to the object. search() then reduces a result or a known failure to one
 * Outcome, so that table rows can be compared by value.
 */
#include "CopyOnDisk.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditOpenFailure.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "testing/TemporaryFolder.h"
#include "transport/CancellationToken.h"
#include "transport/Connection.h"
#include "transport/tests/ErrorMatchers.h"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::placeFiles;
using testing::readBytes;
using testing::writeBytes;

// Twelve bytes. listedEntry() takes its size from here, but the row that builds its own entry
// writes the 12 out.
const std::string bytes = "server text\n";

// Only the user can vary, so a copy made for "bob" differs from the searched account in nothing
// else. The Latin-1 filename encoding matters below: it has a byte for é but none for the euro
// sign.
Connection account(const std::string& user = "ada") {
    return Connection(TransferProtocol::ftp, "files.example.com", 2121, user, "secret", true,
                      std::nullopt, false, FTPFilenameEncoding::latin1);
}

const RemotePath folder({"srv", "www"});

// The entry as a listing of the server shows it.
RemoteEntry listedEntry(const std::string& name = "report.txt") {
    RemoteEntry entry(name, EntryKind::file, static_cast<std::int64_t>(bytes.size()),
                      "20240101120000");
    // In UTF-8 this é takes two bytes, c3 a9, whereas a Latin-1 server sends the single byte e9.
    // The raw form is kept in wireName; other names get none.
    if (name == "\xc3\xa9.txt")
        entry.wireName = Bytes{0xe9, '.', 't', 'x', 't'};
    return entry;
}

// A kept copy with its files, opened on the account in the folder.
RemoteEdit keptCopy(RemoteEntry original, const Connection& connection = account(),
                    const RemotePath& parent = folder) {
    // Each call takes a new random id, so several copies can be saved side by side in one store.
    RemoteEdit edit(Uuid::random(), TransferRecord::Endpoint(connection), parent.components(),
                    std::move(original));
    edit.uploadReplacement = false;
    edit.detail = "Working copy ready";
    placeFiles(edit, bytes);
    return edit;
}

// Captures Working, so the files must already be placed. The one snapshot serves as the published
// revision and as the publication source, and the target name, draft and finished flag are set
// together. The caller still has to save the returned copy.
RemoteEdit publishedAs(RemoteEdit edit, const std::string& target) {
    const RemoteEdit::PublicationSnapshot snapshot =
        edit.captureWorking(*CancellationToken::make());
    edit.publishedRevisions = std::vector{testing::revisionOf(snapshot, target)};
    edit.publicationSource = snapshot;
    edit.targetName = target;
    edit.draft = "Tervalane Edit-11111111-2222-4333-8444-555555555555";
    edit.finished = true;
    return edit;
}

// A copy of the older form whose publication wrote to target.
RemoteEdit legacyTargeting(RemoteEdit edit, const std::string& target) {
    // No revision is recorded, so a search can learn the published target only from this name.
    edit.targetName = target;
    edit.draft = "Tervalane Edit-11111111-2222-4333-8444-555555555555";
    edit.finished = true;
    return edit;
}

// The first two values are ordinary results; each of the others stands for one kind of failure.
// Their order must match the names printed below, which are looked up by the value's number.
enum class Outcome {
    none,
    theCopy,
    invalidRecord,
    ambiguous,
    recovery,
    unavailable,
    changed,
    unformable,
};

std::ostream& operator<<(std::ostream& out, Outcome outcome) {
    static const char* const names[] = {"none",     "theCopy",     "invalidRecord", "ambiguous",
                                        "recovery", "unavailable", "changed",       "unformable"};
    return out << names[static_cast<int>(outcome)];
}

// A search that throws has no flag to report, so leftOutUnreadable stays false for the failure
// outcomes.
struct Search {
    Outcome outcome;
    bool leftOutUnreadable = false;
};

// Runs the search for the usual account and folder and checks the id of a copy it finds, so
// callers need to compare only the outcome. expectedID is not looked at when there is no copy.
Search search(SiteStore& store, const RemoteEntry& entry, const std::string& expectedID) {
    try {
        const RemoteEdit::RetainedSearch found =
            RemoteEdit::retainedCopy(entry, folder, account(), store, *CancellationToken::make());
        // The flag is passed on here too: a search may find nothing and still have skipped a
        // record it could not read.
        if (!found.copy)
            return {Outcome::none, found.leftOutUnreadable};
        EXPECT_EQ(found.copy->id().text(), expectedID);
        return {Outcome::theCopy, found.leftOutUnreadable};
    } catch (const RemoteEditOpenFailure& failure) {
        switch (failure.kind()) {
        case RemoteEditOpenFailure::Case::invalidRecord:
            return {Outcome::invalidRecord};
        case RemoteEditOpenFailure::Case::ambiguousCopies:
            return {Outcome::ambiguous};
        case RemoteEditOpenFailure::Case::unavailableCopy:
            return {Outcome::unavailable};
        // Has no outcome of its own: the break leaves the switch and control goes on to the
        // failure at the end.
        case RemoteEditOpenFailure::Case::preparing:
            break;
        }
    } catch (const RemoteEditManagementFailure& failure) {
        if (failure.kind() == RemoteEditManagementFailure::Case::recoveryRequired)
            return {Outcome::recovery};
    } catch (const StoreFailure& failure) {
        if (failure.kind() == StoreFailure::Case::editChanged)
            return {Outcome::changed};
    } catch (const TervalaneError& error) {
        if (error.kind() == TervalaneError::Case::filenameEncoding)
            return {Outcome::unformable};
    }
    // Reached by the exception types above when their kind is not one a row may expect. Exceptions
    // of other types leave the function and fail the test themselves.
    ADD_FAILURE() << "an unexpected failure";
    return {Outcome::none};
}

// Saves the record again, with another status, once the proof reads path.
class SaveWhileReading {
public:
    // The watch is in place before the thread starts, so a read that begins right after
    // construction is not missed. The store is held by reference and must outlive this object.
    SaveWhileReading(SiteStore& store, RemoteEdit edit, const std::string& path)
        : watch_(::inotify_init1(IN_CLOEXEC)) {
        ::inotify_add_watch(watch_, path.c_str(), IN_ACCESS);
        thread_ = std::jthread([this, &store, edit = std::move(edit)]() mutable {
            char event[4096];
            pollfd ready{watch_, POLLIN, 0};
            // Waits at most 10,000 milliseconds. If path is never read, the thread ends without
            // saving instead of hanging the test, and the expected outcome then fails to appear.
            if (::poll(&ready, 1, 10000) == 1 && ::read(watch_, event, sizeof event) > 0) {
                edit.detail = "Saved elsewhere";
                edit.save(store);
            }
        });
    }
    ~SaveWhileReading() {
        // Joined here although jthread would do it itself: members are destroyed only after this
        // body, and by then the descriptor the thread waits on would be closed.
        thread_.join();
        ::close(watch_);
    }

private:
    int watch_;
    std::jthread thread_;
};

struct RetainedCase {
    const char* what;
    // Saves the records; returns the id of the copy expected.
    std::function<std::string(SiteStore&)> records;
    Outcome outcome;
    bool leftOutUnreadable = false;
    RemoteEntry entry = listedEntry();
};

// Each row fills a store, then searches it for the row's entry. The rows cover records that do not
// match, the ways a record can match, and records that make the search fail.
TEST(RetainedCopy, FindsTheOneProvenCopyOfTheServerFile) {
    // Saves and returns the id, so a row can name the expected copy in the same expression. Rows
    // that expect none return an empty string, which is not compared.
    const auto saved = [](SiteStore& store, const RemoteEdit& edit) {
        edit.save(store);
        return edit.id().text();
    };
    // Valid JSON, but its id is no UUID and the other keys are missing, so it cannot be decoded.
    // It is put into the store directly because save() could not produce it.
    const auto unreadable = [](SiteStore& store) {
        store.put(recordKind::edit, Uuid::random().text(), bytesOf(R"({"id":"not a record"})"));
    };
    const std::vector<RetainedCase> cases = {
        {"no records", [](SiteStore&) { return std::string(); }, Outcome::none},
        {"another account",
         [&](SiteStore& store) {
             saved(store, keptCopy(listedEntry(), account("bob")));
             return std::string();
         },
         Outcome::none},
        {"another folder",
         [&](SiteStore& store) {
             saved(store, keptCopy(listedEntry(), account(), RemotePath({"srv"})));
             return std::string();
         },
         Outcome::none},
        {"the same name in other raw bytes",
         [&](SiteStore& store) {
             RemoteEntry other = listedEntry();
             // The shown name equals the searched one, yet the raw bytes have 0xff at the end. The
             // raw bytes decide, so this is another file.
             other.wireName = Bytes{'r', 'e', 'p', 'o', 'r', 't', '.', 't', 'x', 't', 0xff};
             saved(store, keptCopy(other));
             return std::string();
         },
         Outcome::none},
        {"the original", [&](SiteStore& store) { return saved(store, keptCopy(listedEntry())); },
         Outcome::theCopy},
        {"the last published target",
         [&](SiteStore& store) {
             // The original is draft.txt, so the match can come only from the target it was
             // published to.
             return saved(store, publishedAs(keptCopy(listedEntry("draft.txt")), "report.txt"));
         },
         Outcome::theCopy},
        {"the target name by its wire identity",
         [&](SiteStore& store) {
             // Stored without raw bytes, so its own identity is the UTF-8 one.
             return saved(store,
                          legacyTargeting(keptCopy(RemoteEntry("\xc3\xa9.txt", EntryKind::file, 12,
                                                               "20240101120000")),
                                          "\xc3\xa9.txt"));
         },
         Outcome::theCopy, false, listedEntry("\xc3\xa9.txt")},
        {"a target name that cannot be formed here",
         [&](SiteStore& store) {
             // The euro sign has no byte in Latin-1, so its name on the server cannot be formed.
             // The search must throw instead of answering that there is no copy.
             saved(store, legacyTargeting(keptCopy(listedEntry("old.txt")), "\xe2\x82\xac.txt"));
             return std::string();
         },
         Outcome::unformable, false, listedEntry("\xe2\x82\xac.txt")},
        {"an undecodable record beside the copy",
         [&](SiteStore& store) {
             // A record that cannot be decoded is skipped and reported through the flag; it does
             // not hide the good copy beside it.
             unreadable(store);
             return saved(store, keptCopy(listedEntry()));
         },
         Outcome::theCopy, true},
        {"an undecodable record alone",
         [&](SiteStore& store) {
             unreadable(store);
             return std::string();
         },
         Outcome::none, true},
        {"a record under another id",
         [&](SiteStore& store) {
             const RemoteEdit edit = keptCopy(listedEntry("other.txt"));
             // The content is a valid record of an unrelated file; only the id inside differs from
             // the id it is stored under. That fails the whole search, whereas an undecodable
             // record is merely left out.
             store.put(recordKind::edit, Uuid::random().text(), bytesOf(edit.storedForm()));
             return std::string();
         },
         Outcome::invalidRecord},
        {"a record breaking a lifecycle rule",
         [&](SiteStore& store) {
             RemoteEdit edit = keptCopy(listedEntry("other.txt"));
             // A target name on a copy that is not finished and has no draft breaks the record's
             // rules. It fails the search even though the copy is for other.txt.
             edit.targetName = "other.txt";
             saved(store, edit);
             return std::string();
         },
         Outcome::invalidRecord},
        {"two copies",
         [&](SiteStore& store) {
             // One copy matches by its original and the other by its published target. Neither
             // takes precedence, so the search refuses to choose.
             saved(store, keptCopy(listedEntry()));
             saved(store, publishedAs(keptCopy(listedEntry("draft.txt")), "report.txt"));
             return std::string();
         },
         Outcome::ambiguous},
        {"a copy with a journal",
         [&](SiteStore& store) {
             RemoteEdit edit = keptCopy(listedEntry());
             // A pending operation alone is enough to require recovery, even one that lists no
             // files.
             edit.localOperation = RemoteEdit::LocalOperation{
                 Uuid::random(), RemoteEdit::LocalOperation::Kind::discard, {}, {}, {}, {}};
             return saved(store, edit);
         },
         Outcome::recovery},
        {"a copy whose snapshot was altered",
         [&](SiteStore& store) {
             const RemoteEdit edit = publishedAs(keptCopy(listedEntry()), "report.txt");
             const std::string snapshot =
                 edit.file("Publications/" + edit.publishedRevisions->back().snapshot.id.text());
             ::chmod(snapshot.c_str(), 0600);
             // Also twelve bytes, so the length cannot give the change away.
             writeBytes(snapshot, "SERVER TEXT\n");
             return saved(store, edit);
         },
         Outcome::unavailable},
        {"a copy whose Working was edited",
         [&](SiteStore& store) {
             const RemoteEdit edit = keptCopy(listedEntry());
             // Unlike a snapshot, Working may differ from what was recorded, here even in length,
             // and the copy is still found.
             writeBytes(edit.file("Working"), "edited, and longer\n");
             return saved(store, edit);
         },
         Outcome::theCopy},
    };
    for (const RetainedCase& retained : cases) {
        // A new workspace for every row, so records do not add up and make later searches
        // ambiguous.
        testing::TemporaryFolder workspace;
        SiteStore store(workspace.path());
        const std::string id = retained.records(store);
        const Search found = search(store, retained.entry, id);
        EXPECT_EQ(found.outcome, retained.outcome) << retained.what;
        EXPECT_EQ(found.leftOutUnreadable, retained.leftOutUnreadable) << retained.what;
    }
}

// Saves the same id with another detail while the search is reading the snapshot. The search must
// notice that its record is out of date and fail with editChanged instead of returning it.
TEST(RetainedCopy, ARecordSavedAgainDuringTheProofIsNotReturned) {
    testing::TemporaryFolder workspace;
    SiteStore store(workspace.path());
    RemoteEdit edit = keptCopy(listedEntry());
    // A snapshot large enough that its digest is still being read when the
    // record is saved again.
    writeBytes(edit.file("Working"), std::string(32 << 20, 's'));
    // Captures Working as it is now, so the 32 MiB have to be written before this line for the
    // snapshot to be large.
    edit = publishedAs(edit, "report.txt");
    edit.save(store);
    const std::string snapshot =
        edit.file("Publications/" + edit.publishedRevisions->back().snapshot.id.text());
    {
        // Must live through the search. Its destructor, at the end of the block, waits for the
        // saving thread, so the store is still there when that thread uses it.
        const SaveWhileReading saving(store, edit, snapshot);
        EXPECT_EQ(search(store, listedEntry(), edit.id().text()).outcome, Outcome::changed);
    }
}

// What Working holds after a replacement, and that nothing else is left.
struct Incoming {
    std::string working;
    std::vector<std::string> names;
};

Incoming afterwards(const RemoteEdit& edit) {
    Incoming found{readBytes(edit.file("Working")), {}};
    // A temporary file left behind by a replacement would show up here as a second name.
    for (const auto& entry : fs::directory_iterator(edit.folder() + "/Working"))
        found.names.push_back(entry.path().filename());
    return found;
}

// Working must end up holding the first size bytes of the source or, after a failure, exactly what
// it held before.
TEST(WorkingSource, ReplacesWorkingOnlyWithTheWholeSource) {
    testing::TemporaryFolder here;
    const std::string sourcePath = here.file("source");
    writeBytes(sourcePath, "0123456789");
    const std::vector<std::string> onlyWorking{"report.txt"};
    struct SourceCase {
        const char* what;
        std::int64_t size;
        bool cancelled;
        int failingCheck; // the run of the check that fails; 0 for none
        std::optional<TervalaneError::Case> failure;
        std::string working;
    };
    // The source has ten bytes. Size 4 takes "0123", size 0 empties Working, and 11 asks for one
    // byte more than there is and fails. A cancelled token stops a copy of ten bytes but not one
    // of none.
    const SourceCase cases[] = {
        {"nothing", 0, false, 0, {}, ""},
        {"a prefix", 4, false, 0, {}, "0123"},
        {"nothing, cancelled (nothing is polled)", 0, true, 0, {}, ""},
        {"a short source", 11, false, 0, TervalaneError::Case::changedSource, bytes},
        {"cancelled", 10, true, 0, TervalaneError::Case::cancelled, bytes},
        {"the check failing after the copy", 10, false, 2, TervalaneError::Case::changedSource,
         bytes},
    };
    for (const SourceCase& source : cases) {
        const RemoteEdit edit = keptCopy(listedEntry());
        const int descriptor = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        auto token = CancellationToken::make();
        if (source.cancelled)
            token->cancel();
        int checks = 0;
        const auto check = [&] {
            // Counts from 1, so a failingCheck of 0 never matches. The value 2 throws in the
            // second run, which comes after the bytes were copied.
            if (++checks == source.failingCheck)
                throw TervalaneError(TervalaneError::Case::changedSource);
        };
        try {
            edit.setWorkingSource(descriptor, source.size, *token, check);
            EXPECT_FALSE(source.failure) << source.what;
            // A successful replacement runs the check exactly twice.
            EXPECT_EQ(checks, 2) << source.what;
        } catch (const TervalaneError& error) {
            EXPECT_EQ(std::optional(error.kind()), source.failure) << source.what;
        }
        // Seeking by 0 from the current position only reports it. It must still be 0, after
        // failures as well, so the source has to be read without moving the descriptor.
        EXPECT_EQ(::lseek(descriptor, 0, SEEK_CUR), 0) << "the source's position stays";
        ::close(descriptor);
        const Incoming found = afterwards(edit);
        EXPECT_EQ(found.working, source.working) << source.what;
        EXPECT_EQ(found.names, onlyWorking) << source.what;
        struct stat status {};
        ::lstat(edit.file("Working").c_str(), &status);
        // The mask keeps the permission bits and drops the file type. The mode must be 0600
        // whether Working was replaced or left alone.
        EXPECT_EQ(status.st_mode & 07777, 0600u) << source.what;
        fs::remove_all(edit.folder());
    }
}

} // namespace
} // namespace tervalane
