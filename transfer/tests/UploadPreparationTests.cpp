/*
 * Runs UploadBatch::prepare against real folder trees on disk and a real store, then checks the
 * batch it returns or the error it throws, and the records it leaves behind. A Tree builds the
 * local side, a Request holds the options, and the fixture joins them and turns a thrown
 * TervalaneError into a value the tests can compare. Each test has its own store, but all batches
 * prepared within a test share it, so record counts add up from one prepare to the next. A second,
 * raw connection counts those records without going through the store.
 */
#include "platform/FileSystem.h"
#include "store/RecordKinds.h"
#include "store/SiteStore.h"
#include "store/tests/QueueTesting.h"
#include "store/tests/RawDatabase.h"
#include "testing/TemporaryFolder.h"
#include "transfer/core/UploadBatch.h"
#include "transport/TervalaneError.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <variant>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using Case = TervalaneError::Case;
using Json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

// A local tree under its own root folder, with the root's resolved path.
struct Tree {
    // Must stay declared before root, whose initializer calls folder.path().
    testing::TemporaryFolder folder;
    // Only the temporary folder is resolved here, because root itself does not exist until the
    // constructor body creates it.
    std::string root = platform::realPath(folder.path()) + "/root";

    Tree() { fs::create_directory(root); }
    std::string path(const std::string& relative) const { return root + "/" + relative; }
    void folders(const std::string& relative) const { fs::create_directories(path(relative)); }
    // Creates missing parent folders, so a test can write "F/a" without making F first. A failed
    // ASSERT returns from this helper only; the calling test carries on.
    void file(const std::string& relative, const std::string& contents = "x") const {
        fs::create_directories(fs::path(path(relative)).parent_path());
        std::FILE* out = std::fopen(path(relative).c_str(), "wb");
        ASSERT_TRUE(out) << relative;
        std::fputs(contents.c_str(), out);
        std::fclose(out);
    }
    // Empty files 0 to count - 1 in one folder.
    void files(const std::string& relative, int count) const {
        folders(relative);
        for (int index = 0; index < count; ++index) {
            const std::string name = path(relative) + "/" + std::to_string(index);
            // mknod with S_IFREG makes an empty regular file in one call, with no open and close,
            // which counts when a test asks for 99,999 of them.
            ASSERT_EQ(::mknod(name.c_str(), S_IFREG | 0600, 0), 0) << name;
        }
    }
    // A chain of folders d1/d2/.../dN below relative.
    std::string chain(const std::string& relative, int levels) const {
        // The result stays relative to the root, so callers can extend it and hand it to file():
        // chain("F", 2) creates and returns "F/d1/d2".
        std::string current = relative;
        for (int level = 1; level <= levels; ++level)
            current += "/d" + std::to_string(level);
        folders(current);
        return current;
    }
};

// The constructor is implicit so that a test can pass {{"F"}} where a Request is expected. Sources
// are relative to the tree's root unless they start with a slash.
struct Request {
    Request(Names sources = {}) : sources(std::move(sources)) {}

    Names sources;
    // A new remote folder to put the sources in; it becomes an item of the batch, ahead of them.
    std::optional<std::string> name;
    // Replaces the remote name of the one selected source.
    std::optional<std::string> singleName;
    FTPFilenameEncoding encoding = FTPFilenameEncoding::automatic;
    // Called back while preparation runs, which lets a test change the tree in the middle of the
    // walk.
    std::function<void()> eachItem;
    bool cancelled = false;
};

using Outcome = std::variant<UploadBatch, Case>;

class UploadPreparation : public ::testing::Test {
protected:
    // An empty rootGiven means the tree's own root. Exceptions other than TervalaneError are not
    // caught and fail the test.
    Outcome prepare(const Tree& tree, const Request& request, const std::string& rootGiven = {}) {
        // A source with a leading slash passes through unchanged. An empty source becomes the
        // root's path plus a slash, which is how the case for the root itself selects it.
        Names sources;
        for (const std::string& source : request.sources)
            sources.push_back(source.starts_with('/') ? source : tree.path(source));
        const auto token = CancellationToken::make();
        // Cancelled before the call, so preparation meets a token that is already cancelled.
        if (request.cancelled)
            token->cancel();
        try {
            // The arguments are positional: the last two empty ones before eachItem are the
            // reviewed local file and the reviewed remote entry, which only the last test
            // supplies, by calling UploadBatch::prepare itself.
            return UploadBatch::prepare(
                sources, rootGiven.empty() ? tree.root : rootGiven, RemotePath::absolute("/site"),
                request.name, false,
                testing::ftpConnection("files.example.com", "ada", request.encoding), store, *token,
                std::nullopt, request.singleName, std::nullopt, std::nullopt, std::nullopt,
                request.eachItem);
        } catch (const TervalaneError& error) {
            return error.kind();
        }
    }

