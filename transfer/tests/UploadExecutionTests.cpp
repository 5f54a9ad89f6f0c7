/*
 * Prepares upload batches from local files, runs them with resume against test servers and checks
 * the server's files, the stored batch and the error. prepare saves the batch and one record for
 * each item; resume works from these and saves its progress, so a later resume can go on where an
 * earlier one stopped. Tests interfere through the update and save callbacks, a cancellation
 * token, database triggers or edited records. Because resume leaves the batch object it is called
 * on as it was, outcomes are read back from the store.
 */
#include "platform/Bytes.h"
#include "platform/FileSystem.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/tests/LinkedDataHome.h"
#include "remote-edit/tests/PublicationServer.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "store/TransferQueueRecords.h"
#include "store/tests/RawDatabase.h"
#include "testing/PatternedBytes.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/UploadBatch.h"
#include "transport/TervalaneError.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::PublicationServer;
using testing::PublicationSite;
using testing::readTextFile;
using testing::writeTextFile;
using Case = TervalaneError::Case;
using Json = nlohmann::ordered_json;

// Registered during static initialisation and owned by GoogleTest from then on, so it is never
// deleted here.
[[maybe_unused]] auto* const dataHome =
    ::testing::AddGlobalTestEnvironment(new testing::LinkedDataHome);

// Every file below a folder by its relative path, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
    // Hidden names are included, so a stage left behind shows up in a comparison. Empty folders do
    // not, as only regular files are listed.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder)] = readTextFile(entry.path());
    return files;
}

