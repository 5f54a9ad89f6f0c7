/*
 * Drops files and promised files on the local and remote panes, and checks what is copied, refused
 * or offered for upload. A local drop copies into the shown folder or a folder row, while a remote
 * one gathers copies in a staging folder and leaves them as a pending drop. Promised files first
 * arrive in an inbox, and the drop stays open until they are delivered, fail or run out of time. A
 * test therefore starts a drop, plays the part of the promising program, waits with staged() and
 * then looks at the folders and the error.
 */
#include "platform/ApplicationSupportFolder.h"
#include "testing/ApplicationSupportInTemporaryFolder.h"
#include "testing/ManualTimerSource.h"
#include "testing/ServerConnection.h"
#include "transport/TervalaneError.h"
#include "workspace/PromiseReceiver.h"
#include "workspace/PromisedFileError.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/QueueWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"

#include <filesystem>
#include <fstream>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Pane = WorkspaceModel::Pane;
using testing::Server;

// Registered while globals are initialised, so it is in place before the first test runs.
// GoogleTest owns the environment, and the variable exists only to make the call.
[[maybe_unused]] auto* const applicationSupport =
    ::testing::AddGlobalTestEnvironment(new testing::ResolvedApplicationSupport);

// A program promising files: the test writes and delivers them by hand, or
// leaves the program silent.
class ScriptedReceiver final : public PromiseReceiver {
public:
    explicit ScriptedReceiver(std::vector<std::string> names) : names_(std::move(names)) {}

    std::vector<std::string> fileNames() const override { return names_; }
    // Only keeps the inbox and the callback and returns, so the drop stays open. The delivering
    // and failing helpers below need both and may be used only after this call.
    void receive(const std::string& inbox, Delivery delivery) override {
        inbox_ = inbox;
        delivery_ = std::move(delivery);
    }

    // The stored callback doubles as the sign that receive() was called.
    bool asked() const { return static_cast<bool>(delivery_); }
    const std::string& inbox() const { return inbox_; }
    // Writes the file into the inbox and tells of it.
    void deliver(const std::string& name, const std::string& text = "promised") {
        testing::writeLocalFile(inbox_ + "/" + name, text);
        delivery_(inbox_ + "/" + name, nullptr);
    }
    // Reports a path without writing anything, so a test can name a file that does not belong to
    // the inbox.
    void deliverPath(const std::string& path) { delivery_(path, nullptr); }
    void fail(std::exception_ptr error) { delivery_({}, std::move(error)); }

private:
    std::vector<std::string> names_;
    std::string inbox_;
    Delivery delivery_;
};

