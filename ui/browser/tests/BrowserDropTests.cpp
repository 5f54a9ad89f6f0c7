/*
 * Exercises drags into, out of and between a pane on a local folder and a pane on an OpenSSH
 * server. The fixture fills both folders, connects and shows both tables; the tests then send drag
 * events, run real drags or let another process receive one. An accepted drop only starts the
 * work, so results are waited for, and listed() has to run before rows are looked up in a changed
 * listing. Outcomes are read from the file system, the workspace's pending drop and the
 * diagnostics lines.
 */
#include "kit/HalvexDiagnostics.h"
#include "testing/ChildProcess.h"
#include "testing/ServerConnection.h"
#include "ui/browser/RemoteFilePromise.h"
#include "ui/browser/tests/BrowserTableTesting.h"
#include "workspace/FinderDownloadRefusal.h"
#include "workspace/tests/LocalWorkspaceTesting.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

namespace tervalane {
namespace {

namespace fs = std::filesystem;
using testing::Server;

// Both panes of a restored workspace showing a real local folder and a
// folder on OpenSSH; drops are synthetic events sent to a table's viewport.
class BrowserDropTest : public testing::BrowserTableTest {
protected:
    BrowserDropTest() {
        // The files are made before either pane is listed, so the first listings already hold sub,
        // file.txt, A and served.txt.
        fs::create_directories(local + "/sub");
        testing::writeLocalFile(local + "/file.txt", "file");
        fs::create_directories(sources);
        testing::writeLocalFile(sources + "/dropped.txt", "dropped");
        fs::create_directories(server.server().rootFile("A"));
        testing::writeLocalFile(server.server().rootFile("served.txt"), "served");

        bool ready = false;
        // The lambda captures nothing on purpose: the closure is a temporary that ends with this
        // statement, while the coroutine may still be suspended and would lose its captures.
        // Parameters live in the coroutine's own frame, with the folder copied into it.
        [](WorkspaceModel& workspace, std::string folder, bool& ready) -> QCoro::Task<> {
            co_await workspace.restoreQueue();
            co_await workspace.useLocalFolder(folder, false);
            ready = true;
        }(*workspace, local, ready);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ready; }, 10000));
        bool connected = false;
        workspace->connect(server.connection(), server.parent(),
                           [&](std::exception_ptr) { connected = true; });
        // The end of the connection attempt does not by itself mean the pane is idle, so
        // remoteBusy is waited out as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return connected && !workspace->remoteBusy(); }, 30000));
        for (Pane pane : {Pane::local, Pane::remote})
            make(pane);
        // Drop points are taken from the tables' geometry, so the window is shown before a test
        // asks for one.
        showWindow();
        listed();
    }

    ~BrowserDropTest() override {
        // Nothing of the workspace may still be running when it goes.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !workspace->changingFiles() && !workspace->localBusy() &&
                       !workspace->remoteBusy() && !workspace->preparingTransfers();
            },
            30000));
        // Keeps the event loop turning a little longer, so that calls still queued when the flags
        // cleared can run while the workspace exists.
        QTest::qWait(50);
    }

    // Nothing runs, and both tables show the panes' current rows.
    void listed() {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !workspace->changingFiles() && !workspace->localBusy() &&
                       !workspace->remoteBusy();
            },
            30000));
        for (Pane pane : {Pane::local, Pane::remote})
            push(pane);
        // Lets events posted by the two updates run before a test asks where a row is.
        QApplication::processEvents();
    }
    FileTable& table(Pane pane) { return tables.at(pane)->table(); }
    // A missing name fails the expectation but does not stop the test: the result is then the
    // number of rows, one past the last valid index.
    int rowNamed(Pane pane, const std::string& name) {
        const std::vector<std::string> names = shownNames(pane);
        const auto found = std::ranges::find(names, name);
        EXPECT_NE(found, names.end()) << name;
        return static_cast<int>(found - names.begin());
    }
    // Centre of the row's first cell in viewport coordinates. It holds only for the listing shown
    // now, so it must be asked for again after a change.
    QPoint on(Pane pane, const std::string& name) {
        return table(pane)
            .visualRect(tables.at(pane)->tableModel().index(rowNamed(pane, name), 0))
            .center();
    }
    // A point 3 pixels above the viewport's bottom edge. It hits no row as long as the listing
    // does not fill the viewport, which the few entries here do not.
    QPoint below(Pane pane) { return QPoint(5, table(pane).viewport()->height() - 3); }
    // An empty list gives data with no URLs, which stands for a drag that has nothing to offer.
    static std::unique_ptr<QMimeData> files(std::initializer_list<std::string> paths) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const std::string& path : paths)
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        data->setUrls(urls);
        return data;
    }
    // Whether a drag entering at would be taken; Qt sends the moves and the
    // drop only to a widget that took the drag's entry.
    bool taken(Pane pane, QPoint at, const QMimeData& data,
               Qt::DropActions actions = Qt::CopyAction) {
        // sendEvent returns after the table has handled the event, so the accepted flag already
        // holds its answer. The event only points to data, which the caller keeps.
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table(pane).viewport(), &enter);
        return enter.isAccepted();
    }
    // Keeps Qt's order of entry first and drop second, and sends no drop when the entry was
    // refused. True means that the table accepted the drop, not that the files have arrived.
    bool dropped(Pane pane, QPoint at, const QMimeData& data) {
        if (!taken(pane, at, data))
            return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table(pane).viewport(), &drop);
        return drop.isAccepted();
    }
    // Runs during inside a real drag of rows from source, then ends the drag.
    void whileDragging(FileTable& source, std::vector<int> rows,
                       const std::function<void()>& during) {
        // beginDrag returns only when the drag is over, so the work is put on a zero timer
        // beforehand and runs inside the drag's own event loop. That also keeps the references
        // captured by the timer's lambda valid. The press comes first because a drag goes on while
        // a button is held.
        QTest::mousePress(outside, Qt::LeftButton);
        QTimer::singleShot(0, &window, [&] {
            during();
            // Without the Escape the drag would go on and beginDrag would not return.
            QTest::keyClick(outside, Qt::Key_Escape);
        });
        source.beginDrag(rows);
    }

    testing::ServerConnection server{Server::openSsh};
    // These are only paths at this point; the constructor's body creates the folders.
    const std::string local = folder.file("local");
    const std::string sources = folder.file("sources");
};