// An empty result means that nothing was thrown; that is what the comparisons with "" below stand
// for.
template <typename Action> std::string failureOf(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class UploadExecution : public ::testing::TestWithParam<PublicationSite> {
protected:
    // Creates the folders on the way and returns the full path, which can be passed on to prepare
    // as a source.
    std::string local(const std::string& relative, const std::string& bytes) {
        const std::string path = root + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        writeTextFile(path, bytes);
        return path;
    }
    // With neither keepBoth nor a replacement rule, a file that already exists on the server is
    // skipped.
    UploadBatch prepare(const std::vector<std::string>& sources, bool keepBoth = false,
                        std::optional<UploadBatch::ExistingFile> replacement = std::nullopt) {
        return UploadBatch::prepare(sources, root, server.parent(), std::nullopt, keepBoth,
                                    server.connection(), store, *CancellationToken::make(),
                                    replacement);
    }
    // Uses nothing but the batch's ID, so an outdated copy is good enough to find the current
    // record.
    UploadBatch stored(const UploadBatch& batch) {
        return Json::parse(textView(*store.record(recordKind::upload, batch.id.text())))
            .get<UploadBatch>();
    }
    // Returns the error text, or "" on success. The updates of several runs in one test add up in
    // the same vector.
    std::string resumeFailure(const UploadBatch& batch) {
        return failureOf([&] {
            batch.resume(server.connection(), store, *CancellationToken::make(),
                         [&](const UploadBatch& seen) { updates.push_back(seen); });
        });
    }

    PublicationServer server{GetParam()};
    testing::TemporaryFolder local_;
    // Initialised from local_, so it has to be declared after it. The real path is used, with
    // links in the temporary folder's path resolved.
    std::string root = [&] {
        const std::string path = platform::realPath(local_.path()) + "/root";
        fs::create_directory(path);
        return path;
    }();
    testing::TemporaryFolder workspace;
    SiteStore store{workspace.path()};
    std::vector<UploadBatch> updates;
};

TEST_P(UploadExecution, ANestedTreeArrivesByteForByte) {
    // Four files: a larger one, a dot file, one inside a hidden folder and an empty one. The
    // user's own hidden names must arrive like any others.
    local("site/index.html", testing::patternedBytes(70000, 1));
    local("site/.htaccess", "deny\n");
    local("site/img/.hidden/logo.svg", testing::patternedBytes(3000, 2));
    local("site/img/empty", "");
    const UploadBatch batch = prepare({root + "/site"});
    EXPECT_EQ(resumeFailure(batch), "");

    EXPECT_EQ(filesBelow(server.file("site")), filesBelow(root + "/site"));
    EXPECT_TRUE(fs::is_directory(server.file("site/img/.hidden")));
    const UploadBatch done = stored(batch);
    EXPECT_EQ(done.state, "Completed");
    EXPECT_EQ(done.details, "Uploaded and verified 4 files.");
    // A completed batch gives up its plan and its item records; only the batch record with its
    // result stays.
    EXPECT_FALSE(done.plan);
    EXPECT_TRUE(store.records(recordKind::uploadItems(batch.id)).empty());
    for (const auto& entry : fs::recursive_directory_iterator(server.server().root()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tervalane-upload-"))
            << entry.path();
    // Asserted, since back() on an empty vector is undefined.
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().state, "Completed");
}

INSTANTIATE_TEST_SUITE_P(Servers, UploadExecution,
                         ::testing::Values(PublicationSite::openSsh, PublicationSite::ftpWithTls,
                                           PublicationSite::implicitFtps),
                         testing::nameOfSite);

// Adds nothing to the fixture; the separate class lets these tests run on a different list of
// servers.
class UploadPolicies : public UploadExecution {};

TEST_P(UploadPolicies, KeepBothTakesTheNextFreeCopyName) {
    // With report.pdf and report (2).pdf taken, the next free number is 3. The number goes before
    // the last extension only, giving "archive.tar (2).gz", and a leading dot does not start an
    // extension, giving ".profile (2)".
    for (const char* taken : {"report.pdf", "report (2).pdf", "archive.tar.gz", ".profile"})
        writeTextFile(server.file(taken), "theirs");
    const UploadBatch batch = prepare(
        {local("report.pdf", "a"), local("archive.tar.gz", "b"), local(".profile", "c")}, true);
    EXPECT_EQ(resumeFailure(batch), "");
    EXPECT_EQ(readTextFile(server.file("report (3).pdf")), "a");
    EXPECT_EQ(readTextFile(server.file("archive.tar (2).gz")), "b");
    EXPECT_EQ(readTextFile(server.file(".profile (2)")), "c");
    for (const char* taken : {"report.pdf", "report (2).pdf", "archive.tar.gz", ".profile"})
        EXPECT_EQ(readTextFile(server.file(taken)), "theirs") << taken;
}

TEST_P(UploadPolicies, ReplacingKeepsTheServerFileAsABackupAndClearsTheWorkingCopy) {
    writeTextFile(server.file("report.txt"), "old version\n");
    const UploadBatch batch =
        prepare({local("report.txt", "new version\n")}, false, UploadBatch::ExistingFile::replace);
    EXPECT_EQ(resumeFailure(batch), "");
    EXPECT_EQ(readTextFile(server.file("report.txt")), "new version\n");
    // The backup takes the next free copy name, so the old bytes stay beside the new file.
    EXPECT_EQ(readTextFile(server.file("report (2).txt")), "old version\n");
    EXPECT_EQ(stored(batch).details, "Uploaded and verified 1 files.");
    // The edit record behind the replacement must be gone once the batch is done, as must its
    // working copy.
    EXPECT_TRUE(store.records(recordKind::uploadReplacement).empty());
    const std::string edits = testing::LinkedDataHome::real() + "/Tervalane/Edits";
    // A missing folder is accepted as well as an empty one, since both mean that no working copy
    // is left.
    EXPECT_TRUE(!fs::exists(edits) || fs::is_empty(edits));
}

TEST_P(UploadPolicies, OverFtpANameTakenInAnotherCaseIsAConflict) {
    writeTextFile(server.file("Report.TXT"), "theirs");
    writeTextFile(server.file("NOTES.md"), "theirs");
    const bool ftp = GetParam() != PublicationSite::openSsh;
    // Skip, then Keep Both: over FTP a server that ignores case would have
    // replaced the other file.
    EXPECT_EQ(resumeFailure(prepare({local("report.txt", "ours")})), "");
    EXPECT_EQ(resumeFailure(prepare({local("notes.md", "ours")}, true)), "");
    // Over SFTP both files arrive under their own names beside the others. Over FTP report.txt is
    // skipped and notes.md becomes "notes (2).md".
    EXPECT_EQ(fs::exists(server.file("report.txt")), !ftp);
    EXPECT_EQ(fs::exists(server.file("notes.md")), !ftp);
    EXPECT_EQ(fs::exists(server.file("notes (2).md")), ftp);
    EXPECT_EQ(readTextFile(server.file("Report.TXT")), "theirs");
    EXPECT_EQ(readTextFile(server.file("NOTES.md")), "theirs");
}

TEST_P(UploadPolicies, ANewerServerFileIsSkippedAndCounted) {
    const std::string path = local("report.txt", "local\n");
    writeTextFile(server.file("report.txt"), "newer on the server\n");
    // Access and modification time, both set to 1000000000 seconds after 1970, in September 2001.
    // The server's file was written just now, so it is the newer one.
    const struct timespec older[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), older, 0), 0);
    const UploadBatch batch = prepare({path}, false, UploadBatch::ExistingFile::newer);
    EXPECT_EQ(resumeFailure(batch), "");
    // A skip is a success: the run throws nothing, and the item is counted apart from the uploaded
    // files.
    EXPECT_EQ(stored(batch).details, "Uploaded and verified 0 files. Skipped 1 existing items.");
    EXPECT_EQ(readTextFile(server.file("report.txt")), "newer on the server\n");
}