    // Upload records of any batch.
    int storedUploadRecords() {
        // Counts one record for the batch plus one for each item, so a batch of three items adds
        // 4.
        return std::stoi(raw.scalar("SELECT count(*) FROM records WHERE kind = 'upload' OR "
                                    "kind LIKE 'upload-items.%'"));
    }

    // Keeps the order in which the store returns the records; the order checks in the tests rest
    // on that.
    std::vector<UploadBatch::Item> storedItems(const UploadBatch& batch) {
        std::vector<UploadBatch::Item> items;
        for (const StoredRecord& stored : store.records(recordKind::uploadItems(batch.id))) {
            items.push_back(Json::parse(stored.payload).get<UploadBatch::Item>());
            // The record's ID must follow from the item's number, not just be unique.
            EXPECT_EQ(stored.id, UploadBatch::itemRecordID(items.back().number));
        }
        return items;
    }

    // Item names in order, each with its parent's number (-1 for none).
    std::vector<std::pair<std::string, std::int64_t>> shape(const UploadBatch& batch) {
        // Item numbers start at 0, so -1 cannot be mistaken for a parent.
        std::vector<std::pair<std::string, std::int64_t>> result;
        for (const UploadBatch::Item& item : storedItems(batch))
            result.emplace_back(item.name, item.parent.value_or(-1));
        return result;
    }

    // The order of these three members matters: the store and the raw connection both need the
    // folder's path, and both are destroyed before the folder is.
    testing::TemporaryFolder storeFolder;
    SiteStore store{storeFolder.path()};
    // The comma expression calls databaseIdentity() first and drops its result, so the store has
    // been asked about its database before the second connection opens the file.
    testing::RawDatabase raw{(store.databaseIdentity(), storeFolder.file("Workspace.sqlite"))};
};