TEST_F(BrowserDropTest, FilesFromOutsideGoIntoTheFolderRowElseThePanesFolder) {
    const auto data = files({sources + "/dropped.txt"});
    // The point and the data are good enough for a copy, so the refusal is due to the offered
    // action alone.
    EXPECT_FALSE(taken(Pane::local, on(Pane::local, "file.txt"), *data, Qt::MoveAction))
        << "nothing is moved";
    EXPECT_FALSE(taken(Pane::local, on(Pane::local, "sub"), *files({})))
        << "no file URLs, nothing to take";

    ASSERT_TRUE(dropped(Pane::local, on(Pane::local, "sub"), *data));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(local + "/sub/dropped.txt"); }, 10000));
    // The first drop changes what is on disk, so the pane must settle before file.txt is looked up
    // for the next one.
    listed();
    ASSERT_TRUE(dropped(Pane::local, on(Pane::local, "file.txt"), *data)) << "a file row: the pane";
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(local + "/dropped.txt"); }, 10000));
    listed();

    // On the server pane the same items are staged and offered for upload.
    ASSERT_TRUE(dropped(Pane::remote, below(Pane::remote), *data));
    // Nothing is uploaded yet: the drop waits as pendingDrop. Its directory is the pane's own
    // folder because the point lies below the rows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return workspace->pendingDrop().has_value(); }, 10000));
    EXPECT_EQ(workspace->pendingDrop()->directory, server.parent());
    EXPECT_TRUE(workspace->showUpload());
    // Takes the waiting drop back, so the test ends without an upload.
    workspace->discardDrop();
}

