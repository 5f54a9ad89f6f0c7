/*
 * Runs the download planner against loopback servers and compares three things: the records it
 * hands on, the records in its store and the items in the local destination. PlanningRun holds one
 * planning with its own folders and store, and turns what the planner throws into an Outcome, so a
 * failed run can still be checked for the records that came before it. The Planning fixture
 * supplies the server, and its entries() takes the selection from a real listing. Records are
 * reduced to Planned for readable comparison, while their full JSON is used to compare them with
 * the store.
 */
#include "platform/FileSystem.h"
#include "store/SiteStore.h"
#include "store/StoreFailure.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/ServerConnection.h"
#include "testing/TemporaryFolder.h"
#include "transfer/DownloadPlanner.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <variant>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::Server;
using Case = TervalaneError::Case;
using State = TransferRecord::State;
using File = DownloadFileCollision;
using Folder = DownloadFolderCollision;

// The error a planning threw, or nothing.
using Outcome = std::variant<std::monostate, Case, StoreFailure::Case>;

// A record as the tests judge it: which server file goes into which local
// folder (relative to the destination, "" for itself), and the decision.
struct Planned {
    // The defaults describe a plainly queued file, so an expected row for one needs only its name
    // and folder, as in {"b.txt", "fresh"}.
    Planned(std::string name, std::string folder, State state = State::queued,
            std::optional<std::string> localName = std::nullopt, std::string detail = {},
            bool conflict = false, std::optional<std::string> backup = std::nullopt)
        : name(std::move(name)), folder(std::move(folder)), state(state),
          localName(std::move(localName)), detail(std::move(detail)), conflict(conflict),
          backup(std::move(backup)) {}

    std::string name;
    std::string folder;
    State state;
    std::optional<std::string> localName;
    std::string detail;
    bool conflict;
    std::optional<std::string> backup;
    // Compares each field, so an expected row that leaves out the detail demands an empty detail
    // and doesn't merely ignore it.
    friend bool operator==(const Planned&, const Planned&) = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Planned. A missing local name or backup prints as "-".
void PrintTo(const Planned& planned, std::ostream* out) {
    *out << "{" << planned.folder << "/" << planned.name << " " << text(planned.state) << " as "
         << planned.localName.value_or("-") << " \"" << planned.detail << "\""
         << (planned.conflict ? " conflict" : "") << " backup " << planned.backup.value_or("-")
         << "}";
}

// The ordered JSON keeps its keys in the order they were written, so two records with the same
// serialized content give the same text. Comparing that text covers whatever the serialization
// writes, including fields that Planned leaves out.
std::string encoded(const TransferRecord& record) {
    return nlohmann::ordered_json(record).dump();
}

// A planning run into its own local folder and store.
struct PlanningRun {
    // Declared before the store that works inside it. Members are destroyed in reverse order, so
    // the store goes first and its folder after it.
    testing::TemporaryFolder storeFolder;
    SiteStore store{storeFolder.path()};
    testing::TemporaryFolder localFolder;
    // Resolved because the path of a temporary folder can itself lead through a link, and planning
    // into a linked destination ends with invalidStage, as the test of linked destinations shows.
    std::string destination = platform::realPath(localFolder.path());
    std::vector<TransferRecord> admitted;
    // The size of each batch handed on.
    std::vector<std::size_t> batches;

    // Records handed on before a throw stay in admitted, which lets a test check both the error
    // and what preceded it. Only the two error types of an Outcome are caught; any other exception
    // escapes and fails the test.
    Outcome plan(const std::vector<RemoteEntry>& selection, const RemotePath& parent,
                 const Connection& connection, CancellationToken& token, File filePolicy,
                 Folder folderPolicy, const std::string& directory) {
        try {
            DownloadPlanner::capture(
                selection, parent, directory, connection, store, token, filePolicy, folderPolicy,
                [&](const std::vector<TransferRecord>& records) {
                    // Noted per call, because admitted joins the batches and their borders could
                    // not be found again from it.
                    batches.push_back(records.size());
                    admitted.insert(admitted.end(), records.begin(), records.end());
                });
        } catch (const TervalaneError& error) {
            return error.kind();
        } catch (const StoreFailure& failure) {
            return failure.kind();
        }
        // An empty Outcome holds monostate, which means the planning ended without an error.
        return {};
    }