// A stop names the last step and its reason once, however often it recurs.
TEST_P(UploadPolicies, StopsBeforeAnyAnnounceLeaveOneReason) {
    const std::string path = local("a.txt", "prepared\n");
    const UploadBatch batch = prepare({path});
    // Kept from before the first run, as the stop must append its reason to exactly this text.
    const std::string details = stored(batch).details;
    // Alters the source after prepare has recorded it, so the run has to refuse it.
    writeTextFile(path, "touched after preparation\n");
    const std::string changed = TervalaneError(Case::changedSource).what();
    EXPECT_EQ(resumeFailure(batch), changed);
    // Starts from the stored batch, whose details already end in the reason. A second run must not
    // append it again.
    EXPECT_EQ(resumeFailure(stored(batch)), changed);
    const UploadBatch stopped = stored(batch);
    EXPECT_EQ(stopped.state, "Needs Review");
    EXPECT_EQ(stopped.details, details + ". " + changed);
    // The source is checked before anything is sent, so neither the file nor a stage exists on the
    // server.
    EXPECT_FALSE(fs::exists(server.file("a.txt")));
    EXPECT_TRUE(server.namesStarting(".tervalane-upload-").empty());
}

TEST_P(UploadPolicies, ItemRecordsWithAGapAreRefusedAndNothingChanges) {
    const UploadBatch batch =
        prepare({local("a.txt", "a"), local("b.txt", "b"), local("c.txt", "c")});
    const std::string kind = recordKind::uploadItems(batch.id);
    // Moves the third item from index 2 to 3. There are still three records, at 0, 1 and 3, so
    // counting them would not reveal the gap.
    const Bytes third = *store.record(kind, UploadBatch::itemRecordID(2));
    store.remove(kind, UploadBatch::itemRecordID(2));
    store.put(kind, UploadBatch::itemRecordID(3), third);
    // Copied into a string, because the view reads bytes owned by a temporary that is gone after
    // this statement.
    const std::string before =
        std::string(textView(*store.record(recordKind::upload, batch.id.text())));
    EXPECT_EQ(resumeFailure(batch), StoreFailure(StoreFailure::Case::invalidRecord).what());
    // The refusal comes before any save: even the state stays as it was, where other stops turn it
    // into "Needs Review".
    EXPECT_EQ(textView(*store.record(recordKind::upload, batch.id.text())), before);
    EXPECT_TRUE(updates.empty());
    EXPECT_FALSE(fs::exists(server.file("a.txt")));
}

TEST_P(UploadPolicies, OnlyAQueuedBatchIsCancelledBeforeStarting) {
    const UploadBatch batch = prepare({local("a.txt", "a")});
    // Changed in memory only. The call is refused for this object's state, and the stored batch is
    // still "Queued".
    UploadBatch uploading = batch;
    uploading.state = "Uploading";
    EXPECT_EQ(failureOf([&] { uploading.cancelBeforeStarting(store, "Never started"); }),
              StoreFailure(StoreFailure::Case::invalidRecord).what());
    EXPECT_EQ(stored(batch).state, "Queued");

    const TransferQueueID entry{TransferQueueID::Direction::upload, batch.id};
    // Gives the batch a queue entry with the intent to run, so the cancel below has something to
    // change there.
    store.admitQueueTransfer(entry, server.connection(), std::nullopt, true, false);
    // Updates the queue entry and the batch record together and returns the cancelled copy; the
    // object it is called on stays as it was.
    const UploadBatch cancelled = batch.cancelBeforeStarting(store, "Never started");
    EXPECT_EQ(store.queueEntry(entry)->desired, TransferQueueIntent::cancelled);
    EXPECT_EQ(cancelled.state, "Cancelled");
    const UploadBatch saved = stored(batch);
    EXPECT_EQ(saved.state, "Cancelled");
    EXPECT_EQ(saved.details, "Never started");
    EXPECT_FALSE(saved.plan);
    EXPECT_TRUE(store.records(recordKind::uploadItems(batch.id)).empty());
    // The plan and the items are gone, so a cancelled batch cannot be started again.
    EXPECT_EQ(resumeFailure(saved), TervalaneError(Case::invalidStage).what());
}