TEST_F(BrowserDropTest, ServerRowsAreTakenByTheOtherPaneOnlyWhenTheyFit) {
    FileTable& remote = table(Pane::remote);
    std::map<std::string, bool> seen;
    // The answers are gathered in a map while the drag runs and compared after it has ended.
    whileDragging(remote, {rowNamed(Pane::remote, "served.txt")}, [&] {
        // A failed ASSERT leaves only this lambda. The Escape after it is still sent, so the drag
        // ends and the comparison below reports the missing answers.
        ASSERT_TRUE(remote.dragSelection);
        EXPECT_EQ(remote.dragSelection->entries.size(), 1u);
        // The events carry no data at all, so a target can accept only by way of the dragSelection
        // of the table where the drag began.
        QMimeData none;
        seen["same pane"] = taken(Pane::remote, below(Pane::remote), none);
        seen["local folder"] = taken(Pane::local, below(Pane::local), none);
        seen["local folder row"] = taken(Pane::local, on(Pane::local, "sub"), none);
    });
    EXPECT_FALSE(remote.dragSelection) << "cleared when the drag ends";
    EXPECT_EQ(seen, (std::map<std::string, bool>{
                        {"same pane", false}, {"local folder", true}, {"local folder row", true}}));

    // From another window's table: the same server only, within the limit,
    // and never into a dragged folder itself.
    FileTable source;
    // Stands in for the other window's table. Its selection is read when a drag starts, so the
    // loop below sets a new one before each drag.
    std::optional<PromisedSelection> selection;
    source.dragData = [](const std::vector<int>&) {
        return new QMimeData;
    };
    source.dragStarted = [&](const std::vector<int>&) {
        source.dragSelection = selection;
    };
    // Copied out of the row, so the cases do not depend on the table keeping its rows.
    const RemoteEntry folderA = *tables.at(Pane::remote)
                                     ->tableModel()
                                     .rows()[static_cast<std::size_t>(rowNamed(Pane::remote, "A"))]
                                     .remoteEntry;
    const Connection& here = server.connection();
    // Only the user name differs, so this case also shows that another account on the same host
    // counts as another server.
    const Connection elsewhere(here.transport(), here.host(), here.port(),
                               here.username() + "-other", here.password(), false, here.ssh(),
                               here.activeFTP(), here.filenameEncoding());
    struct Case {
        const char* what;
        PromisedSelection selection;
        // A function rather than a point, so that the position is worked out during the drag.
        std::function<QPoint()> at;
        bool taken;
    };
    // The first case is accepted. Each of the others changes one thing about it: the drop point,
    // the connection, the number of entries or the kind of one entry. The large one holds 100,001
    // copies, a single entry over the limit.
    const std::vector<Case> cases{
        {"the same server",
         {server.parent(), {folderA}, server.connection()},
         [&] { return below(Pane::remote); },
         true},
        {"into the dragged folder",
         {server.parent(), {folderA}, server.connection()},
         [&] { return on(Pane::remote, "A"); },
         false},
        {"another server",
         {server.parent(), {folderA}, elsewhere},
         [&] { return below(Pane::remote); },
         false},
        {"over 100,000 items",
         {server.parent(), std::vector<RemoteEntry>(100'001, folderA), server.connection()},
         [&] { return below(Pane::remote); },
         false},
        {"a link among them",
         {server.parent(),
          {folderA, RemoteEntry("link", EntryKind::symbolicLink)},
          server.connection()},
         [&] { return below(Pane::remote); },
         false},
    };
    for (const Case& c : cases) {
        selection = c.selection;
        // Starts as the wrong answer, so a case fails if the drag never runs the lambda.
        bool answer = !c.taken;
        // Row 0 is a placeholder: both closures of source ignore the rows they are given.
        whileDragging(source, {0}, [&] { answer = taken(Pane::remote, c.at(), QMimeData()); });
        EXPECT_EQ(answer, c.taken) << c.what;
    }
}

TEST_F(BrowserDropTest, LocalRowsGoOutAsFileUrlsAndOneServerRowAsAPromise) {
    const int file = rowNamed(Pane::local, "file.txt");
    // The caller owns what dragData returns, hence the unique_ptr here and for the results below.
    std::unique_ptr<QMimeData> localData(table(Pane::local).dragData({file}));
    ASSERT_TRUE(localData);
    // The expected URL is built from the canonical path, because the table's path has its symbolic
    // links resolved.
    EXPECT_EQ(localData->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(
                                     fs::canonical(local).string() + "/file.txt"))});

    std::unique_ptr<QMimeData> one(
        table(Pane::remote).dragData({rowNamed(Pane::remote, "served.txt")}));
    // Still owned by one, which therefore has to live until the last write below has finished.
    auto* promise = qobject_cast<RemoteFilePromise*>(one.get());
    ASSERT_NE(promise, nullptr);
    EXPECT_EQ(promise->fileType(), "text/plain");
    EXPECT_FALSE(promise->hasUrls()) << "no such file exists yet";
    std::unique_ptr<QMimeData> serverFolder(
        table(Pane::remote).dragData({rowNamed(Pane::remote, "A")}));
    EXPECT_EQ(qobject_cast<RemoteFilePromise*>(serverFolder.get())->fileType(), "inode/directory");
    std::unique_ptr<QMimeData> two(
        table(Pane::remote)
            .dragData({rowNamed(Pane::remote, "A"), rowNamed(Pane::remote, "served.txt")}));
    // Data is returned for several rows, so a drag can begin, but without formats another program
    // finds nothing in it to take.
    ASSERT_TRUE(two);
    EXPECT_EQ(qobject_cast<RemoteFilePromise*>(two.get()), nullptr) << "several: in-app only";
    EXPECT_TRUE(two->formats().isEmpty());

    // Asked for the item, the promise queues a download where it is asked
    // to, or says why not.
    std::vector<std::string> outcomes;
    // Turns each result into text, so that successes and refusals can be compared in a single
    // list. The rethrow is needed because an exception_ptr gives no access to its message.
    const auto record = [&](std::exception_ptr error) {
        try {
            if (error)
                std::rethrow_exception(error);
            outcomes.push_back("written");
        } catch (const std::exception& failure) {
            outcomes.push_back(failure.what());
        }
    };
    workspace->setQueuePaused(true);
    promise->write(folder.file("refused.txt"), record);
    // The first outcome is awaited before the queue resumes. Otherwise the refusal might not meet
    // a paused queue, and the order of the outcomes would not be fixed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 1; }, 10000));
    workspace->setQueuePaused(false);
    promise->write(folder.file("written.txt"), record);
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 2; }, 30000));
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{
                  FinderDownloadRefusal(FinderDownloadRefusal::Case::queuePaused).description(),
                  "written"}));
    EXPECT_TRUE(workspace->showTransfers());
    EXPECT_EQ(testing::readTextFile(folder.file("written.txt")), "served");
    // The refused write must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(folder.file("refused.txt")));

    workspace->disconnect();
    // rowNamed still has to find served.txt after the disconnect, so the null result comes from
    // the lost connection and not from a missing row.
    EXPECT_EQ(table(Pane::remote).dragData({rowNamed(Pane::remote, "served.txt")}), nullptr)
        << "nothing is dragged out while disconnected";
}