TEST_F(UploadPreparation, RefusalsStoreNothing) {
    // build fills a fresh tree, then request is made from that same tree, so it can use absolute
    // paths or keep a reference to it.
    struct Refusal {
        const char* what;
        std::function<void(const Tree&)> build;
        std::function<Request(const Tree&)> request;
        Case expected;
    };
    const auto selecting = [](Names sources) {
        // Captures the names by copy, since the returned function is called long after the
        // parameter is gone.
        return [=](const Tree&) {
            return Request{sources};
        };
    };
    const Refusal refusals[] = {
        {"a link in a selected folder",
         [](const Tree& tree) {
             // An ordinary file next to the link shows that one bad entry refuses the whole batch
             // instead of being skipped.
             tree.file("F/a");
             fs::create_symlink("/etc/hostname", tree.path("F/b"));
         },
         selecting({"F"}), Case::unsafeName},
        {"a link pointing inside the root",
         [](const Tree& tree) {
             // The target is a plain file within the root, so the refusal is for being a link, not
             // for where it leads.
             tree.file("F/a");
             tree.file("other");
             fs::create_symlink(tree.path("other"), tree.path("F/b"));
         },
         selecting({"F"}), Case::unsafeName},
        {"a selected link", [](const Tree& tree) { fs::create_symlink("F", tree.path("L")); },
         selecting({"L"}), Case::unsafeName},
        {"a file reached through a linked folder",
         [](const Tree& tree) {
             // The selected file is itself regular; only the folder L on the way to it is a link.
             tree.file("F/a");
             fs::create_directory_symlink("F", tree.path("L"));
         },
         selecting({"L/a"}), Case::unsafeName},
        {"a FIFO",
         [](const Tree& tree) {
             tree.folders("F");
             // Opening a FIFO for reading normally blocks until a writer appears, so it has to be
             // recognised by type, not by trying to read it.
             ASSERT_EQ(::mkfifo(tree.path("F/pipe").c_str(), 0600), 0);
         },
         selecting({"F"}), Case::unsafeName},
        {"the root itself", [](const Tree&) {}, selecting({""}), Case::unsafeName},
        {"outside the root", [](const Tree& tree) { tree.file("a"); },
         [](const Tree& tree) { return Request{{tree.folder.path()}}; }, Case::unsafeName},
        {"no source", [](const Tree&) {}, selecting({}), Case::unsafeName},
        {"a name not valid UTF-8", [](const Tree& tree) { tree.file("F/bad\xff"); },
         selecting({"F"}), Case::unsafeName},
        {"129 levels below a selected folder",
         [](const Tree& tree) { tree.file(tree.chain("F", 128) + "/deep"); }, selecting({"F"}),
         Case::listingTooLarge},
        {"a name outside ISO-8859-1 for such a site",
         [](const Tree& tree) { tree.file("F/\xc4\x93"); },
         [](const Tree&) {
             Request request{{"F"}};
             // The two bytes of the name are U+0113, which ISO-8859-1 cannot represent.
             request.encoding = FTPFilenameEncoding::latin1;
             return request;
         },
         Case::filenameEncoding},
        {"a single name for two sources",
         [](const Tree& tree) {
             tree.file("a");
             tree.file("b");
         },
         [](const Tree&) {
             Request request{{"a", "b"}};
             // Both files are fine on their own; one name cannot serve two sources, and that is
             // reported as invalidStage, not unsafeName.
             request.singleName = "c";
             return request;
         },
         Case::invalidStage},
        {"a single name of our own", [](const Tree& tree) { tree.file("a"); },
         [](const Tree&) {
             Request request{{"a"}};
             request.singleName = ".tervalane-x";
             return request;
         },
         Case::unsafeName},
        {"a single name with a slash", [](const Tree& tree) { tree.file("a"); },
         [](const Tree&) {
             Request request{{"a"}};
             request.singleName = "b/c";
             return request;
         },
         Case::unsafeName},
        {"a new folder of our own", [](const Tree& tree) { tree.file("a"); },
         [](const Tree&) {
             Request request{{"a"}};
             request.name = ".tervalane-x";
             return request;
         },
         Case::unsafeName},
        {"a new folder with a slash", [](const Tree& tree) { tree.file("a"); },
         [](const Tree&) {
             Request request{{"a"}};
             request.name = "x/y";
             return request;
         },
         Case::unsafeName},
        {"a folder changed while walked",
         [](const Tree& tree) {
             tree.file("F/a");
             tree.file("F/b");
         },
         [](const Tree& tree) {
             Request request{{"F"}};
             // The init-capture with mutable keeps the count between calls. The second call adds a
             // file to F after the walk has begun, so the folder no longer matches what was there
             // at the start.
             request.eachItem = [&tree, polls = 0]() mutable {
                 if (++polls == 2)
                     tree.file("F/late");
             };
             return request;
         },
         Case::changedSource},
        {"a cancelled token", [](const Tree& tree) { tree.file("a"); },
         [](const Tree&) {
             Request request{{"a"}};
             request.cancelled = true;
             return request;
         },
         Case::cancelled},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // A new tree for each row, but the same store: a record left by one refusal would also
        // fail the count in every later row.
        const Tree tree;
        refusal.build(tree);
        const Outcome outcome = prepare(tree, refusal.request(tree));
        // Stops the test if preparation succeeded, because std::get on the wrong alternative would
        // throw.
        ASSERT_TRUE(std::holds_alternative<Case>(outcome));
        EXPECT_EQ(std::get<Case>(outcome), refusal.expected);
        EXPECT_EQ(storedUploadRecords(), 0);
    }
}