TEST_P(UploadPolicies, FolderRulesAndAFolderGoneMidBatch) {
    struct Row {
        const char* name;
        std::optional<std::string> newFolder;
        std::optional<UploadBatch::ExistingFolder> folders;
        bool keepBoth;
        // Run on every update while the batch runs.
        std::function<void(const UploadBatch&)> meanwhile;
        std::string state;
        std::string detailsEnd;
    };
    const std::string needsReviewChanged =
        std::string(". ") + TervalaneError(Case::changedSource).what();
    // Under Skip the existing folder counts as one skipped item, although two files lie in it, and
    // keepBoth does not override that. A new folder asked for by name must not exist yet; the
    // batch stops instead of merging into it.
    const std::vector<Row> rows{
        {"an existing folder under Skip",
         std::nullopt,
         UploadBatch::ExistingFolder::skip,
         true,
         {},
         "Completed",
         "Uploaded and verified 0 files. Skipped 1 existing items."},
        {"the batch's own folder existing",
         "site",
         std::nullopt,
         false,
         {},
         "Needs Review",
         std::string(". ") + TervalaneError(Case::destinationExists).what()},
        {"the folder removed after its first file", std::nullopt, std::nullopt, true,
         [&](const UploadBatch& seen) {
             // The count reaches 1 after the first file. Since "site" was taken, Keep Both put the
             // batch into "site (2)", and removing that leaves the second file without its folder.
             if (seen.files == 1)
                 fs::remove_all(server.file("site (2)"));
         },
         "Needs Review", needsReviewChanged},
    };
    local("site/a.txt", "a");
    local("site/b.txt", "b");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a server that holds nothing but site/theirs.txt.
        for (const std::string& name : server.names())
            fs::remove_all(server.file(name));
        fs::create_directory(server.file("site"));
        writeTextFile(server.file("site/theirs.txt"), "theirs");
        const UploadBatch batch = UploadBatch::prepare(
            {root + "/site"}, root, server.parent(), row.newFolder, row.keepBoth,
            server.connection(), store, *CancellationToken::make(), std::nullopt, std::nullopt,
            row.folders);
        // The error text is not compared here, as some rows stop and others do not; the stored
        // state and details tell them apart.
        failureOf([&] {
            batch.resume(server.connection(), store, *CancellationToken::make(),
                         [&](const UploadBatch& seen) {
                             if (row.meanwhile)
                                 row.meanwhile(seen);
                         });
        });
        const UploadBatch after = stored(batch);
        EXPECT_EQ(after.state, row.state);
        EXPECT_TRUE(after.details.ends_with(row.detailsEnd)) << after.details;
        // Whatever the rule, the folder that was there before keeps exactly its one file.
        EXPECT_EQ(filesBelow(server.file("site")),
                  (std::map<std::string, std::string>{{"theirs.txt", "theirs"}}));
    }
}