// The names that arrived in a folder, each with how: "created" or "moved in".
class FolderArrivals {
public:
    // inotify reports only what happens after the watch is added, so this must be constructed
    // before the files of interest arrive. IN_NONBLOCK lets of() stop when no more events are
    // waiting.
    explicit FolderArrivals(const std::string& folder)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    }
    ~FolderArrivals() { ::close(descriptor_); }
    std::vector<std::string> of(const std::string& name) {
        // The bytes are read as inotify_event structures, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        // With the queue empty the non-blocking read returns -1, which ends the loop.
        while ((length = ::read(descriptor_, buffer, sizeof buffer)) > 0)
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events without a name have a len of 0 and are passed over.
                if (event->len)
                    seen_.emplace_back(event->name,
                                       event->mask & IN_MOVED_TO ? "moved in" : "created");
                // Records vary in size: len counts the name with its padding. For served.txt, 10
                // characters and a terminator are padded to 16, which with the 16-byte header
                // makes a step of 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        std::vector<std::string> ways;
        // Reading uses the events up, so they are kept in seen_ and a later call for another name
        // still finds its own.
        for (const auto& [seenName, way] : seen_)
            if (seenName == name)
                ways.push_back(way);
        return ways;
    }

private:
    int descriptor_;
    std::vector<std::pair<std::string, std::string>> seen_;
};