    // Works on the saved form of the destination: activate() gives back the folder path, which is
    // then taken relative to the run's destination. The equal case is handled apart because
    // fs::relative would give "." there and not the "" that the expected rows use.
    Planned judged(const TransferRecord& record) const {
        const std::string folder = record.destination.activate();
        // A name conflict that is unset and one that is false are judged alike here. The store
        // comparison still sees the record as it was serialized.
        return {record.file.name(),
                folder == destination ? "" : fs::relative(folder, destination).string(),
                record.state,
                record.localName,
                record.detail,
                record.nameConflict.value_or(false),
                record.replacement ? std::optional(record.replacement->backup) : std::nullopt};
    }

    std::vector<Planned> judgedAdmitted() const {
        std::vector<Planned> judged;
        for (const TransferRecord& record : admitted)
            judged.push_back(this->judged(record));
        return judged;
    }

    // Gives paths relative to the destination, such as "photos/a.jpg", in the order the records
    // were handed on. These are the server names, even where a record has another local name.
    std::vector<std::string> admittedNames() const {
        std::vector<std::string> names;
        for (const Planned& planned : judgedAdmitted())
            names.push_back(planned.folder.empty() ? planned.name
                                                   : planned.folder + "/" + planned.name);
        return names;
    }

    // Every admitted record is in the store as it was admitted, and nothing else is.
    void expectSavedAsAdmitted() {
        // Both sides are keyed by record id, so the order in which the store returns its records
        // doesn't matter. Comparing whole maps finds a record missing on either side as well as
        // one whose content differs.
        std::map<std::string, std::string> saved;
        for (const TransferRecord& record : store.savedTransfers())
            saved[record.id.text()] = encoded(record);
        std::map<std::string, std::string> handed;
        for (const TransferRecord& record : admitted)
            handed[record.id.text()] = encoded(record);
        EXPECT_EQ(saved, handed);
    }
};

class Planning : public ::testing::TestWithParam<Server> {
protected:
    // Each test gets a new connection object for its parameter, so server files made by one test
    // are not set up again by hand for another.
    void SetUp() override { site.emplace(GetParam()); }

    const testing::LoopbackServer& server() const { return site->server(); }
    const Connection& connection() const { return site->connection(); }
    RemotePath remote(const std::string& relative) const {
        return RemotePath::absolute(server().remotePath(relative));
    }

    void serverFolder(const std::string& relative) const {
        fs::create_directories(server().rootFile(relative));
    }
    // Creates the parent folders first. For a name without a folder, such as "one.txt", the parent
    // path is empty and stands for the server root.
    void serverFile(const std::string& relative, const std::string& bytes) const {
        serverFolder(fs::path(relative).parent_path());
        testing::writeTextFile(server().rootFile(relative), bytes);
    }

    // The entries of a server folder, in the order named.
    std::vector<RemoteEntry> entries(const std::string& folder,
                                     const std::vector<std::string>& names) const {
        // Uses the real transport, so the chosen entries carry the facts that this server's
        // listing gives and not ones made up by the test.
        const std::vector<RemoteEntry> listed =
            CurlTransport().list(remote(folder), connection(), *CancellationToken::make());
        std::vector<RemoteEntry> chosen;
        // A name given twice yields two copies of its entry, which the case of a folder selected
        // twice relies on. A name that isn't listed throws here, outside the planning, so a
        // mistake in the setup can't pass for a planning outcome.
        for (const std::string& name : names) {
            const auto found = std::ranges::find(listed, name, &RemoteEntry::name);
            if (found == listed.end())
                throw std::runtime_error(name + " is not listed in " + folder);
            chosen.push_back(*found);
        }
        return chosen;
    }

    // For runs that are never cancelled and go into the run's own destination. The temporary token
    // lives until the whole call has returned.
    Outcome plan(PlanningRun& run, const std::vector<RemoteEntry>& selection,
                 const std::string& folder, File filePolicy, Folder folderPolicy) const {
        return run.plan(selection, remote(folder), connection(), *CancellationToken::make(),
                        filePolicy, folderPolicy, run.destination);
    }