// Each item looks at the server afresh: what changed there after the first
// file decides for the second as it would have before the run.
TEST_P(UploadPolicies, WhatChangesBetweenItemsIsSeenByTheNext) {
    // In this test only the servers other than OpenSSH give an identity by which a replaced folder
    // can be recognised.
    const bool identifying = GetParam() != PublicationSite::openSsh;
    // Each folder is made before the old one goes, so it cannot reuse its
    // inode: the server's identity of a folder is its inode.
    const auto swapForLink = [&] {
        // The folder the link leads to is a sibling, so following the link would put the second
        // file into "elsewhere".
        fs::create_directory(server.file("elsewhere"));
        fs::remove_all(server.file("site (2)"));
        fs::create_directory_symlink("elsewhere", server.file("site (2)"));
    };
    const auto swapForFolder = [&] {
        fs::create_directory(server.file("replacement"));
        fs::remove_all(server.file("site (2)"));
        fs::rename(server.file("replacement"), server.file("site (2)"));
    };
    // Takes b.txt in the batch's own folder before the second file gets there, so Keep Both has to
    // choose "b (2).txt".
    const auto takeName = [&] {
        writeTextFile(server.file("site (2)/b.txt"), "theirs");
    };
    struct Row {
        const char* what;
        std::function<void()> change;
        bool caught;
        // What "site (2)" holds after the run. Where the folder was swapped, a.txt is missing even
        // if the batch completes, because it went away with the old folder.
        std::map<std::string, std::string> arrived;
    };
    const std::vector<Row> rows{
        {"the folder replaced by a link to a folder", swapForLink, true, {}},
        // Only a server identity tells one folder from another.
        {"the folder replaced by another folder", swapForFolder, identifying,
         identifying ? std::map<std::string, std::string>{}
                     : std::map<std::string, std::string>{{"b.txt", "b"}}},
        {"the next name taken",
         takeName,
         false,
         {{"a.txt", "a"}, {"b.txt", "theirs"}, {"b (2).txt", "b"}}},
    };
    local("site/a.txt", "a");
    local("site/b.txt", "b");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& name : server.names())
            fs::remove_all(server.file(name));
        fs::create_directory(server.file("site"));
        const UploadBatch batch = UploadBatch::prepare(
            {root + "/site"}, root, server.parent(), std::nullopt, true, server.connection(), store,
            *CancellationToken::make(), std::nullopt, std::nullopt, std::nullopt);
        // Several updates can report one finished file. The change must be made just once, as
        // repeating a swap would remove the folder it had put in place.
        bool changed = false;
        failureOf([&] {
            batch.resume(server.connection(), store, *CancellationToken::make(),
                         [&](const UploadBatch& seen) {
                             if (seen.files == 1 && !changed) {
                                 changed = true;
                                 row.change();
                             }
                         });
        });
        const UploadBatch after = stored(batch);
        EXPECT_EQ(after.state, row.caught ? "Needs Review" : "Completed") << after.details;
        EXPECT_EQ(filesBelow(server.file("site (2)")), row.arrived);
        // Made by the link row alone. It must stay empty, which shows that nothing was sent
        // through the link.
        if (fs::exists(server.file("elsewhere"))) {
            EXPECT_TRUE(filesBelow(server.file("elsewhere")).empty());
        }
    }
}

// Cancelled while a large file is half sent, the batch pauses under the same
// name and the next run sends only what the stage lacks.
TEST_P(UploadPolicies, APausedFileGoesOnFromItsStage) {
    // At 5 MiB the upload takes long enough for the watching thread to find it half sent.
    const std::string big = testing::patternedBytes(5 * 1024 * 1024, 3);
    const UploadBatch batch = prepare({local("big.bin", big)});
    store.admitQueueTransfer(TransferQueueID{TransferQueueID::Direction::upload, batch.id},
                             server.connection(), std::nullopt, true, false);
    const auto token = CancellationToken::make(2 * 1024 * 1024);
    // Written by the watching thread and read only after join, so it needs no lock.
    ino_t stageInode = 0;
    // Looks for a stage that has some bytes but not all, notes its inode and cancels. It gives up
    // after 60 seconds so that join returns; the batch has then not been cancelled, and the
    // comparison below fails.
    std::thread watch([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline)
            for (const std::string& name : server.namesStarting(".tervalane-upload-")) {
                // A stage can vanish between the listing and the size query, so the error is taken
                // as a code and the file passed over, not thrown out of the thread.
                std::error_code gone;
                const auto staged = fs::file_size(server.file(name), gone);
                if (!gone && staged >= 1 && staged < big.size()) {
                    stageInode = server.inode(name);
                    token->cancel();
                    return;
                }
            }
    });
    EXPECT_EQ(failureOf([&] {
                  batch.resume(server.connection(), store, *token, [](const UploadBatch&) {});
              }),
              TervalaneError(Case::cancelled).what());
    watch.join();
    const UploadBatch paused = stored(batch);
    // A cancelled run ends as "Paused", unlike one stopped by an error, and its details name the
    // step it was in together with the reason.
    EXPECT_EQ(paused.state, "Paused");
    EXPECT_TRUE(paused.details.starts_with("Staging /"));
    EXPECT_TRUE(
        paused.details.ends_with(std::string(". ") + TervalaneError(Case::cancelled).what()))
        << paused.details;
    // The final name appears only when the file is complete; until then the bytes are under the
    // stage's name.
    EXPECT_FALSE(fs::exists(server.file("big.bin")));

    // The user resumes it.
    store.setQueueIntent({TransferQueueID{TransferQueueID::Direction::upload, batch.id}},
                         TransferQueueIntent::running, std::nullopt, std::nullopt, false);
    EXPECT_EQ(resumeFailure(paused), "");
    // Compared inside EXPECT_TRUE, because a failing EXPECT_EQ would print both 5 MiB strings.
    EXPECT_TRUE(readTextFile(server.file("big.bin")) == big);
    EXPECT_TRUE(server.namesStarting("big").size() == 1);
    // The same inode shows that the old stage was filled up and renamed, not sent again as a new
    // file.
    if (GetParam() == PublicationSite::ftpWithTls) {
        EXPECT_EQ(server.inode("big.bin"), stageInode);
    }
}