TEST_F(BrowserDropTest, OneServerRowDroppedOnAnotherProgramIsSavedWhereItAsks) {
    // With links resolved here, only the linked case passes through one. A temporary folder that
    // is itself reached by a link would otherwise spoil the case meant to succeed.
    const std::string base = fs::canonical(folder.path()).string();
    const std::string saved = base + "/saved";
    fs::create_directory(saved);
    fs::create_directory_symlink(saved, base + "/linked");
    FolderArrivals arrivals(saved);
    const auto noted = [] {
        std::vector<std::string> lines;
        for (const std::string& line : halvex::HalvexDiagnostics::shared().lines())
            if (line.find("Direct save of served.txt") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    // The refusals first: the file must still be missing after each.
    const struct {
        // The answer is the letter the target program is expected to print: S once the file is
        // saved, E for the link and the paused queue, F for a folder on another computer.
        const char* what;
        std::string folderUri;
        bool queuePaused;
        char answer;
    } cases[] = {
        {"another computer's folder", "file://elsewhere.invalid" + saved, false, 'F'},
        {"a folder through a link", "file://" + base + "/linked", false, 'E'},
        {"while the queue is paused", "file://" + saved, true, 'E'},
        {"a folder here", "file://" + saved, false, 'S'},
    };
    for (const auto& c : cases) {
        workspace->setQueuePaused(c.queuePaused);
        // The target is a separate process and starts the drag from the screen, so it needs global
        // coordinates.
        const QPoint start =
            table(Pane::remote).viewport()->mapToGlobal(on(Pane::remote, "served.txt"));
        const std::string log = folder.file("target.log");
        // Removed first, so that text left by the previous case cannot pass for this one's.
        fs::remove(log);
        testing::ChildProcess target({TERVALANE_DIRECT_SAVE_TARGET, std::to_string(start.x()),
                                      std::to_string(start.y()), c.folderUri},
                                     log);
        // Waiting this way keeps the event loop running. The drag is served by this process, so a
        // blocking wait would leave the target without its answers.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !target.running(); }, 40000)) << c.what;
        EXPECT_EQ(testing::readTextFile(log),
                  std::string("name served.txt\nanswer ") + c.answer + "\n")
            << c.what;
        // The drag may end on this side after the target has exited, and the next case must not
        // start inside it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !table(Pane::remote).dragSelection; }, 10000));
        if (c.answer != 'S') {
            EXPECT_FALSE(fs::exists(saved + "/served.txt")) << c.what;
        }
    }
    // Four cases give two lines: the paused queue and the saved file. The folder elsewhere and the
    // linked one are refused without a note.
    EXPECT_TRUE(QTest::qWaitFor([&] { return noted().size() == 2; }, 30000));
    EXPECT_EQ(testing::readTextFile(saved + "/served.txt"), "served");
    // A rename into the folder shows up as moved in, whereas writing the file in place would show
    // up as created. The single entry also rules out a second arrival.
    EXPECT_EQ(arrivals.of("served.txt"), std::vector<std::string>{"moved in"})
        << "never visible before it is complete";
    // Each queued or refused download's end is noted once, nothing more.
    std::vector<std::string> texts;
    // Cuts each line after its first double space, leaving the message alone to compare.
    for (const std::string& line : noted())
        texts.push_back(line.substr(line.find("  ") + 2));
    const std::string destination = saved + "/served.txt";
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "Direct save of served.txt to " + destination + ": " +
                      FinderDownloadRefusal(FinderDownloadRefusal::Case::queuePaused).description(),
                  "Direct save of served.txt to " + destination + ": written"}));
}

} // namespace
} // namespace tervalane