TEST_F(UploadPreparation, LimitsAcceptTheLastAllowedItemAndLevel) {
    const Tree tree;
    // The selected folder and 99,999 files in it: 100,000 items.
    tree.files("F", 99'999);
    const Outcome full = prepare(tree, {{"F"}});
    ASSERT_TRUE(std::holds_alternative<UploadBatch>(full));
    // Counted in SQL, which avoids parsing 100,000 payloads.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM records WHERE kind = '" +
                         recordKind::uploadItems(std::get<UploadBatch>(full).id) + "'"),
              "100000");
    // Same tree with one more file, 100,001 items, so the limit is the only thing that can make
    // the difference.
    tree.file("F/one more");
    EXPECT_EQ(std::get<Case>(prepare(tree, {{"F"}})), Case::listingTooLarge);

    // With 127 folders below G the file sits 128 levels down and is accepted; the refusal case
    // uses 128 folders, which puts its file at level 129.
    const std::string deepest = tree.chain("G", 127);
    tree.file(deepest + "/file");
    const Outcome deep = prepare(tree, {{"G"}});
    ASSERT_TRUE(std::holds_alternative<UploadBatch>(deep));
    // The source is a list of path components from the root: G, 127 folders and the file make 129.
    // The deepest item is last because parents come before their contents.
    EXPECT_EQ(storedItems(std::get<UploadBatch>(deep)).back().source.size(), 129u);
    // Both successes and nothing of the refusal.
    EXPECT_EQ(storedUploadRecords(), 2 + 100'000 + 129);
}

