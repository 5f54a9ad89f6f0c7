/*
 * Signs in to a keyboard-interactive SSH server on the loopback address and checks what the user
 * sees and how the operation ends. A listing runs on a worker thread and waits there for answers,
 * while the main thread turns the event loop, finds the panel on the window and plays the user. So
 * the main thread must never block on the worker without processing events. Each test makes its
 * server first, then the sign-in, then a connection that carries the sign-in's responder.
 * Deadlines follow a clock that only the test moves. The last tests put the panel on a bare
 * window, without a server.
 */
#include "testing/KeyboardInteractiveServer.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"
#include "transport/CurlTransport.h"
#include "transport/TervalaneError.h"
#include "ui/connect/SSHCredentialPanel.h"
#include "ui/connect/SSHSignIn.h"
#include "ui/connect/SSHWorkspacePrompts.h"
#include "ui/window/WidgetWorkspaceWindow.h"
#include "workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

// Qt's GUI module and fontconfig keep font caches for the whole process, and
// the application below is never torn down; the leak checker would report them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using testing::KeyboardInteractiveServer;
using namespace std::chrono_literals;

// Both fixtures share this one application, as Qt allows one per process. QApplication keeps
// references to argc and argv for its whole life, so they are static like the application itself.
QApplication& widgetApplication() {
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

KeyboardInteractiveServer::Options rounds(std::vector<testing::KeyboardInteractiveRound> script) {
    KeyboardInteractiveServer::Options options;
    options.rounds = std::move(script);
    return options;
}

// A shown workspace window whose sign-ins ask on it, with a clock the test
// moves by hand.
class SSHSignInTest : public ::testing::Test {
public:
    // The home folder is redirected before the workspace is built, and the workspace has its
    // window before any test can ask on it. Waiting for exposure matters because panel() counts
    // only visible panels.
    SSHSignInTest() {
        environment.home(folder.path());
        workspace = std::make_unique<WorkspaceModel>(nullptr, folder.file("workspace"));
        window.resize(700, 500);
        adapter = new WidgetWorkspaceWindow(&window);
        workspace->setWorkspaceWindow(adapter);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Runs what is still queued for the main thread while the window, the workspace and the other
    // members exist; they are destroyed after this body.
    ~SSHSignInTest() override { QApplication::processEvents(); }

    // Needs the server to be set, since its port becomes part of the name that the panel shows.
    // The clock reads the fixture's own value, so the sign-in must not be asked for answers after
    // the fixture is gone.
    std::shared_ptr<SSHSignIn> signIn() {
        auto made = SSHSignIn::make(*workspace, "127.0.0.1:" + std::to_string(server->port()),
                                    [this] { return now.load(); });
        EXPECT_NE(made, nullptr);
        made->beganConnecting();
        return made;
    }
    // Takes the fingerprint from the running server, so the host key matches, and leaves the
    // password empty: the answers have to come through the owner's responder.
    Connection connection(const std::shared_ptr<SSHSignIn>& owner) {
        return Connection(
            TransferProtocol::sftp, "127.0.0.1", server->port(), "tester", "", false,
            SSHCredentials(server->hostKey().fingerprint, nullptr, false, owner->responder()),
            false, FTPFilenameEncoding::automatic);
    }
    // The panel on the window now, if any.
    SSHCredentialPanel* panel() {
        // Hidden panels can still be children of the window for a while after they close, so being
        // found is not enough; only a visible one counts.
        for (auto* shown : window.findChildren<SSHCredentialPanel*>())
            if (shown->isVisible())
                return shown;
        return nullptr;
    }
    // Lists the server's root on a worker while the main thread runs; what
    // the user does runs on the main thread at every turn.
    std::optional<TervalaneError::Case> list(
        const Connection& site, CancellationToken& token,
        const std::function<void()>& user = [] {}) {
        // A TervalaneError comes back as its kind and success as nullopt. An exception of another
        // type stays in the future and is rethrown by get() below, which fails the test.
        auto done = std::async(std::launch::async, [&]() -> std::optional<TervalaneError::Case> {
            try {
                transport.list(RemotePath::root(), site, token);
                return std::nullopt;
            } catch (const TervalaneError& error) {
                return error.kind();
            }
        });
        // This limit is in real time, apart from the clock the sign-in sees, so moving that clock
        // cannot end the loop.
        const auto limit = std::chrono::steady_clock::now() + 30s;
        while (done.wait_for(0s) != std::future_status::ready) {
            // Panels are shown and clicked only while the main thread handles events. Blocking on
            // the future here would leave the worker waiting for an answer that nobody could give.
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            user();
            // Past the limit the token is cancelled, but the loop goes on until the worker ends,
            // because the worker still uses the token, the site and this frame by reference.
            if (std::chrono::steady_clock::now() > limit) {
                token.cancel();
                ADD_FAILURE() << "the listing did not end";
            }
            std::this_thread::sleep_for(5ms);
        }
        return done.get();
    }
    // Answers the panel once it shows.
    std::function<void()> answering(std::vector<QString> answers, int* shown = nullptr) {
        // Holds its own copy of the answers, so it can run at every turn and answer several
        // panels. The counter is a plain pointer and must outlive the returned function.
        return [this, answers, shown] {
            SSHCredentialPanel* open = panel();
            if (!open)
                return;
            // Pairs answers and fields by position and stops at the shorter list: two answers for
            // a panel with one field use only the first.
            const auto fields = open->findChildren<QLineEdit*>();
            for (std::size_t i = 0; i < answers.size() && i < std::size_t(fields.size()); ++i)
                fields[int(i)]->setText(answers[i]);
            // Counts panels answered, not turns, since a turn without a visible panel has already
            // returned.
            if (shown)
                ++*shown;
            open->findChild<QPushButton*>("signIn.signIn")->click();
        };
    }

    // Members are built in this order, and a widget may not be created before the application, so
    // this one has to stay above the window.
    QApplication& application = widgetApplication();
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    std::unique_ptr<WorkspaceModel> workspace;
    QMainWindow window;
    WidgetWorkspaceWindow* adapter = nullptr;
    std::unique_ptr<KeyboardInteractiveServer> server;
    // Atomic, so that a sign-in may read the clock on one thread while the test moves it on
    // another.
    std::atomic<double> now{1000};
    CurlTransport transport;
};

// Two rounds in one sign-in: a password and a token together, then a code alone. Each has to get
// its own panel with one field for each prompt.
TEST_F(SSHSignInTest, TheAnswersOfEveryRoundSignIn) {
    server = std::make_unique<KeyboardInteractiveServer>(
        rounds({{"", "", {{"Password: ", false, "s3cret-pw"}, {"Token: ", true, "246810"}}},
                {"second", "", {{"Code: ", false, "1357"}}}}));
    auto owner = signIn();
    auto token = CancellationToken::make();
    std::vector<std::vector<QLineEdit::EchoMode>> echoes;
    int round = 0;
    const auto failure = list(connection(owner), *token, [&] {
        SSHCredentialPanel* open = panel();
        if (!open)
            return;
        const auto fields = open->findChildren<QLineEdit*>();
        std::vector<QLineEdit::EchoMode> modes;
        for (QLineEdit* field : fields)
            modes.push_back(field->echoMode());
        // Adds an entry at each turn with a panel up. A panel that stayed visible after its answer
        // would add a third entry and fail the comparison at the end.
        echoes.push_back(modes);
        EXPECT_EQ(open->windowTitle(), "Sign In to 127.0.0.1:" + QString::number(server->port()));
        // The first panel seen belongs to round 0 and gets two answers; the next one has a single
        // field, so touching fields[1] there would be out of range.
        if (round++ == 0) {
            fields[0]->setText("s3cret-pw");
            fields[1]->setText("246810");
        } else {
            fields[0]->setText("1357");
        }
        // Return in the first field sends the whole panel, including the answer in the second
        // field.
        QTest::keyClick(fields[0], Qt::Key_Return);
        // Whatever closed, it holds no answer any more.
        for (QLineEdit* field : fields)
            EXPECT_TRUE(field->text().isEmpty());
    });
    EXPECT_EQ(failure, std::nullopt) << server->log();
    // The echo flag of a prompt picks the field's mode: false, true in the first round gives
    // Password, Normal, and false in the second gives Password.
    EXPECT_EQ(echoes, (std::vector<std::vector<QLineEdit::EchoMode>>{
                          {QLineEdit::Password, QLineEdit::Normal}, {QLineEdit::Password}}));
}

// Cancel must reach the waiting worker as the kind cancelled, not as a refused sign-in, and must
// leave no panel behind.
TEST_F(SSHSignInTest, CancelAnswersNothingAndTheOperationEndsCancelled) {
    server = std::make_unique<KeyboardInteractiveServer>();
    auto owner = signIn();
    auto token = CancellationToken::make();
    const auto failure = list(connection(owner), *token, [&] {
        if (SSHCredentialPanel* open = panel())
            open->findChild<QPushButton*>("signIn.cancel")->click();
    });
    EXPECT_EQ(failure, TervalaneError::Case::cancelled);
    EXPECT_EQ(panel(), nullptr);
}

// Two listings share one connection and one sign-in owner, so both challenges go to the same
// prompt queue. The second must wait until the first panel has been answered.
TEST_F(SSHSignInTest, ChallengesOfTwoOperationsAreShownOneAfterTheOther) {
    server = std::make_unique<KeyboardInteractiveServer>(
        rounds({{"", "", {{"Password: ", false, "s3cret-pw"}}}}));
    auto owner = signIn();
    const Connection site = connection(owner);
    auto first = CancellationToken::make();
    auto second = CancellationToken::make();
    int mostShown = 0;
    int answered = 0;
    auto other = std::async(std::launch::async, [&] {
        try {
            transport.list(RemotePath::root(), site, *second);
            return true;
        } catch (const TervalaneError&) {
            return false;
        }
    });
    const auto failure = list(site, *first, [&] {
        int visible = 0;
        for (auto* shown : window.findChildren<SSHCredentialPanel*>())
            visible += shown->isVisible() ? 1 : 0;
        // Taken before answering, since the click below closes the panel and would hide an
        // overlap.
        mostShown = std::max(mostShown, visible);
        answering({"s3cret-pw"}, &answered)();
        if (answered < 2 && other.wait_for(0s) != std::future_status::ready)
            return;
    });
    // list() returns when its own operation ends, and the other may still be waiting for its
    // panel. The event loop has to keep turning and answering until that one ends too.
    while (other.wait_for(0s) != std::future_status::ready) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        answering({"s3cret-pw"}, &answered)();
    }
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_TRUE(other.get());
    // One panel for each operation; a challenge asked twice would raise the count to 3.
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(mostShown, 1) << "one panel at a time";
}

// Each case makes the owner stale before the listing starts, so the challenge arrives when nobody
// wants it any more. The listing must end as cancelled without a panel being visible at any turn.
TEST_F(SSHSignInTest, AStaleChallengeIsNeverShown) {
    const struct {
        const char* change;
        std::function<void(SSHSignIn&)> apply;
    } cases[] = {
        {"a disconnect",
         [this](SSHSignIn&) {
             workspace->disconnect();
         }},
        {"a cancelled owner",
         [](SSHSignIn& s) {
             s.cancel();
         }},
        {"a disconnect after connecting",
         [this](SSHSignIn& s) {
             s.connected();
             workspace->disconnect();
         }},
    };
    for (const auto& c : cases) {
        // The new server comes before the new owner, because signIn() reads the port of the
        // current one.
        server = std::make_unique<KeyboardInteractiveServer>();
        auto owner = signIn();
        c.apply(*owner);
        auto token = CancellationToken::make();
        bool shown = false;
        // Once true it stays true, so a panel that flashed up for one turn is still caught at the
        // end.
        const auto failure = list(connection(owner), *token, [&] { shown = shown || panel(); });
        EXPECT_EQ(failure, TervalaneError::Case::cancelled) << c.change;
        EXPECT_FALSE(shown) << c.change;
    }
}

// The flag lets the window be closed once, and only while a panel is up, so a worker is certainly
// waiting at that moment.
TEST_F(SSHSignInTest, ClosingTheWindowEndsTheWaitAtOnce) {
    server = std::make_unique<KeyboardInteractiveServer>();
    auto owner = signIn();
    auto token = CancellationToken::make();
    bool closed = false;
    const auto failure = list(connection(owner), *token, [&] {
        if (!closed && panel()) {
            closed = true;
            window.close();
        }
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(failure, TervalaneError::Case::cancelled);
    EXPECT_TRUE(owner->prompts().closed());
    // The clock still stands at its starting value, so the wait can only have ended because of the
    // closing.
    EXPECT_EQ(now.load(), 1000) << "the deadline never came";
}

TEST_F(SSHSignInTest, APanelPastItsDeadlineGoesAndItsSignInDoesNothing) {
    server = std::make_unique<KeyboardInteractiveServer>();
    auto owner = signIn();
    auto token = CancellationToken::make();
    bool late = false;
    const auto failure = list(connection(owner), *token, [&] {
        SSHCredentialPanel* open = panel();
        if (late || !open)
            return;
        late = true;
        // Moves the clock past the deadline and clicks in the same turn. No event runs in between,
        // so it is the click itself that meets an expired panel, not a poll that has already
        // removed it.
        now = now + SSHChallengeRequest::maximumTimeout + 1;
        // The right answer, but too late: it must not sign in.
        open->findChild<QLineEdit*>()->setText("s3cret-pw");
        open->findChild<QPushButton*>("signIn.signIn")->click();
    });
    EXPECT_TRUE(late);
    EXPECT_EQ(failure, TervalaneError::Case::cancelled);
    EXPECT_EQ(panel(), nullptr);
    EXPECT_EQ(owner->prompts().activePanel(), nullptr);
}

// Here nobody clicks: only the clock moves, so the panel has to be removed by the sign-in's own
// polling.
TEST_F(SSHSignInTest, AnExpiredPanelGoesAtTheNextPoll) {
    server = std::make_unique<KeyboardInteractiveServer>();
    auto owner = signIn();
    auto token = CancellationToken::make();
    std::optional<std::chrono::steady_clock::time_point> expired;
    const auto failure = list(connection(owner), *token, [&] {
        if (!expired && panel()) {
            // Two clocks are in use: this real time measures how long the removal takes, while the
            // moved one makes the panel expire.
            expired = std::chrono::steady_clock::now();
            now = now + SSHChallengeRequest::maximumTimeout + 1;
        }
    });
    EXPECT_EQ(failure, TervalaneError::Case::cancelled);
    // Has to stop the test, because the optional is dereferenced below.
    ASSERT_TRUE(expired);
    // The worker may end before the main thread has taken the panel down, so a short wait is
    // allowed here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel() == nullptr; }, 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - *expired, 1s)
        << "within a poll or two, not at a real deadline";
}

TEST_F(SSHSignInTest, TheLastReferenceMayGoOnAWorkerThread) {
    server = std::make_unique<KeyboardInteractiveServer>();
    auto owner = signIn();
    // What the sign-in holds of Qt goes with its prompt queue.
    std::weak_ptr<SSHWorkspacePrompts> prompts = owner->prompts().weak_from_this();
    // The thread's copy is the last reference, and it is dropped before join() returns. The queue
    // may only be marked for removal by then, since Qt widgets must be destroyed on the main
    // thread.
    std::thread([held = std::move(owner)]() mutable { held.reset(); }).join();
    EXPECT_FALSE(prompts.expired()) << "taken down on the main thread, not the worker";
    QApplication::processEvents();
    EXPECT_TRUE(prompts.expired());
}

// Waiting here would block the very thread that has to show the panel, so ask() must return
// nullopt instead of waiting.
TEST_F(SSHSignInTest, AskingOnTheMainThreadAnswersNothingAtOnce) {
    server = std::make_unique<KeyboardInteractiveServer>();
    auto owner = signIn();
    auto token = CancellationToken::make();
    EXPECT_EQ(owner->ask({{"Password: ", false}}, *token), std::nullopt);
    EXPECT_EQ(panel(), nullptr);
}

// Shows the panel without a server or a sign-in, so its choices come straight to the test. The
// application is again declared before the window that needs it.
class SSHCredentialPanelTest : public ::testing::Test {
protected:
    SSHCredentialPanelTest() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QApplication& application = widgetApplication();
    QMainWindow window;
};

// Covers an empty prompt, a visible one and one with markup, then focus order, input method keys,
// and what is left after clear().
TEST_F(SSHCredentialPanelTest, KeysFollowTheirRulesAndTheInputMethodKeepsItsOwn) {
    SSHCredentialPanel panel("files.example.com:22",
                             {{"", false}, {"Token: ", true}, {"<img src=x>", false}}, &window);
    std::vector<bool> chosen;
    panel.didChoose = [&](bool accepted) {
        chosen.push_back(accepted);
    };
    panel.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const auto fields = panel.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 3);
    // A prompt without text gets a name from its position, counted from 1, so the field at index 0
    // is Response 1.
    EXPECT_EQ(fields[0]->accessibleName(), "Response 1");
    EXPECT_EQ(fields[2]->accessibleName(), "<img src=x>");
    // Prompts come from the server, so markup in them must appear as typed and not be rendered.
    for (QLabel* label : panel.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    QTest::keyClick(fields[0], Qt::Key_Tab);
    EXPECT_TRUE(fields[1]->hasFocus());
    QTest::keyClick(fields[1], Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(fields[0]->hasFocus());
    // After the last field Tab moves on to Cancel instead of going round to the first field.
    fields[2]->setFocus();
    QTest::keyClick(fields[2], Qt::Key_Tab);
    EXPECT_TRUE(panel.findChild<QPushButton*>("signIn.cancel")->hasFocus())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "none");

    // Text that is being composed but not committed. Until the commit, Return, Tab and Escape
    // belong to the input method, so none of them may accept or cancel the panel.
    QInputMethodEvent composing("に", {});
    QApplication::sendEvent(fields[1], &composing);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape})
        QTest::keyClick(fields[1], key);
    EXPECT_TRUE(chosen.empty()) << "the input method's keys";
    QInputMethodEvent committed;
    committed.setCommitString("に");
    QApplication::sendEvent(fields[1], &committed);
    // With the composition over, the same keys act on the panel again: Escape reports false and
    // Return true. The test's handler only records, so the panel is still there for the second
    // key.
    QTest::keyClick(fields[1], Qt::Key_Escape);
    QTest::keyClick(fields[1], Qt::Key_Return);
    EXPECT_EQ(chosen, (std::vector<bool>{false, true}));

    fields[0]->setText("secret");
    const SSHAnswers answers = panel.answers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "secret");
    EXPECT_EQ(answers[1], "に");
    // Wipes the fields and also silences the panel: the click below must leave the count at 2.
    panel.clear();
    for (QLineEdit* field : fields)
        EXPECT_TRUE(field->text().isEmpty());
    panel.findChild<QPushButton*>("signIn.signIn")->click();
    EXPECT_EQ(chosen.size(), 2u) << "a cleared panel reports nothing";
}

// The area's height must be right as soon as the panel is built, since neither one is opened here.
// Sixteen questions hit the cap of 320; a single one stays below it but gets at least 44.
TEST_F(SSHCredentialPanelTest, TheQuestionAreaGrowsTo320AndScrolls) {
    std::vector<SSHQuestion> many(16, SSHQuestion{"Answer: ", true});
    SSHCredentialPanel tall("files.example.com:22", many, &window);
    EXPECT_EQ(tall.findChild<QWidget*>("signIn.questions")->height(), 320);
    SSHCredentialPanel one("files.example.com:22", {{"Code: ", false}}, &window);
    EXPECT_GE(one.findChild<QWidget*>("signIn.questions")->height(), 44);
    EXPECT_LT(one.findChild<QWidget*>("signIn.questions")->height(), 320);
}

} // namespace
} // namespace tervalane