// A file that cannot be opened reads as empty text, so this alone does not tell a missing file
// from an empty one.
std::string contents(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A missing folder counts as empty. The names are sorted because a directory is listed in no
// particular order, and the tests compare whole lists.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A restored root showing a real local folder, with files to drop in a
// folder of their own.
class Drops : public testing::QueueWorkspaceTest {
protected:
    // The workspace gets manual timers, so a deadline passes only when a test advances them. The
    // folder is filled before it is chosen, so the first listing already shows "sub" and
    // "taken.txt".
    Drops() {
        open(timers);
        restore();
        fs::create_directories(local + "/sub");
        testing::writeLocalFile(local + "/taken.txt", "already here");
        fs::create_directories(outside);
        // Each file holds its own name as text, so the outside "taken.txt" differs from the local
        // one and an overwrite would show.
        for (const char* name : {"one.txt", "two.txt", "three.txt", "taken.txt"})
            testing::writeLocalFile(outside + "/" + name, name);
        EXPECT_EQ(testing::LocalChoice(*root, local).outcome(driver), "success");
    }
    // The timers and the server declared in this class are destroyed before the root of the base
    // class. Work still under way is therefore waited for first, even if a test ended early.
    ~Drops() override {
        (void)driver.runUntil([&] { return !root->changingFiles(); });
        testing::settleStoreCalls(driver, *root);
    }

    // Each call starts a new server in place of an earlier one and makes its folder "A" before
    // connecting, so the first remote listing has it.
    void connect() {
        server.emplace(Server::openSsh);
        fs::create_directories(server->server().rootFile("A"));
        ASSERT_EQ(testing::connectTo(driver, *root, server->connection(), server->parent()),
                  nullptr);
        testing::settle(driver, *root);
    }
    std::string from(const char* name) const { return outside + "/" + name; }
    std::shared_ptr<ScriptedReceiver> promising(std::vector<std::string> names) {
        return std::make_shared<ScriptedReceiver>(std::move(names));
    }
    // Looks in the rows on show, not on the disk. A missing name is recorded as a failure, because
    // the empty result would otherwise pass for a drop without a target row.
    std::optional<FileRow> row(Pane pane, const std::string& name) {
        for (const FileRow& found : pane == Pane::local ? root->localRows() : root->remoteRows())
            if (found.name() == name)
                return found;
        ADD_FAILURE() << name;
        return std::nullopt;
    }
    // Inboxes and staging folders are made here. Comparing its names before and after a drop shows
    // whether anything was left over.
    std::string drops() const { return platform::applicationSupportFolder() + "/Tervalane/Drops"; }
    // The run ended, and the panes it lists again are listed.
    void staged() {
        ASSERT_TRUE(driver.runUntil(
            [&] { return !root->changingFiles() && !root->localBusy() && !root->remoteBusy(); }));
        driver.drain();
    }

    testing::ManualTimerSource timers;
    const std::string local = folder.file("local");
    const std::string outside = folder.file("outside");
    std::optional<testing::ServerConnection> server;
};

// The limit counts dropped items and promised names together: 99,999 and 1 make exactly 100,000
// and are taken, while 99,999 and 2 make 100,001 and are refused.
TEST_F(Drops, AtMostOneHundredThousandItemsAreTakenAndEmptyPromisesNotAtAll) {
    const std::string tooLarge =
        TervalaneError(TervalaneError::Case::listingTooLarge).description();
    // The items name a file that does not exist, so the drop that is taken ends with an error soon
    // instead of copying 99,999 files.
    const std::vector<std::string> many(99'999, from("missing"));
    struct Case {
        const char* what;
        std::vector<std::string> items;
        std::vector<std::size_t> promised;
        bool taken;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases{
        {"99,999 items and one promised name", many, {1}, true, std::nullopt},
        {"99,999 items and two promised names", many, {2}, false, tooLarge},
        {"100,001 items", std::vector<std::string>(100'001, from("one.txt")), {}, false, tooLarge},
        {"only a program that promises nothing", {}, {0}, false, std::nullopt},
    };
    connect();
    for (Pane pane : {Pane::local, Pane::remote})
        for (const Case& c : cases) {
            const std::vector<std::string> before = namesIn(drops());
            root->setError(std::nullopt);
            std::vector<std::shared_ptr<ScriptedReceiver>> receivers;
            std::vector<std::shared_ptr<PromiseReceiver>> promises;
            for (std::size_t count : c.promised) {
                // The names are all alike on purpose, since the limit counts names and not
                // different names. A count of 0 gives a program that promises nothing.
                receivers.push_back(promising(std::vector<std::string>(count, "p.txt")));
                promises.push_back(receivers.back());
            }
            EXPECT_EQ(root->receiveDrop(c.items, promises, pane, std::nullopt), c.taken) << c.what;
            EXPECT_EQ(root->error(), c.error) << c.what;
            if (!c.taken) {
                EXPECT_EQ(namesIn(drops()), before) << c.what << ": no folder made";
                continue;
            }
            EXPECT_TRUE(root->changingFiles());
            // The first drop still waits for its promised file, so it is certain to be open when
            // the second one comes.
            EXPECT_FALSE(root->receiveDrop({from("one.txt")}, {}, pane, std::nullopt))
                << "one drop at a time";
            receivers.front()->deliver("p.txt");
            staged();
            EXPECT_EQ(root->error(), TervalaneError::localIO(ENOENT).description()) << c.what;
            // The folders may go a little after the run has ended, so their removal is awaited
            // instead of checked at once.
            EXPECT_TRUE(driver.runUntil([&] { return namesIn(drops()) == before; }))
                << c.what << ": the failed drop's folders removed";
        }

    // A program promising nothing is never asked, nor counted.
    const auto silent = promising({});
    // A program without names does not spoil a drop that has a real file, whereas the same program
    // alone was refused above.
    ASSERT_TRUE(root->receiveDrop({from("one.txt")}, {silent}, Pane::local, std::nullopt));
    staged();
    EXPECT_FALSE(silent->asked());
    EXPECT_TRUE(fs::exists(local + "/one.txt"));

    // The remote pane needs a session. Without one the drop is turned down before anything is
    // made, and no error is set.
    root->disconnect();
    testing::settle(driver, *root);
    root->setError(std::nullopt);
    EXPECT_FALSE(root->receiveDrop({from("two.txt")}, {}, Pane::remote, std::nullopt));
    EXPECT_EQ(root->error(), std::nullopt) << "disconnected: refused without a word";
}

TEST_F(Drops, APaneWithoutFolderOnlyOpensOneDroppedFolder) {
    const std::string notOne = "Drop one folder to open it in the local browser, or click Choose "
                               "Folder. Choose a folder before dropping files to copy them.";
    // A fresh child has no local folder yet, unlike the root, whose folder the fixture has chosen.
    WorkspaceModel& empty = root->registerChild();
    struct Case {
        const char* what;
        std::vector<std::string> items;
        bool promised;
        bool targeted;
    };
    // Each case breaks one condition of opening a folder: a promise instead of a folder, a promise
    // beside it, a row as target, or an address that is no local folder. All four get the same
    // message.
    for (const Case& c :
         std::vector<Case>{{"a promise", {}, true, false},
                           {"a folder and a promise", {local}, true, false},
                           {"a target row", {local}, false, true},
                           {"a web address", {"https://example.net/"}, false, false}}) {
        empty.setError(std::nullopt);
        std::vector<std::shared_ptr<PromiseReceiver>> promises;
        if (c.promised)
            promises.push_back(promising({"p.txt"}));
        // The target row is borrowed from the root, because a pane without a folder has no rows of
        // its own.
        EXPECT_FALSE(empty.receiveDrop(c.items, promises, Pane::local,
                                       c.targeted ? row(Pane::local, "sub") : std::nullopt))
            << c.what;
        EXPECT_EQ(empty.error(), notOne) << c.what;
    }
    ASSERT_TRUE(empty.receiveDrop({local + "/sub"}, {}, Pane::local, std::nullopt));
    EXPECT_TRUE(driver.runUntil([&] { return empty.localDirectory() && !empty.localBusy(); }));
    // Compared in canonical form, because the temporary folder may itself be reached through a
    // link.
    EXPECT_EQ(empty.localDirectory(), fs::canonical(local + "/sub").string());
    root->releaseChild(empty.windowID());
}

// Covers the three outcomes of a local drop: all files copied, a batch stopped at a taken name,
// and a promised file that fails without stopping the others.
TEST_F(Drops, DroppedFilesAreCopiedIntoTheLocalFolderAndATakenNameStopsTheBatch) {
    ASSERT_TRUE(root->receiveDrop({from("one.txt"), from("two.txt"), from("three.txt")}, {},
                                  Pane::local, std::nullopt));
    EXPECT_TRUE(root->changingFiles());
    staged();
    EXPECT_EQ(root->error(), std::nullopt);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        EXPECT_TRUE(row(Pane::local, name)) << "the pane was listed again";
        EXPECT_TRUE(fs::exists(from(name))) << "copied, never moved";
    }

    // Into a folder row, a taken name stops the batch there.
    testing::writeLocalFile(local + "/sub/two.txt", "kept");
    // The file was written behind the workspace's back, so the pane is listed again before the row
    // is picked up as a target.
    root->refresh(Pane::local);
    staged();
    const std::optional<FileRow> sub = row(Pane::local, "sub");
    ASSERT_TRUE(root->receiveDrop({from("one.txt"), from("two.txt"), from("three.txt")}, {},
                                  Pane::local, sub))
        << root->error().value_or("");
    staged();
    EXPECT_EQ(root->error(), "A file with that name already exists. No file was replaced.");
    // The files are copied in order: "one.txt" arrives, "two.txt" is taken and ends the batch, and
    // "three.txt" is not tried. What was copied before the clash stays.
    EXPECT_EQ(namesIn(local + "/sub"), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(contents(local + "/sub/two.txt"), "kept");

    // A promised file with a taken name fails alone; the others are copied.
    const auto program = promising({"taken.txt", "fresh.txt"});
    ASSERT_TRUE(root->receiveDrop({}, {program}, Pane::local, std::nullopt));
    program->deliver("taken.txt", "new");
    program->deliver("fresh.txt");
    staged();
    EXPECT_EQ(root->error(), "A file with that name already exists. No file was replaced.");
    EXPECT_EQ(contents(local + "/taken.txt"), "already here");
    EXPECT_TRUE(fs::exists(local + "/fresh.txt"));
    // The inbox goes even though one of its files could not be copied.
    EXPECT_TRUE(driver.runUntil([&] { return !fs::exists(program->inbox()); }));
}

// The upload may be offered only when both the dropped and the promised files are in the staging
// folder, so the second promise is held back to look at the state in between.
TEST_F(Drops, ARemoteDropEndsAfterEveryCompletionAndOffersTheUpload) {
    connect();
    const std::vector<std::string> before = namesIn(drops());
    const auto program = promising({"p1.txt", "p2.txt"});
    ASSERT_TRUE(root->receiveDrop({from("one.txt"), from("two.txt")}, {program}, Pane::remote,
                                  row(Pane::remote, "A")));
    // The staging folder is not known from outside until the drop is complete. It is found as the
    // one new folder that is not the program's inbox.
    std::string staging;
    for (const std::string& name : namesIn(drops()))
        if (std::ranges::find(before, name) == before.end() &&
            drops() + "/" + name != program->inbox())
            staging = drops() + "/" + name;
    program->deliver("p1.txt");
    // Dropped items and the first promised file are gathered side by side, without waiting for the
    // second.
    ASSERT_TRUE(driver.runUntil([&] {
        return namesIn(staging) == std::vector<std::string>{"one.txt", "p1.txt", "two.txt"};
    }));
    // Runs whatever is still due, so a drop that ended too soon would show in the next two checks.
    driver.drain();
    EXPECT_TRUE(root->changingFiles()) << "one promised file still awaited";
    EXPECT_FALSE(root->pendingDrop());
    program->deliver("p2.txt");
    staged();

    ASSERT_TRUE(root->pendingDrop());
    const FinderDrop drop = *root->pendingDrop();
    EXPECT_EQ(namesIn(drop.root),
              (std::vector<std::string>{"one.txt", "p1.txt", "p2.txt", "two.txt"}));
    EXPECT_EQ(drop.urls.size(), 4u);
    for (const std::string& copy : drop.urls)
        EXPECT_EQ(fs::path(copy).parent_path(), fs::path(drop.root)) << copy;
    // The target is the row's folder below the listed one. The later drop has no row and so goes
    // to the listed folder itself.
    EXPECT_EQ(drop.directory, server->parent().appending("A"));
    EXPECT_EQ(drop.endpoint, TransferRecord::Endpoint(server->connection()));
    EXPECT_TRUE(root->showUpload());
    EXPECT_EQ(root->error(), std::nullopt);

    // A later drop replaces the pending one, whose folder goes.
    root->setShowUpload(false);
    ASSERT_TRUE(root->receiveDrop({from("three.txt")}, {}, Pane::remote, std::nullopt));
    staged();
    ASSERT_TRUE(root->pendingDrop());
    EXPECT_NE(root->pendingDrop()->root, drop.root);
    EXPECT_EQ(root->pendingDrop()->directory, server->parent());
    EXPECT_TRUE(driver.runUntil([&] { return !fs::exists(drop.root); }));
    root->discardDrop();
}

// In each case the first promised file arrives properly and the second goes wrong in its own way.
// One bad file makes the whole remote drop void, including the copy already staged.
TEST_F(Drops, AFailedOrStaleRemoteDropLeavesNothingBehind) {
    connect();
    // This file lies outside any inbox. It must be neither uploaded nor removed by the clean-up.
    fs::create_directories(outside + "/nested");
    testing::writeLocalFile(outside + "/nested/stray.txt", "stray");
    const std::string unsafe = TervalaneError(TervalaneError::Case::unsafeName).description();
    const std::string failed = TervalaneError::localIO(EACCES).description();
    struct Case {
        const char* what;
        std::function<void(ScriptedReceiver&)> second;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases{
        {"the program reports a failure",
         [&](ScriptedReceiver& program) {
             program.fail(std::make_exception_ptr(TervalaneError::localIO(EACCES)));
         },
         failed},
        {"a file outside the inbox",
         [&](ScriptedReceiver& program) { program.deliverPath(outside + "/nested/stray.txt"); },
         unsafe},
        {"a file behind a link",
         [&](ScriptedReceiver& program) {
             // The link has the promised name and lies in the inbox, so a check of the path alone
             // would accept it. What it points to is outside.
             fs::create_symlink(outside + "/one.txt", program.inbox() + "/p2.txt");
             program.deliverPath(program.inbox() + "/p2.txt");
         },
         unsafe},
        {"the session ended meanwhile",
         [&](ScriptedReceiver& program) {
             // The delivery itself is fine but comes after the session it was meant for. The drop
             // is given up without an error.
             root->disconnect();
             program.deliver("p2.txt");
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A case may end the session, so a later one connects again. The first connection was made
        // before the loop.
        if (!root->connection())
            connect();
        root->setError(std::nullopt);
        const std::vector<std::string> before = namesIn(drops());
        const auto program = promising({"p1.txt", "p2.txt"});
        ASSERT_TRUE(root->receiveDrop({}, {program}, Pane::remote, std::nullopt)) << c.what;
        program->deliver("p1.txt");
        c.second(*program);
        staged();
        EXPECT_EQ(root->error(), c.error) << c.what;
        EXPECT_EQ(root->pendingDrop(), std::nullopt) << c.what;
        EXPECT_FALSE(root->showUpload()) << c.what;
        EXPECT_TRUE(driver.runUntil([&] { return namesIn(drops()) == before; }))
            << c.what << ": staging folder and inbox removed";
        EXPECT_TRUE(fs::exists(outside + "/nested/stray.txt")) << c.what;
    }
}

// The deadline is measured from the latest delivery, not from the start of the drop.
TEST_F(Drops, AProgramThatStaysSilentEndsItsDropAtTheDeadline) {
    const std::string late = PromisedFileError(PromisedFileError::Case::notDelivered).description();
    const auto program = promising({"p1.txt", "p2.txt", "p3.txt"});
    ASSERT_TRUE(root->receiveDrop({}, {program}, Pane::local, std::nullopt));
    // With a deadline of D, the file comes at D - 1s and starts the wait anew. Another D - 1s
    // leaves the drop open although nearly 2D have passed, and the last second ends it.
    timers.advance(WorkspaceModel::promiseDeliveryDeadline - 1s);
    program->deliver("p1.txt");
    // The delivery has to be handled before the clock moves again, or the wait would not yet have
    // been restarted.
    driver.drain();
    timers.advance(WorkspaceModel::promiseDeliveryDeadline - 1s);
    driver.drain();
    EXPECT_TRUE(root->changingFiles()) << "a delivery starts the wait again";
    timers.advance(1s);
    staged();
    EXPECT_EQ(root->error(), late);
    // What was delivered in time stays copied, although the drop as a whole ends with the error.
    EXPECT_TRUE(fs::exists(local + "/p1.txt"));
    EXPECT_TRUE(driver.runUntil([&] { return !fs::exists(program->inbox()); }));
    // Too late now: nothing waits for it.
    root->setError(std::nullopt);
    // The inbox was removed with the drop, so it is made again for the late program to write into.
    // The test also removes it afterwards.
    fs::create_directories(program->inbox());
    program->deliver("p2.txt");
    driver.drain();
    EXPECT_FALSE(fs::exists(local + "/p2.txt"));
    EXPECT_EQ(root->error(), std::nullopt);
    fs::remove_all(program->inbox());

    // Quitting does not wait for the program either.
    const auto quiet = promising({"q.txt"});
    ASSERT_TRUE(root->receiveDrop({}, {quiet}, Pane::local, std::nullopt));
    // The timers are not advanced here, so the drop can end only because of the quit.
    root->pauseForQuit();
    staged();
}

// A paste takes the same place as any other file operation: it is refused while files change or
// the queue is paused, and holds off others until it is ended.
TEST_F(Drops, APasteIsAdmittedOnlyIntoAnIdleRunningQueue) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const std::vector<Case> cases{
        {"files changing", [&] { root->setChangingFiles(true); },
         [&] {
             root->setChangingFiles(false);
         }},
        {"the queue paused", [&] { root->setQueuePaused(true); },
         [&] {
             root->setQueuePaused(false);
         }},
    };
    // Each obstacle is taken away before the next is tried, so a refusal has one possible cause
    // and the queue is idle again after the loop.
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(root->admitPromise(), nullptr) << c.what;
        c.undo();
    }
    const std::shared_ptr<CancellationToken> token = root->admitPromise();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(root->promiseToken(), token);
    EXPECT_TRUE(root->changingFiles());
    EXPECT_EQ(root->admitPromise(), nullptr) << "one at a time";
    // Quitting cancels the token, and the holder then hands it back through endPromise(), which
    // frees the workspace for other file work.
    root->pauseForQuit();
    EXPECT_TRUE(token->isCancelled()) << "quitting cancels the paste";
    root->endPromise(token);
    EXPECT_FALSE(root->changingFiles());
    EXPECT_EQ(root->promiseToken(), nullptr);
}

} // namespace
} // namespace tervalane