// A store write refused once, by a trigger on a second connection, then
// allowed again: the next run continues from what the store kept.
TEST_P(UploadPolicies, AFailedSaveIsContinuedFromWhatTheStoreKept) {
    struct Row {
        const char* name;
        // LIKE patterns over the payload's JSON text, so they depend on isDirectory being written
        // before done.
        const char* refused; // the item payloads whose writes abort
        std::string serverFile;
    };
    // In the first row the folder was made on the server but never saved as done. The next run
    // finds "Photos" taken and goes to "Photos (2)". In the other two the folder was saved, so the
    // file stays in "Photos".
    const std::vector<Row> rows{
        {"the save after the folder was made", R"(%"isDirectory":true%"done":true%)",
         "Photos (2)/a.txt"},
        {"the save once the file was published", R"(%"isDirectory":false%"done":true%)",
         "Photos/a.txt"},
        {"the publishing checkpoint", R"(%"publishing":true%)", "Photos/a.txt"},
    };
    local("Photos/a.txt", "a");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const std::string& name : server.names())
            fs::remove_all(server.file(name));
        const UploadBatch batch = prepare({root + "/Photos"});
        testing::RawDatabase raw(workspace.file("Workspace.sqlite"));
        // A record can be written as an insert or as an update, so each gets a trigger. ABORT
        // undoes the statement and makes it fail, which ends the run.
        for (const char* event : {"INSERT", "UPDATE"})
            raw.execute(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                        " ON records WHEN NEW.kind LIKE 'upload-items.%' AND CAST(NEW.payload AS "
                        "TEXT) LIKE '" +
                        row.refused + "' BEGIN SELECT RAISE(ABORT,'injected'); END");
        // Any error will do here; its wording comes from the database.
        EXPECT_NE(resumeFailure(batch), "");
        // The triggers match item records only, so the batch's own record can still be saved with
        // its new state.
        EXPECT_EQ(stored(batch).state, "Needs Review");
        raw.execute("DROP TRIGGER refuse_INSERT");
        raw.execute("DROP TRIGGER refuse_UPDATE");

        EXPECT_EQ(resumeFailure(stored(batch)), "");
        EXPECT_EQ(stored(batch).details, "Uploaded and verified 1 files.");
        // A stage OpenSSH cannot identify stays behind under its hidden name.
        std::map<std::string, std::string> files = filesBelow(server.server().root());
        // Stages are taken out of the comparison, while a second copy of the file under another
        // name would still be found.
        std::erase_if(files, [](const auto& file) {
            return fs::path(file.first).filename().string().starts_with(".tervalane-upload-");
        });
        EXPECT_EQ(files, (std::map<std::string, std::string>{{row.serverFile, "a"}}));
    }
}

// A replacement stopped right after each of its saves (announced, new edit
// id, working copy filled, done) goes on from there: one backup, the new bytes.
TEST_P(UploadPolicies, AReplacementStoppedAfterAnySaveGoesOnFromThere) {
    const std::string path = local("report.txt", "new version\n");
    // A replacement has to reach its fourth save: with fewer, the run would end without the throw
    // and the comparison with "stopped" would fail.
    for (int stopAt = 1; stopAt <= 4; ++stopAt) {
        SCOPED_TRACE("stopped after save " + std::to_string(stopAt));
        for (const std::string& name : server.names())
            fs::remove_all(server.file(name));
        writeTextFile(server.file("report.txt"), "old version\n");
        const UploadBatch batch = prepare({path}, false, UploadBatch::ExistingFile::replace);
        int saves = 0;
        EXPECT_EQ(failureOf([&] {
                      batch.resume(
                          server.connection(), store, *CancellationToken::make(),
                          [](const UploadBatch&) {},
                          [&] {
                              // Thrown after the save has been made, so the store already holds
                              // this step when the run ends.
                              if (++saves == stopAt)
                                  throw std::runtime_error("stopped");
                          });
                  }),
                  "stopped");
        // Goes on from the stored batch, as the object from prepare knows nothing of the saved
        // steps.
        EXPECT_EQ(resumeFailure(stored(batch)), "");
        EXPECT_EQ(stored(batch).details, "Uploaded and verified 1 files.");
        // Exactly two files may exist. A second backup would appear as "report (3).txt", and a
        // forgotten stage under its hidden name.
        EXPECT_EQ(filesBelow(server.server().root()),
                  (std::map<std::string, std::string>{{"report.txt", "new version\n"},
                                                      {"report (2).txt", "old version\n"}}));
    }
}