    std::optional<testing::ServerConnection> site;
};

// Uses lstat, so a link is described itself and not its target. A failed look is reported without
// ending the test, and the status returned is then all zero.
struct stat linkStatus(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// The local items every run of the policy table starts with, and the proof
// that planning left each of them exactly as it was.
struct ExistingItems {
    // Puts one item of each sort in the way: a file, a folder with content and a link. The
    // statuses are read after everything is written, so a later difference comes from the
    // planning.
    explicit ExistingItems(const std::string& root) : root(root) {
        testing::writeTextFile(root + "/Report.pdf", "the old report");
        fs::create_directory(root + "/photos.2020");
        testing::writeTextFile(root + "/photos.2020/keep.jpg", "kept picture");
        fs::create_symlink("Report.pdf", root + "/Link.txt");
        report = linkStatus(root + "/Report.pdf");
        photos = linkStatus(root + "/photos.2020");
    }

    void expectUnchanged() const {
        EXPECT_EQ(testing::readTextFile(root + "/Report.pdf"), "the old report");
        // Equal text alone would not show that the file was left alone. Another inode means it was
        // replaced by a new file, and another modification time means it was written again in
        // place.
        const struct stat reportNow = linkStatus(root + "/Report.pdf");
        EXPECT_EQ(reportNow.st_ino, report.st_ino);
        EXPECT_EQ(reportNow.st_mtim.tv_nsec, report.st_mtim.tv_nsec);
        EXPECT_EQ(linkStatus(root + "/photos.2020").st_ino, photos.st_ino);
        // Listing the folder shows that nothing was planned into it, while the inode above shows
        // that it is still the same folder.
        std::set<std::string> inPhotos;
        for (const auto& item : fs::directory_iterator(root + "/photos.2020"))
            inPhotos.insert(item.path().filename());
        EXPECT_EQ(inPhotos, std::set<std::string>{"keep.jpg"});
        EXPECT_EQ(testing::readTextFile(root + "/photos.2020/keep.jpg"), "kept picture");
        // Reads the text of the link without following it, so a link pointing elsewhere would be
        // noticed even if the content matched.
        EXPECT_EQ(fs::read_symlink(root + "/Link.txt"), "Report.pdf");
    }

    std::string root;
    struct stat report;
    struct stat photos;
};

// Looks at one level only and doesn't enter subfolders. Links are listed under their own names.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename());
    return names;
}

// Four file policies and three folder policies give twelve runs per server. The server tree is
// built once and only read, while the local side starts anew for each pair.
TEST_P(Planning, EveryPairOfPoliciesSavesItsRecordsAndLeavesLocalItemsAlone) {
    serverFile("tree/Report.pdf", "the new report");
    serverFile("tree/Link.txt", "a file where a link is");
    serverFile("tree/photos.2020/a.jpg", "picture");
    serverFile("tree/fresh/b.txt", "bee");

    const std::string skipped = "Skipped existing destination under Download Settings.";
    struct FileCase {
        File policy;
        Planned report;
        Planned link;
    };
    // Both names are taken locally, but Report.pdf by a regular file and Link.txt by a link. That
    // matters only under replace: the file gets a backup name, while the link can't be replaced
    // and gives a failed record with a name conflict. Under ask both are queued without a
    // decision.
    const std::vector<FileCase> fileCases{
        {File::ask, {"Report.pdf", ""}, {"Link.txt", ""}},
        {File::skip,
         {"Report.pdf", "", State::cancelled, std::nullopt, skipped},
         {"Link.txt", "", State::cancelled, std::nullopt, skipped}},
        {File::keepBoth,
         {"Report.pdf", "", State::queued, "Report (2).pdf", "Ready to download as Report (2).pdf"},
         {"Link.txt", "", State::queued, "Link (2).txt", "Ready to download as Link (2).txt"}},
        {File::replace,
         {"Report.pdf", "", State::queued, std::nullopt,
          "The existing file will be preserved as Report (2).pdf", false, "Report (2).pdf"},
         {"Link.txt", "", State::failed, std::nullopt,
          "Destination is not a regular file. Review before continuing.", true}},
    };
    struct FolderCase {
        Folder policy;
        Outcome outcome;
        std::vector<Planned> inFolders;
        std::set<std::string> created;
    };
    // photos.2020 exists already and fresh does not. Under ask the planning ends at photos.2020,
    // so fresh, selected after it, is never reached. Under skip it is passed over without a
    // record. Under keepBoth the number goes before the last dot even for a folder, giving "photos
    // (2).2020".
    const std::vector<FolderCase> folderCases{
        {Folder::ask, Case::destinationExists, {}, {}},
        {Folder::skip, {}, {{"b.txt", "fresh"}}, {"fresh"}},
        {Folder::keepBoth,
         {},
         {{"a.jpg", "photos (2).2020"}, {"b.txt", "fresh"}},
         {"photos (2).2020", "fresh"}},
    };

    for (const FileCase& file : fileCases)
        for (const FolderCase& folder : folderCases) {
            SCOPED_TRACE(std::string(text(file.policy)) + " × " + std::string(text(folder.policy)));
            PlanningRun run;
            const ExistingItems existing(run.destination);
            const auto selection =
                entries("tree", {"Report.pdf", "Link.txt", "photos.2020", "fresh"});

            EXPECT_EQ(plan(run, selection, "tree", file.policy, folder.policy), folder.outcome);

            // The files were selected ahead of the folders, so their records come first whatever
            // the folder policy does. This holds for the run that ends in an error too.
            std::vector<Planned> expected{file.report, file.link};
            expected.insert(expected.end(), folder.inFolders.begin(), folder.inFolders.end());
            EXPECT_EQ(run.judgedAdmitted(), expected);
            run.expectSavedAsAdmitted();
            existing.expectUnchanged();
            // Only folders may be new. The local names chosen for files, such as "Report (2).pdf",
            // must not exist yet, since planning writes records and no file content.
            std::set<std::string> present{"Report.pdf", "photos.2020", "Link.txt"};
            present.insert(folder.created.begin(), folder.created.end());
            EXPECT_EQ(namesIn(run.destination), present);
            // The mask keeps the permission bits together with set-id and sticky bits, so 0700
            // means access for the owner and nothing else.
            for (const std::string& created : folder.created)
                EXPECT_EQ(linkStatus(run.destination + "/" + created).st_mode & 07777, 0700u)
                    << created;
        }
}

// Each case selects one.txt first, so there is a record that has to outlive the error following
// it.
TEST_P(Planning, AFailureEndsTheWalkAndKeepsWhatCameBefore) {
    serverFile("one.txt", "one");
    serverFile("photos/a.jpg", "picture");
    fs::create_symlink("one.txt", server().rootFile("link"));
    // The selected folder has an ordinary name and the reserved one lies inside it, so the error
    // can come only from what the planner itself lists.
    serverFolder("planted/.tervalane-partial-x");

    const bool hasUniqueFacts = GetParam() == Server::proftpdFtpWithTls;
    struct FailureCase {
        std::string what;
        std::vector<std::string> selection;
        Outcome outcome;
        std::vector<std::string> admitted;
    };
    const std::vector<FailureCase> cases{
        {"a server link", {"one.txt", "link"}, Case::unsafeName, {"one.txt"}},
        {"a folder under one of our own names",
         {"one.txt", "planted"},
         Case::unsafeName,
         {"one.txt"}},
        {"one folder selected twice",
         {"one.txt", "photos", "photos"},
         // Without unique facts the second folder's name is simply taken.
         hasUniqueFacts ? Case::unsafeName : Case::destinationExists,
         {"one.txt", "photos/a.jpg"}},
    };
    for (const FailureCase& failure : cases) {
        SCOPED_TRACE(failure.what);
        PlanningRun run;
        EXPECT_EQ(plan(run, entries("", failure.selection), "", File::ask, Folder::ask),
                  failure.outcome);
        EXPECT_EQ(run.admittedNames(), failure.admitted);
        run.expectSavedAsAdmitted();
        // The reserved name must not appear locally either, even though the walk had reached its
        // parent folder.
        EXPECT_FALSE(fs::exists(run.destination + "/planted/.tervalane-partial-x"));
    }
}

TEST_P(Planning, RecordsAreHandedOnInBatchesThatEndBeforeEachFolder) {
    // 250 files beside a folder listed after the first 120 of them: batches
    // of at most 100, and the ones before the folder handed on before it.
    std::vector<std::string> selection;
    // The three-digit names are selected as f000.txt to f249.txt, with the folder "inner" placed
    // right after f119.txt.
    for (int i = 0; i < 250; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        serverFile(name, "x");
        selection.push_back(name);
        if (i == 119) {
            serverFile("inner/g.txt", "y");
            selection.push_back("inner");
        }
    }
    PlanningRun run;
    EXPECT_EQ(plan(run, entries("", selection), "", File::ask, Folder::ask), Outcome());
    // The 120 files before the folder give 100 and 20, as the folder closes the second batch
    // early. Its one file and the 130 files after it make 131, which give 100 and 31. Leaving a
    // folder therefore doesn't close a batch.
    EXPECT_EQ(run.batches, (std::vector<std::size_t>{100, 20, 100, 31}));
    EXPECT_EQ(run.admitted.size(), 251u);
    // Index 120 follows the 120 files f000.txt to f119.txt, so the folder's file keeps its place
    // in the selection and isn't moved to the end.
    EXPECT_EQ(run.admittedNames()[120], "inner/g.txt");
    run.expectSavedAsAdmitted();
    // Over SFTP every record holds its file's time, the looks taken with the
    // other files of its folder.
    if (GetParam() == Server::openSsh) {
        const std::vector<std::string> names = run.admittedNames();
        for (std::size_t index = 0; index < names.size(); ++index) {
            struct stat status {};
            // Ends the test on failure, because a zeroed status would make the time comparison
            // below meaningless.
            ASSERT_EQ(::stat(server().rootFile(names[index]).c_str(), &status), 0);
            EXPECT_EQ(run.admitted[index].serverTime, std::int64_t(status.st_mtime))
                << names[index];
        }
    }
}

TEST_P(Planning, ADestinationReachedThroughALinkIsRefusedAtTheFirstFolder) {
    serverFile("photos/a.jpg", "picture");
    PlanningRun run;
    // The link is placed in the store's folder so that the destination stays empty and can be
    // checked for leftovers at the end.
    const std::string linked = run.storeFolder.file("linked");
    fs::create_directory_symlink(run.destination, linked);
    // Calls the run directly, since the fixture's plan() passes the resolved destination and would
    // go around the link.
    EXPECT_EQ(run.plan(entries("", {"photos"}), remote(""), connection(),
                       *CancellationToken::make(), File::ask, Folder::ask, linked),
              Outcome(Case::invalidStage));
    // The refusal has to come before the first folder is made, so nothing may have been created
    // behind the link.
    EXPECT_TRUE(namesIn(run.destination).empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, Planning,
                         ::testing::Values(Server::openSsh, Server::proftpdFtpWithTls),
                         testing::nameOf);

// The depth limit is the walk's own; one server proves it.
class PlanningDepth : public Planning {};

TEST_P(PlanningDepth, FilesAt128LevelsArePlannedAndAFolderThereIsCreatedButNotEntered) {
    // The first name counts as level 1 and the loop adds 127 more, so bottom.txt lies inside
    // exactly 128 folders.
    std::string deep = "deep";
    for (int level = 1; level < 128; ++level)
        deep += "/d";
    serverFile(deep + "/bottom.txt", "at level 128");
    // Here the loop adds 128 names and makes 129 folders, one more than the planner will enter.
    std::string deeper = "deeper";
    for (int level = 1; level <= 128; ++level)
        deeper += "/d";
    serverFile(deeper + "/below.txt", "at level 129");

    PlanningRun run;
    EXPECT_EQ(plan(run, entries("", {"deep", "deeper"}), "", File::ask, Folder::ask),
              Outcome(Case::listingTooLarge));
    EXPECT_EQ(run.admittedNames(), std::vector<std::string>{deep + "/bottom.txt"});
    run.expectSavedAsAdmitted();
    // The innermost folder exists but is empty, which places the error after its creation and
    // before its content is planned. below.txt therefore has no record either.
    EXPECT_TRUE(fs::is_directory(run.destination + "/" + deeper));
    EXPECT_TRUE(fs::is_empty(run.destination + "/" + deeper));
}

INSTANTIATE_TEST_SUITE_P(Servers, PlanningDepth, ::testing::Values(Server::openSsh),
                         testing::nameOf);

// Reads host, port and account from the server object, so the server has to be set up before this
// is called.
Connection scriptedConnection(const testing::ScriptedFtpServer& server) {
    return Connection(TransferProtocol::ftp, server.host, server.port(), server.account().user,
                      server.account().password, true, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

TEST(PlanningCancelled, DuringAStalledListingEndsCancelledWithEarlierRecordsKept) {
    testing::ScriptedFtpServer::Options options;
    // The fault is tied to the name "slow", so the listing of the root still succeeds and only the
    // one for that folder hangs.
    options.faults = {{"slow", testing::TransferFault::Kind::stall, 0}};
    const testing::ScriptedFtpServer server(options);
    testing::writeTextFile(server.rootFile("a.txt"), "first");
    fs::create_directory(server.rootFile("slow"));
    testing::writeTextFile(server.rootFile("slow/b.txt"), "never planned");
    const Connection connection = scriptedConnection(server);
    // Taken before the planning starts, so the stall hits the planner's own listing. The test
    // needs a.txt ahead of "slow" here, since only what comes before the stall is kept.
    const auto listed = CurlTransport().list(RemotePath(), connection, *CancellationToken::make());

    PlanningRun run;
    const auto token = CancellationToken::make();
    // Waits until the server logs the stall, so the cancel arrives in the middle of the listing
    // and not before it. If the planning ends without stalling, the destructor of the jthread
    // requests a stop and the loop ends, so the test can't hang. The server and the token are
    // declared earlier and outlive the thread that refers to them.
    std::jthread canceller([&](std::stop_token stop) {
        while (!stop.stop_requested() && server.log().find("stalling") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        token->cancel();
    });
    EXPECT_EQ(
        run.plan(listed, RemotePath(), connection, *token, File::ask, Folder::ask, run.destination),
        Outcome(Case::cancelled));
    EXPECT_EQ(run.admittedNames(), std::vector<std::string>{"a.txt"});
    run.expectSavedAsAdmitted();
    // The interrupted folder leaves no local folder behind.
    EXPECT_EQ(namesIn(run.destination), std::set<std::string>{});
}

TEST(PlanningNamesOnly, AnEntryOfTheSelectionWithoutFactsIsPlannedAsAFile) {
    const testing::ScriptedFtpServer server;
    testing::writeTextFile(server.rootFile("data.bin"), "twelve bytes");
    // Has a name but neither kind nor size, like an entry from a listing that gives names only.
    RemoteEntry named("data.bin", EntryKind::unknown);
    named.namesOnly = true;

    PlanningRun run;
    EXPECT_EQ(run.plan({named}, RemotePath(), scriptedConnection(server),
                       *CancellationToken::make(), File::ask, Folder::ask, run.destination),
              Outcome());
    // Stops the test if there is no record, as the next lines index into the list.
    ASSERT_EQ(run.admitted.size(), 1u);
    EXPECT_EQ(run.admitted[0].file.kind(), EntryKind::file);
    // "twelve bytes" is 12 characters long. The entry was given no size, so the number must have
    // been learned from the server during planning.
    EXPECT_EQ(run.admitted[0].file.size(), 12);
    run.expectSavedAsAdmitted();
}

TEST(PlanningLimits, EntriesBeyondTheLimitForOneCallAreRefused) {
    // Skipped folders cost no listing and no save, so no server is needed;
    // the connection leads nowhere and any server call would fail.
    const Connection nowhere(TransferProtocol::ftp, "127.0.0.1", 9, "nobody", "", true,
                             std::nullopt, false, FTPFilenameEncoding::automatic);
    // Tests both sides of the border: exactly the limit is accepted and one more is refused.
    for (const auto& [count, outcome] : std::vector<std::pair<std::int64_t, Outcome>>{
             {DownloadPlanner::entryLimit, {}},
             {DownloadPlanner::entryLimit + 1, Case::listingTooLarge}}) {
        SCOPED_TRACE(count);
        PlanningRun run;
        fs::create_directory(run.destination + "/taken");
        // Repeats one folder that already exists locally. Under the skip policy each copy is
        // passed over, so the repetition itself causes no error and only the count decides.
        const std::vector<RemoteEntry> selection(count, RemoteEntry("taken", EntryKind::directory));
        EXPECT_EQ(run.plan(selection, RemotePath(), nowhere, *CancellationToken::make(), File::ask,
                           Folder::skip, run.destination),
                  outcome);
        EXPECT_TRUE(run.admitted.empty());
        EXPECT_TRUE(run.store.savedTransfers().empty());
    }
}

} // namespace
} // namespace tervalane
