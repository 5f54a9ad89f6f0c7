#include "CopyOnDisk.h"
#include "LinkedDataHome.h"
#include "PublicationServer.h"
#include "platform/Bytes.h"
#include "remote-edit/RemoteEdit.h"
#include "remote-edit/RemoteEditManagementFailure.h"
#include "remote-edit/RemoteEditPublicationFailure.h"
#include "remote-edit/RemoteEditPublicationLease.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "testing/PatternedBytes.h"
#include "testing/TemporaryFolder.h"
#include "transport/CancellationToken.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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
using Step = RemoteEdit::PublicationStep;

[[maybe_unused]] auto* const dataHome =
    ::testing::AddGlobalTestEnvironment(new testing::LinkedDataHome);

const std::string oldBytes = testing::patternedBytes(20000, 1);
const std::string newBytes = testing::patternedBytes(64 * 1024, 2);

std::string otherBytesOfSize(std::size_t size) {
    return testing::patternedBytes(size, 7);
}

const std::string theirs = "their version\n";

// A short name for the bytes a server file holds, so a failure reads well.
std::string contentName(const std::string& bytes) {
    if (bytes == oldBytes)
        return "old";
    if (bytes == newBytes)
        return "new";
    if (bytes == theirs)
        return "theirs";
    if (bytes == otherBytesOfSize(oldBytes.size()))
        return "other";
    return std::to_string(bytes.size()) + " other bytes";
}

std::string textOf(Case kind) {
    return TervalaneError(kind).what();
}