TEST_F(UploadPreparation, ItemsComeDepthFirstInCodePointOrder) {
    const Tree tree;
    // In raw bytes "e" with the combining accent would sort before "f"; composed, it is U+00E9 and
    // sorts after. The expected names still carry the decomposed bytes, so composition affects the
    // order and not the stored name.
    for (const char* name :
         {"S/b", "S/A", "S/a", "F/f", "G/g", "H/.hidden", "H/e\xcc\x81", "H/f", "H/\xc3\xa9z"})
        tree.file(name);
    tree.file("top.txt", "12345");

    struct Order {
        const char* what;
        Request request;
        // Parents refer to positions in the whole batch. For G then F the numbers are G 0, g 1, F
        // 2, f 3, so f has parent 2.
        std::vector<std::pair<std::string, std::int64_t>> items;
    };
    const Order orders[] = {
        {"names by code point", {{"S"}}, {{"S", -1}, {"A", 0}, {"a", 0}, {"b", 0}}},
        {"selected folders in the order given",
         {{"G", "F"}},
         {{"G", -1}, {"g", 0}, {"F", -1}, {"f", 2}}},
        // "e" and a combining acute compose to "é", which sorts after "f".
        {"hidden names, compositions",
         {{"H"}},
         {{"H", -1}, {".hidden", 0}, {"f", 0}, {"e\xcc\x81", 0}, {"\xc3\xa9z", 0}}},
        {"a new folder first",
         [] {
             // New takes number 0 and shifts the rest: F is 1, so f has parent 1, while top.txt
             // hangs directly from New.
             Request request{{"F", "top.txt"}};
             request.name = "New";
             return request;
         }(),
         {{"New", -1}, {"F", 0}, {"f", 1}, {"top.txt", 0}}},
        {"a single name",
         [] {
             Request request{{"top.txt"}};
             request.singleName = "renamed.txt";
             return request;
         }(),
         {{"renamed.txt", -1}}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        const Outcome outcome = prepare(tree, order.request);
        ASSERT_TRUE(std::holds_alternative<UploadBatch>(outcome));
        // Reads by batch ID, so batches stored by earlier rows do not mix in.
        EXPECT_EQ(shape(std::get<UploadBatch>(outcome)), order.items);
    }
}

TEST_F(UploadPreparation, ABatchIsStoredQueuedWithItsPlan) {
    const Tree tree;
    tree.file("docs/report.txt", "12345");
    const Outcome outcome = prepare(tree, [] {
        Request request{{"docs"}};
        request.name = "New";
        return request;
    }());
    ASSERT_TRUE(std::holds_alternative<UploadBatch>(outcome));
    const UploadBatch& batch = std::get<UploadBatch>(outcome);

    const UploadBatch stored =
        Json::parse(*store.record(recordKind::upload, batch.id.text())).get<UploadBatch>();
    // Compared as JSON, which covers all serialized fields at once.
    EXPECT_EQ(Json(stored), Json(batch));
    EXPECT_EQ(stored.state, "Queued");
    EXPECT_EQ(stored.details, "Ready to upload");
    EXPECT_EQ(stored.site, "files.example.com");
    // The displayed directory includes the new folder, while the plan's destination stays at
    // "site", since New is created as an item of the batch.
    EXPECT_EQ(stored.directory, "/site/New");
    EXPECT_EQ(stored.files, 0);
    ASSERT_TRUE(stored.plan);
    EXPECT_EQ(stored.plan->destination, Names{"site"});
    EXPECT_EQ(stored.plan->grant.activate(), tree.root);
    // The batch was prepared with an explicit host and user; its endpoint must match the
    // connection the test helper builds by default.
    EXPECT_TRUE(stored.plan->endpoint.matches(testing::ftpConnection()));

    const std::vector<UploadBatch::Item> items = storedItems(batch);
    ASSERT_EQ(items.size(), 3u);
    // Item 0 is the new remote folder. Nothing local stands behind it, so it has neither a source
    // path nor a file identity.
    EXPECT_EQ(items[0].source, Names{});
    EXPECT_EQ(items[0].identity, std::nullopt);
    EXPECT_TRUE(items[0].isDirectory);
    EXPECT_EQ(items[2].source, (Names{"docs", "report.txt"}));
    EXPECT_EQ(items[2].identity, FileIdentity::atPath(tree.path("docs/report.txt")));
    EXPECT_EQ(items[2].size, 5);
    EXPECT_FALSE(items[2].isDirectory);
    // One batch record and the items New, docs and report.txt.
    EXPECT_EQ(storedUploadRecords(), 4);
}

TEST_F(UploadPreparation, ARootBelowALinkedFolderPrepares) {
    const Tree tree;
    tree.file("a.txt");
    // As a root in a home folder reached through a symbolic link.
    const std::string home = tree.folder.path() + "/home";
    // The link points back at the folder that holds it, so home/root and the tree's root are the
    // same place. A link above the root is accepted, unlike one below it.
    fs::create_directory_symlink(platform::realPath(tree.folder.path()), home);
    const Outcome outcome = prepare(tree, {{home + "/root/a.txt"}}, home + "/root");
    ASSERT_TRUE(std::holds_alternative<UploadBatch>(outcome));
    const UploadBatch& batch = std::get<UploadBatch>(outcome);
    // The grant leads to the resolved path, not to the one through the link that was passed in.
    EXPECT_EQ(batch.plan->grant.activate(), tree.root);
    EXPECT_EQ(storedItems(batch).front().source, Names{"a.txt"});
}

TEST_F(UploadPreparation, AReviewedFileMustStillBeTheOneReviewed) {
    const Tree tree;
    tree.file("a.txt");
    tree.file("b.txt");
    const FileIdentity reviewed = FileIdentity::atPath(tree.path("a.txt"));
    const RemoteEntry seen("a.txt", EntryKind::file, 4);
    // Calls UploadBatch::prepare directly, because the fixture's helper takes no reviewed values.
    // Errors reach the caller as exceptions here.
    const auto prepared = [&](const Names& sources, const std::optional<RemoteEntry>& remote) {
        const auto token = CancellationToken::make();
        return UploadBatch::prepare(
            [&] {
                Names paths;
                for (const std::string& source : sources)
                    paths.push_back(tree.path(source));
                return paths;
            }(),
            tree.root, RemotePath::absolute("/site"), std::nullopt, false, testing::ftpConnection(),
            store, *token, std::nullopt, std::nullopt, std::nullopt, reviewed, remote);
    };
    // Two ways to depart from the review: a different file, and the reviewed file together with a
    // second one.
    for (const Names& other : {Names{"b.txt"}, Names{"a.txt", "b.txt"}}) {
        try {
            prepared(other, seen);
            ADD_FAILURE() << "prepared " << other.size();
        } catch (const TervalaneError& error) {
            EXPECT_EQ(error.kind(), Case::changedSource);
        }
    }
    // Checked before the successful calls below, which do store records.
    EXPECT_EQ(storedUploadRecords(), 0);

    // With a remote entry the item keeps it; without one, the review found nothing at the
    // destination, and the item must record that absence explicitly.
    for (const std::optional<RemoteEntry>& remote :
         {std::optional(seen), std::optional<RemoteEntry>()}) {
        const std::vector<UploadBatch::Item> items = storedItems(prepared({"a.txt"}, remote));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].reviewedFile, remote);
        EXPECT_EQ(items[0].reviewedAbsent, !remote);
    }
}

} // namespace
} // namespace tervalane