TEST_P(UploadPolicies, ReplaceIfNewerReplacesAnOlderServerFileAndKeepsIt) {
    const std::string path = local("report.txt", "local\n");
    writeTextFile(server.file("report.txt"), "older on the server\n");
    const struct timespec older[2] = {{1000000000, 0}, {1000000000, 0}};
    // Here the server's file is set back to 2001 and the local one is new, the reverse of the
    // skipping test above, so the same rule now replaces it.
    ASSERT_EQ(::utimensat(AT_FDCWD, server.file("report.txt").c_str(), older, 0), 0);
    const UploadBatch batch = prepare({path}, false, UploadBatch::ExistingFile::newer);
    EXPECT_EQ(resumeFailure(batch), "");
    EXPECT_EQ(stored(batch).details, "Uploaded and verified 1 files.");
    EXPECT_EQ(readTextFile(server.file("report.txt")), "local\n");
    EXPECT_EQ(readTextFile(server.file("report (2).txt")), "older on the server\n");
}

// A LIST-only server gives no modification text a rule can compare, so the
// existing file is inspected; an inspected size other than the listed one
// means the file changed.
TEST(UploadOnAListOnlyServer, TheExistingFileIsInspected) {
    struct Row {
        const char* name;
        // Replies scripted in addition to the refused MLSD; with none, the server answers the
        // other commands itself.
        std::vector<testing::ScriptedReply> replies;
        std::string error;
        std::string details;
    };
    // In the first row the file proves newer than the local one of 2001 and is skipped. In the
    // second, SIZE answers 999 for a file of 14 bytes, so the listed and the inspected size differ
    // and the batch stops.
    const std::vector<Row> rows{
        {"newer on the server", {}, "", "Uploaded and verified 0 files. Skipped 1 existing items."},
        {"another size when inspected",
         {{"SIZE report.txt", "213 999"}},
         TervalaneError(Case::changedSource).what(),
         std::string("Ready to upload. ") + TervalaneError(Case::changedSource).what()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ScriptedFtpServer::Options options;
        options.replies = row.replies;
        // Refusing MLSD leaves only LIST for reading the folder.
        options.replies.push_back({"MLSD", "500 Unknown command."});
        const testing::ScriptedFtpServer server(options);
        writeTextFile(server.rootFile("report.txt"), "on the server\n");
        const Connection connection(TransferProtocol::ftp, server.host, server.port(),
                                    server.account().user, server.account().password, true,
                                    std::nullopt, false, FTPFilenameEncoding::automatic);
        testing::TemporaryFolder local;
        const std::string root = platform::realPath(local.path());
        writeTextFile(root + "/report.txt", "local\n");
        const struct timespec older[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/report.txt").c_str(), older, 0), 0);
        testing::TemporaryFolder workspace;
        SiteStore store(workspace.path());
        const UploadBatch batch = UploadBatch::prepare(
            {root + "/report.txt"}, root, RemotePath(), std::nullopt, false, connection, store,
            *CancellationToken::make(), UploadBatch::ExistingFile::newer);
        EXPECT_EQ(failureOf([&] {
                      batch.resume(connection, store, *CancellationToken::make(),
                                   [](const UploadBatch&) {});
                  }),
                  row.error);
        const UploadBatch after =
            Json::parse(textView(*store.record(recordKind::upload, batch.id.text())))
                .get<UploadBatch>();
        EXPECT_EQ(after.details, row.details);
        // In both rows the server's file must keep its bytes, whether the item was skipped or the
        // batch stopped.
        EXPECT_EQ(readTextFile(server.rootFile("report.txt")), "on the server\n");
        // MDTM in the log shows that the file itself was asked about, not judged by its listing
        // alone.
        EXPECT_NE(server.log().find("MDTM report.txt"), std::string::npos) << server.log();
    }
}

// A replacement of report.txt stopped right after its working copy was
// saved: its edit record is stored, nothing is published yet.
class InterruptedReplacement : public UploadExecution {
protected:
    // Returns the batch as stored after the stop, ready to be resumed.
    UploadBatch stoppedBeforePublishing() {
        writeTextFile(server.file("report.txt"), "old version\n");
        const UploadBatch batch = prepare({local("report.txt", "new version\n")}, false,
                                          UploadBatch::ExistingFile::replace);
        int saves = 0;
        EXPECT_EQ(failureOf([&] {
                      batch.resume(
                          server.connection(), store, *CancellationToken::make(),
                          [](const UploadBatch&) {},
                          [&] {
                              // The first save announces the item, the second keeps the edit's ID,
                              // and the third follows the filling of the working copy, so stopping
                              // there leaves an edit that is ready to publish.
                              if (++saves == 3)
                                  throw std::runtime_error("stopped");
                          });
                  }),
                  "stopped");
        return stored(batch);
    }

    // Reads the record anew on each call, so a test sees what was saved, not what it holds in
    // memory. Exactly one edit may exist.
    RemoteEdit editRecord() {
        const std::vector<StoredRecord> records = store.records(recordKind::uploadReplacement);
        EXPECT_EQ(records.size(), 1u);
        return Json::parse(textView(records.at(0).payload)).get<RemoteEdit>();
    }
};

// Killed after its publication was saved but before the item was: the next
// run only proves the published file and counts it, publishing nothing again.
TEST_P(InterruptedReplacement, AnAlreadyFinishedRecordIsOnlyVerified) {
    const UploadBatch batch = stoppedBeforePublishing();
    // Publishes through the edit record alone, so the edit is finished while the batch's item
    // still counts as open.
    EXPECT_TRUE(editRecord()
                    .publish(std::nullopt, server.connection(), store, *CancellationToken::make())
                    .finished);
    // Read from the store again, since the next run sees only what was saved there.
    ASSERT_TRUE(editRecord().finished);

    EXPECT_EQ(resumeFailure(batch), "");
    EXPECT_EQ(stored(batch).details, "Uploaded and verified 1 files.");
    // Publishing a second time would leave another backup, so the two files show that it was not
    // repeated.
    EXPECT_EQ(filesBelow(server.server().root()),
              (std::map<std::string, std::string>{{"report.txt", "new version\n"},
                                                  {"report (2).txt", "old version\n"}}));
    EXPECT_TRUE(store.records(recordKind::uploadReplacement).empty());
}

// An edit record whose original is no longer the server file the item was
// announced to replace is refused; nothing on the server or in the record
// changes.
TEST_P(InterruptedReplacement, AChangedOriginalIsAnInvalidStage) {
    const UploadBatch batch = stoppedBeforePublishing();
    const std::string id = editRecord().id().text();
    Json changed = Json::parse(textView(*store.record(recordKind::uploadReplacement, id)));
    // The original was 12 bytes long, "old version" and a line break. With 4 the record no longer
    // describes the file that the item was announced to replace.
    changed["original"]["size"] = 4;
    store.put(recordKind::uploadReplacement, id, bytesOf(changed.dump()));

    EXPECT_EQ(resumeFailure(batch), TervalaneError(Case::invalidStage).what());
    EXPECT_EQ(filesBelow(server.server().root()),
              (std::map<std::string, std::string>{{"report.txt", "old version\n"}}));
    // The refused run must neither delete nor rewrite the edit; it stays byte for byte as it was
    // put.
    EXPECT_EQ(store.record(recordKind::uploadReplacement, id), bytesOf(changed.dump()));
    EXPECT_EQ(stored(batch).state, "Needs Review");
}

// Parameterised tests belong to the fixture they name, so this subclass needs its own list of
// servers, and the tests of its base are not run again for it.
INSTANTIATE_TEST_SUITE_P(Servers, InterruptedReplacement,
                         ::testing::Values(PublicationSite::openSsh, PublicationSite::ftpWithTls),
                         testing::nameOfSite);

INSTANTIATE_TEST_SUITE_P(Servers, UploadPolicies,
                         ::testing::Values(PublicationSite::openSsh, PublicationSite::ftpWithTls),
                         testing::nameOfSite);

} // namespace
} // namespace tervalane