// The text of whatever `action` throws; empty when it throws nothing.
template <typename Action> std::string failureOf(Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

class Publishing : public ::testing::TestWithParam<PublicationSite> {
protected:
    void SetUp() override { freshWorkspace(); }
    RemoteEdit begin(const std::string& bytes, bool uploadReplacement = false) {
        writeTextFile(server.file("report.txt"), bytes);
        const auto token = CancellationToken::make();
        for (const RemoteEntry& entry :
             CurlTransport().list(server.parent(), server.connection(), *token))
            if (entry.name() == "report.txt")
                return RemoteEdit::begin(entry, server.parent(), server.connection(), store(),
                                         *token, Uuid::random(), uploadReplacement)
                    .edit;
        throw std::runtime_error("report.txt is not listed");
    }
    std::string storedText(const RemoteEdit& edit) {
        const std::optional<Bytes> payload = store().record(edit.kind(), edit.id().text());
        return payload ? std::string(textView(*payload)) : std::string();
    }
    RemoteEdit stored(const RemoteEdit& edit) {
        return nlohmann::ordered_json::parse(storedText(edit)).get<RemoteEdit>();
    }
    RemoteEdit publish(const RemoteEdit& edit, const std::optional<std::string>& as = std::nullopt,
                       const RemoteEdit::PublicationObserver& observer = {}) {
        return edit.publish(as, server.connection(), store(), *CancellationToken::make(), observer);
    }
    // Publishes the stored record, as the next call of the application does.
    std::string publishStoredFailure(const RemoteEdit& edit,
                                     const std::optional<std::string>& as = std::nullopt) {
        return failureOf([&] { publish(stored(edit), as); });
    }

    // Opening reuses the saved copy of a server file: a case that begins a
    // copy of its own needs a workspace of its own.
    void freshWorkspace() {
        store_.reset();
        workspace_ = std::make_unique<testing::TemporaryFolder>();
        store_ = std::make_unique<SiteStore>(workspace_->path());
    }
    SiteStore& store() { return *store_; }
    const testing::TemporaryFolder& workspace() const { return *workspace_; }

    PublicationServer server{GetParam()};

private:
    std::unique_ptr<testing::TemporaryFolder> workspace_;
    std::unique_ptr<SiteStore> store_;
};

// Replaced under its name, kept under the next free copy name, then refused
// while nothing changed, and published under new names.
TEST_P(Publishing, ReplacesTheFileKeepingTheOldOneUnderTheNextFreeCopyName) {
    writeTextFile(server.file("report (2).txt"), "second\n");
    const RemoteEdit begun = begin(oldBytes);
    testing::saveByRename(begun, newBytes);

    const RemoteEdit published = publish(begun);
    EXPECT_EQ(contentName(readTextFile(server.file("report.txt"))), "new");
    EXPECT_EQ(contentName(readTextFile(server.file("report (3).txt"))), "old");
    EXPECT_EQ(readTextFile(server.file("report (2).txt")), "second\n");
    EXPECT_TRUE(server.namesStarting("Tervalane Edit-").empty());
    EXPECT_EQ(published.detail, "Published. Previous version: report (3).txt");
    EXPECT_TRUE(published.finished);
    ASSERT_TRUE(published.publishedRevisions);
    ASSERT_EQ(published.publishedRevisions->size(), 1u);
    const RemoteEdit::PublishedRevision& revision = published.publishedRevisions->front();
    EXPECT_EQ(revision.backup, "report (3).txt");
    EXPECT_EQ(revision.target.name(), "report.txt");
    EXPECT_EQ(revision.target.size(), static_cast<std::int64_t>(newBytes.size()));
    EXPECT_EQ(revision.snapshot, published.publicationSource);
    EXPECT_EQ(
        contentName(readTextFile(published.file("Publications/" + revision.snapshot.id.text()))),
        "new");
    EXPECT_EQ(storedText(begun), published.storedForm());

    EXPECT_EQ(failureOf([&] { publish(published); }),
              RemoteEditPublicationFailure(RemoteEditPublicationFailure::Case::unchanged).what());
    EXPECT_EQ(failureOf([&] { publish(published, "report (2).txt"); }),
              textOf(Case::destinationExists));
    EXPECT_EQ(readTextFile(server.file("report (2).txt")), "second\n");

    const RemoteEdit renamed = publish(published, "summary.txt");
    EXPECT_EQ(contentName(readTextFile(server.file("summary.txt"))), "new");
    EXPECT_EQ(contentName(readTextFile(server.file("report.txt"))), "new");
    EXPECT_EQ(renamed.detail, "Published as summary.txt");
    EXPECT_FALSE(renamed.backup);
    ASSERT_EQ(renamed.publishedRevisions->size(), 2u);
    EXPECT_FALSE(renamed.publishedRevisions->back().backup);
    EXPECT_EQ(renamed.currentTargetName(), "summary.txt");
    EXPECT_TRUE(server.namesStarting("Tervalane Edit-").empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, Publishing,
                         ::testing::Values(PublicationSite::openSsh, PublicationSite::ftpWithTls,
                                           PublicationSite::implicitFtps),
                         testing::nameOfSite);

class PublishingChecks : public Publishing {};

// Rewrites a server file in place (same inode) and gives it back its
// modification time, so a listing cannot tell.
void rewriteKeepingTime(const std::string& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    writeTextFile(path, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Someone else writing into the server folder stops the publication before
// it renames anything, with their bytes intact, on this call and the next.
TEST_P(PublishingChecks, SomeoneElsesFilesStopItBeforeAnythingIsRenamed) {
    struct Row {
        const char* name;
        std::optional<std::string> as;
        std::optional<Step> at; // none: before publishing
        std::function<void(const PublicationServer&)> write;
        std::string error;
        // The server's files afterwards, besides drafts and stages, by contentName().
        std::map<std::string, std::string> afterwards;
    };
    const auto draftOf = [](const PublicationServer& site) {
        return site.file(site.namesStarting("Tervalane Edit-").at(0));
    };
    const std::vector<Row> rows{
        {"other bytes, same size and time",
         std::nullopt,
         std::nullopt,
         [&](const PublicationServer& site) {
             rewriteKeepingTime(site.file("report.txt"), otherBytesOfSize(oldBytes.size()));
         },
         textOf(Case::changedSource),
         {{"report.txt", "other"}}},
        {"target rewritten once prepared",
         std::nullopt,
         Step::prepared,
         [&](const PublicationServer& site) { writeTextFile(site.file("report.txt"), theirs); },
         textOf(Case::changedSource),
         {{"report.txt", "theirs"}}},
        {"backup name made with the old bytes",
         std::nullopt,
         Step::draftPlaced,
         [&](const PublicationServer& site) {
             writeTextFile(site.file("report (2).txt"), oldBytes);
         },
         textOf(Case::destinationExists),
         {{"report.txt", "old"}, {"report (2).txt", "old"}}},
        {"backup name made with other bytes",
         std::nullopt,
         Step::draftPlaced,
         [&](const PublicationServer& site) { writeTextFile(site.file("report (2).txt"), theirs); },
         textOf(Case::changedSource),
         {{"report.txt", "old"}, {"report (2).txt", "theirs"}}},
        {"new name made",
         "summary.txt",
         Step::draftPlaced,
         [&](const PublicationServer& site) { writeTextFile(site.file("summary.txt"), theirs); },
         textOf(Case::destinationExists),
         {{"report.txt", "old"}, {"summary.txt", "theirs"}}},
        {"draft with other bytes while publishing",
         std::nullopt,
         Step::draftPlaced,
         [&](const PublicationServer& site) {
             writeTextFile(draftOf(site), otherBytesOfSize(newBytes.size()));
         },
         textOf(Case::changedSource),
         {{"report.txt", "old"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        freshWorkspace();
        for (const std::string& name : server.names())
            fs::remove(server.file(name));
        const RemoteEdit begun = begin(oldBytes);
        testing::saveByRename(begun, newBytes);
        const ino_t target = server.inode("report.txt");
        const auto observer = [&](Step step) {
            if (row.at && step == *row.at)
                row.write(server);
        };
        if (!row.at)
            row.write(server);

        EXPECT_EQ(failureOf([&] { publish(begun, row.as, observer); }), row.error);
        if (!row.at) {
            // Nothing was captured or saved.
            EXPECT_EQ(storedText(begun), begun.storedForm());
            EXPECT_FALSE(fs::exists(begun.folder() + "/Publications"));
        } else {
            EXPECT_EQ(publishStoredFailure(begun, row.as), row.error);
        }
        EXPECT_EQ(server.inode("report.txt"), target);
        std::map<std::string, std::string> held;
        for (const std::string& name : server.names())
            if (!name.starts_with("Tervalane Edit-") && !name.starts_with(".tervalane-upload-"))
                held[name] = contentName(readTextFile(server.file(name)));
        EXPECT_EQ(held, row.afterwards);
    }
}

// Waits on another thread until the stage on the server's disk holds some
// but not all of `size` bytes, then runs `then`.
class PartialStageWatch {
public:
    PartialStageWatch(const PublicationServer& server, std::size_t size, std::function<void()> then)
        : thread_([&server, size, then = std::move(then), this] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
              while (std::chrono::steady_clock::now() < deadline)
                  for (const std::string& name : server.namesStarting(".tervalane-upload-")) {
                      std::error_code gone;
                      const auto staged = fs::file_size(server.file(name), gone);
                      if (!gone && staged >= 1 && staged < size) {
                          then();
                          seen_ = true;
                          return;
                      }
                  }
          }) {}
    ~PartialStageWatch() {
        if (thread_.joinable())
            thread_.join();
    }
    // Whether it was seen; waits for the watch to end.
    bool seen() {
        if (thread_.joinable())
            thread_.join();
        return seen_;
    }

private:
    std::atomic<bool> seen_ = false;
    std::thread thread_;
};

// Slows the upload from its first checkpoint on and lifts the cap once the
// stage is complete, so only the upload is slow.
RemoteEdit::PublicationObserver slowUpload(CancellationToken& token) {
    return [&token](Step step) {
        if (step == Step::stagedCheckpoint)
            tvl_set_bandwidth(token.record(), 32 * 1024);
        if (step == Step::publishingCheckpoint)
            tvl_set_bandwidth(token.record(), 0);
    };
}

TEST_P(PublishingChecks, TheCapturedBytesArePublishedWhileTheUserGoesOnEditing) {
    const RemoteEdit begun = begin(oldBytes);
    testing::saveByRename(begun, newBytes);
    const std::string later = "saved during the upload\n";
    const auto token = CancellationToken::make();
    PartialStageWatch watch(server, newBytes.size(), [&] { testing::saveByRename(begun, later); });
    const RemoteEdit published =
        begun.publish(std::nullopt, server.connection(), store(), *token, slowUpload(*token));
    ASSERT_TRUE(watch.seen());

    EXPECT_EQ(contentName(readTextFile(server.file("report.txt"))), "new");
    EXPECT_EQ(readTextFile(begun.file("Working")), later);
    EXPECT_EQ(published.workingCopyReview(std::nullopt, *token).state,
              RemoteEdit::WorkingCopyReview::State::changed);
}

TEST_P(PublishingChecks, AnUploadReplacementWhoseSourceChangesLeavesTheServerFile) {
    const RemoteEdit begun = begin(oldBytes, true);
    const std::string source = workspace().file("source");
    writeTextFile(source, newBytes);
    const int descriptor = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    begun.setWorkingSource(descriptor, static_cast<std::int64_t>(newBytes.size()),
                           *CancellationToken::make(), [] {});
    ::close(descriptor);

    const std::string appended = "\nmore";
    const auto token = CancellationToken::make();
    {
        PartialStageWatch watch(server, newBytes.size(), [&] {
            std::ofstream(begun.file("Working"), std::ios::binary | std::ios::app) << appended;
        });
        EXPECT_EQ(failureOf([&] {
                      begun.publish(std::nullopt, server.connection(), store(), *token,
                                    slowUpload(*token));
                  }),
                  textOf(Case::changedSource));
        EXPECT_TRUE(watch.seen());
    }
    EXPECT_EQ(contentName(readTextFile(server.file("report.txt"))), "old");
    EXPECT_FALSE(server.namesStarting(".tervalane-upload-").empty());

    const RemoteEdit published = publish(stored(begun));
    EXPECT_TRUE(readTextFile(server.file("report.txt")) == newBytes + appended);
    EXPECT_EQ(contentName(readTextFile(server.file("report (2).txt"))), "old");
    EXPECT_TRUE(published.finished);
    EXPECT_FALSE(published.publishedRevisions);
    EXPECT_EQ(published.detail, "Published. Previous version: report (2).txt");
    EXPECT_EQ(publishStoredFailure(begun), textOf(Case::invalidStage));
}

// Refused before anything changes: the stored record and the server folder
// stay exactly as they were.
TEST_P(PublishingChecks, RefusalsLeaveTheRecordAndTheServerAsTheyWere) {
    const bool sftp = GetParam() == PublicationSite::openSsh;
    testing::TemporaryFolder elsewhere;
    SiteStore otherStore(elsewhere.path());
    std::optional<RemoteEditPublicationLease> held;
    const Connection& connection = server.connection();
    // The same account pinned to a key the server does not have.
    const std::optional<Connection> otherKey =
        sftp ? std::optional<Connection>(
                   Connection(TransferProtocol::sftp, connection.host(), connection.port(),
                              connection.username(), "", false,
                              SSHCredentials(std::string(43, 'A') + "=", connection.ssh()->key()),
                              false, FTPFilenameEncoding::automatic))
             : std::nullopt;

    struct Row {
        const char* name;
        bool sftpOnly;
        // Makes the record to publish from a begun copy and saves what it needs.
        std::function<RemoteEdit(RemoteEdit)> make;
        std::optional<std::string> as;
        std::string error;
        std::optional<Connection> connection = std::nullopt;
    };
    const auto legacy = [&](RemoteEdit edit) {
        edit.finished = true;
        edit.targetName = "report.txt";
        edit.draft = "Tervalane Edit-" + Uuid::random().text();
        edit.backup = "report (9).txt";
        edit.detail = "Published";
        edit.save(store());
        return edit;
    };
    const auto interrupted = [&](RemoteEdit edit) {
        EXPECT_FALSE(failureOf([&] {
                         publish(edit, std::nullopt, [](Step step) {
                             if (step == Step::prepared)
                                 throw std::runtime_error("stopped");
                         });
                     }).empty());
        return stored(edit);
    };
    const std::vector<Row> rows{
        {"legacy under its current name", false, legacy, std::nullopt,
         RemoteEditPublicationFailure(RemoteEditPublicationFailure::Case::legacyBaseline).what()},
        {"another name than the pending target", false, interrupted, "other.txt",
         textOf(Case::invalidStage)},
        {"a reserved name", false, [](RemoteEdit edit) { return edit; }, ".tervalane-x",
         textOf(Case::invalidStage)},
        {"a name with a slash", false, [](RemoteEdit edit) { return edit; }, "a/b",
         textOf(Case::unsafeName)},
        {"a local operation recorded", false,
         [&](RemoteEdit edit) {
             edit.localOperation =
                 RemoteEdit::LocalOperation{Uuid::random(),
                                            RemoteEdit::LocalOperation::Kind::discard,
                                            RemoteEdit::directoryIdentity(edit.folder()),
                                            {},
                                            {},
                                            std::nullopt};
             edit.save(store());
             return edit;
         },
         std::nullopt,
         RemoteEditManagementFailure(RemoteEditManagementFailure::Case::recoveryRequired).what()},
        {"a record saved in another workspace", false,
         [&](RemoteEdit edit) {
             RemoteEdit other(Uuid::random(), edit.endpoint(), edit.parent(), edit.original());
             other.uploadReplacement = false;
             other.detail = edit.detail;
             other.save(otherStore);
             return other;
         },
         std::nullopt, StoreFailure(StoreFailure::Case::editChanged).what()},
        {"a copy that differs from the stored record", false,
         [](RemoteEdit edit) {
             edit.detail = "Something else";
             return edit;
         },
         std::nullopt, StoreFailure(StoreFailure::Case::editChanged).what()},
        {"the lease held", false,
         [&](RemoteEdit edit) {
             held.emplace(store().databaseIdentity(), edit);
             return edit;
         },
         std::nullopt,
         RemoteEditPublicationFailure(RemoteEditPublicationFailure::Case::busy).what()},
        {"a connection pinned to another key", true, [](RemoteEdit edit) { return edit; },
         std::nullopt, textOf(Case::invalidStage), otherKey},
        {"a host key that no longer matches the pinned one", true,
         [&](RemoteEdit edit) {
             RemoteEdit pinned(edit.id(), TransferRecord::Endpoint(*otherKey), edit.parent(),
                               edit.original());
             pinned.uploadReplacement = edit.uploadReplacement;
             pinned.detail = edit.detail;
             pinned.save(store());
             return pinned;
         },
         std::nullopt, textOf(Case::sshHostKeyMismatch), otherKey},
    };
    for (const Row& row : rows) {
        if (row.sftpOnly && !sftp)
            continue;
        SCOPED_TRACE(row.name);
        held.reset();
        freshWorkspace();
        const RemoteEdit begun = begin(oldBytes);
        testing::saveByRename(begun, newBytes);
        const RemoteEdit edit = row.make(begun);
        const std::string record = storedText(edit);
        const std::vector<std::string> names = server.names();
        EXPECT_EQ(failureOf([&] {
                      edit.publish(row.as, row.connection ? *row.connection : connection, store(),
                                   *CancellationToken::make());
                  }),
                  row.error);
        EXPECT_EQ(storedText(edit), record);
        EXPECT_EQ(server.names(), names);
        EXPECT_EQ(contentName(readTextFile(server.file("report.txt"))), "old");
    }
    held.reset();

    // A legacy copy goes out under a new name and keeps its old backup's name.
    const RemoteEdit old = legacy(begin(oldBytes));
    testing::saveByRename(old, newBytes);
    const RemoteEdit renamed = publish(old, "report-new.txt");
    EXPECT_EQ(renamed.retainedBackupNames, std::vector<std::string>{"report (9).txt"});
    EXPECT_FALSE(renamed.backup);
    EXPECT_EQ(renamed.detail, "Published as report-new.txt");
    EXPECT_EQ(contentName(readTextFile(server.file("report-new.txt"))), "new");

    // A failed call gives its lease back at once.
    freshWorkspace();
    const RemoteEdit next = begin(oldBytes);
    const auto cancelled = CancellationToken::make();
    cancelled->cancel();
    EXPECT_EQ(failureOf([&] { next.publish(std::nullopt, connection, store(), *cancelled); }),
              textOf(Case::cancelled));
    EXPECT_EQ(failureOf([&] {
                  next.publish(std::nullopt, connection, store(), *CancellationToken::make(),
                               [](Step) { throw std::runtime_error("stopped"); });
              }),
              "stopped");
    EXPECT_NO_THROW(RemoteEditPublicationLease(store().databaseIdentity(), next));
}

// Stops the publication right after the step, as a crash there would.
RemoteEdit::PublicationObserver stopAfter(Step stop) {
    return [stop](Step step) {
        if (step == stop)
            throw std::runtime_error("stopped");
    };
}

TEST_P(PublishingChecks, APublicationUnderANewNameStoppedAfterItsRenameEndsWithoutSendingAgain) {
    const RemoteEdit begun = begin(oldBytes);
    testing::saveByRename(begun, newBytes);
    EXPECT_EQ(failureOf([&] { publish(begun, "summary.txt", stopAfter(Step::targetPlaced)); }),
              "stopped");
    const ino_t placed = server.inode("summary.txt");

    std::vector<Step> seen;
    const RemoteEdit published =
        publish(stored(begun), std::nullopt, [&](Step step) { seen.push_back(step); });
    EXPECT_EQ(seen, std::vector<Step>{Step::completed});
    EXPECT_EQ(server.inode("summary.txt"), placed);
    EXPECT_EQ(contentName(readTextFile(server.file("summary.txt"))), "new");
    EXPECT_EQ(contentName(readTextFile(server.file("report.txt"))), "old");
    EXPECT_EQ(published.detail, "Published as summary.txt");
    ASSERT_TRUE(published.publishedRevisions);
    EXPECT_EQ(published.publishedRevisions->size(), 1u);
}

TEST_P(PublishingChecks, AnInterruptedRecordWithoutItsSnapshotFreezesWorkingBeforeTheServer) {
    const RemoteEdit begun = begin(oldBytes);
    testing::saveByRename(begun, newBytes);
    EXPECT_EQ(failureOf([&] { publish(begun, std::nullopt, stopAfter(Step::prepared)); }),
              "stopped");
    RemoteEdit older = stored(begun);
    older.publicationSource.reset();
    older.save(store());

    const RemoteEdit stoppedAgain = [&] {
        EXPECT_EQ(
            failureOf([&] { publish(older, std::nullopt, stopAfter(Step::stagedCheckpoint)); }),
            "stopped");
        return stored(begun);
    }();
    ASSERT_TRUE(stoppedAgain.publicationSource);
    EXPECT_EQ(stoppedAgain.draft, older.draft);
    EXPECT_EQ(contentName(readTextFile(
                  stoppedAgain.file("Publications/" + stoppedAgain.publicationSource->id.text()))),
              "new");

    const RemoteEdit published = publish(stoppedAgain);
    EXPECT_EQ(contentName(readTextFile(server.file("report.txt"))), "new");
    EXPECT_EQ(published.publishedRevisions->back().snapshot, stoppedAgain.publicationSource);
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishingChecks,
                         ::testing::Values(PublicationSite::openSsh, PublicationSite::ftpWithTls),
                         testing::nameOfSite);

} // namespace
} // namespace tervalane
