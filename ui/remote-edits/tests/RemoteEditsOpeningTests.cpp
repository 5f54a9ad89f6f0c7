#include "testing/ChildProcess.h"
#include "ui/remote-edits/tests/RemoteEditsTesting.h"
#include "workspace/WorkspaceModel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QUrl>
#include <sys/stat.h>

namespace tervalane::testing {
namespace {

// The application picker as the test answers it.
class HeldPicker final : public EditorPicker {
public:
    void cancel() override { ++cancels; }
    int cancels = 0;
};

struct PickerStand {
    // The returned function refers to this stand, so the stand must stay where it is for as long
    // as a model may ask for a picker.
    RemoteEditsWindowModel::PickerPresenter presenter() {
        return [this](WorkspaceWindow&, const std::string& title, const std::string& fileName,
                      EditorPicker::Completion completion) -> std::shared_ptr<EditorPicker> {
            // Recorded before the refusal, so a request that gets no picker still counts in
            // titles.
            titles.push_back(title + " / " + fileName);
            if (refusing)
                return nullptr;
            held = std::make_shared<HeldPicker>();
            // The test answers by calling this later, at a moment of its choosing, even after the
            // model has cancelled the picker. It holds nothing until a picker has been presented.
            this->completion = std::move(completion);
            return held;
        };
    }
    std::vector<std::string> titles;
    bool refusing = false;
    std::shared_ptr<HeldPicker> held;
    EditorPicker::Completion completion;
};

class OpeningWorkingCopies : public RemoteEditsTest {
protected:
    void SetUp() override {
        workspace = &connected({"one.txt", "two.txt"});
        one = openCopy(*workspace, "one.txt");
        two = openCopy(*workspace, "two.txt");
        view = shownWindow(*workspace);
        view->setPickerPresenter(picker.presenter());
        workspace->setSelectedRemoteEditID(one.id());
    }
    // Looks the record up again on each call, as a refresh may have replaced it since the test
    // last saw it. There must be a selection, or the dereference is undefined.
    const RemoteEdit& selected() { return listed(*workspace, *workspace->selectedRemoteEditID()); }
    std::shared_ptr<const EditorApplicationAccess> fakeEdit() {
        return EditorApplicationAccess::selected(editorEntry);
    }
    // Long enough for an editor start that was wrongly let through to show.
    void settleOpening() {
        // A failed ASSERT here leaves just this helper; the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(driver.runUntil([&] { return !view->opening(); }));
        ASSERT_FALSE(driver.runUntil([&] { return std::filesystem::exists(opened); },
                                     std::chrono::milliseconds(300)));
    }

    WorkspaceModel* workspace = nullptr;
    // Placeholder values until SetUp stores the opened copies; two is initialised from one and so
    // has to be declared after it.
    RemoteEdit one{Uuid::random(), {}, {}, RemoteEntry("one.txt", EntryKind::file, 1)};
    RemoteEdit two = one;
    std::unique_ptr<RemoteEditsWindowModel> view;
    PickerStand picker;
};

TEST_F(OpeningWorkingCopies, TheSavedEditorOpensTheWorkingFileOnce) {
    const std::optional<EditorApplication> drawn = view->preferredEditor(selected());
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->displayName, "FakeEdit");
    view->openInPreferredEditor(selected(), *drawn);
    // The attempt is marked before the call returns, so a second click cannot slip in ahead of the
    // first suspension.
    EXPECT_TRUE(view->opening());
    EXPECT_FALSE(view->canManage());
    // One attempt at a time.
    view->chooseEditor(selected());
    EXPECT_TRUE(picker.titles.empty());
    ASSERT_TRUE(driver.runUntil([&] { return !view->opening(); }));
    // The attempt can end before the started editor has written its file, so this is a wait of its
    // own.
    ASSERT_TRUE(driver.runUntil([&] { return std::filesystem::exists(opened); }));
    // Comparing the whole list, not just its first entry, is what proves a single start.
    EXPECT_EQ(openedPaths(), std::vector<std::string>{one.file("Working")});
    EXPECT_EQ(view->issue(), std::nullopt);
}

TEST_F(OpeningWorkingCopies, RulesChangedSinceTheButtonWasDrawnOpenNothing) {
    const std::optional<EditorApplication> drawn = view->preferredEditor(selected());
    ASSERT_TRUE(drawn);
    // The preferences change after drawn was read, as if the user clicked a button painted under
    // the old rules. The click is then refused with an alert instead of opening an editor.
    workspace->editorPreferences().setDefault(std::nullopt, drawn);
    view->openInPreferredEditor(selected(), *drawn);
    EXPECT_EQ(view->issue(),
              EditorPreferencesFailure(EditorPreferencesFailure::Case::changed).description());
    EXPECT_FALSE(view->opening());
    settleOpening();
}

TEST_F(OpeningWorkingCopies, FailuresOfTheChosenEditorReachTheAlert) {
    // The picked item is not a usable application.
    view->chooseEditor(selected());
    const std::string refused =
        EditorPreferencesFailure(EditorPreferencesFailure::Case::invalidApplication).description();
    // The completion takes three kinds of answer: a failure, as here, a usable application, or
    // none when the user cancels. A failure becomes the alert before the completion returns.
    picker.completion(EditorPicker::Result(
        EditorPreferencesFailure(EditorPreferencesFailure::Case::invalidApplication)));
    EXPECT_EQ(view->issue(), refused);
    EXPECT_FALSE(view->opening());
    view->clearIssue();

    // The saved editor went from the disk.
    const std::optional<EditorApplication> drawn = view->preferredEditor(selected());
    ASSERT_TRUE(drawn);
    // The preferences still name this editor, so the request passes the check against drawn and
    // fails later, while opening. That is why the test waits for the attempt to end before it
    // reads the alert.
    std::filesystem::remove(editorEntry);
    view->openInPreferredEditor(selected(), *drawn);
    ASSERT_TRUE(driver.runUntil([&] { return !view->opening(); }));
    ASSERT_TRUE(view->issue());
    EXPECT_NE(*view->issue(), refused);
    settleOpening();
}

TEST_F(OpeningWorkingCopies, TheSelectionMovesOnlyWhenItsCopyLeavesTheList) {
    workspace->setSelectedRemoteEditID(two.id());
    // Removed straight from the store, so the workspace learns of it with the next loadEdits().
    // With two gone, the selection falls to the first row, which is one.
    workspace->store()->remove("edit", two.id().text());
    driver.finish(workspace->loadEdits());
    EXPECT_EQ(workspace->selectedRemoteEditID(), one.id());
    // A refresh that lists the same ids selects nothing.
    workspace->setSelectedRemoteEditID(std::nullopt);
    // The file's content changes but the listed ids do not, so the empty selection has to survive
    // the reload.
    writeTextFile(one.file("Working"), "edited");
    driver.finish(workspace->loadEdits());
    EXPECT_EQ(workspace->selectedRemoteEditID(), std::nullopt);
    // Now the last copy goes: the list has no first row left to move to, and the selection becomes
    // none.
    workspace->store()->remove("edit", one.id().text());
    workspace->setSelectedRemoteEditID(one.id());
    driver.finish(workspace->loadEdits());
    EXPECT_TRUE(workspace->edits().empty());
    EXPECT_EQ(workspace->selectedRemoteEditID(), std::nullopt);
}

TEST_F(OpeningWorkingCopies, AnAttemptThatWentStaleEndsWithoutAWord) {
    struct Case {
        const char* name;
        // Empty for the case in which the picker is cancelled; the loop looks at this first, so
        // beforeAnswer has no effect there.
        std::function<void()> meanwhile;
        // Before the picker's answer; otherwise between it and the editor's start.
        bool beforeAnswer;
    };
    const Case cases[] = {
        {"the picker cancelled", {}, false},
        {"the selection moved", [&] { workspace->setSelectedRemoteEditID(two.id()); }, false},
        {"a changed record refreshed in",
         [&] { rewrite(*workspace, one, [](RemoteEdit& edit) { edit.detail = "published"; }); },
         true},
        {"the window went away", [&] { view->disappear(); }, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Shown again on each pass, so that no case depends on whether the one before it made the
        // window go away.
        view->appear();
        workspace->setSelectedRemoteEditID(one.id());
        view->chooseEditor(selected());
        ASSERT_EQ(picker.titles.back(), "Choose an Editor / one.txt");
        EXPECT_TRUE(view->pickerShown());
        EXPECT_FALSE(view->canManage());
        if (!test.meanwhile) {
            picker.completion(std::nullopt);
        } else if (test.beforeAnswer) {
            test.meanwhile();
            picker.completion(EditorPicker::Result(fakeEdit()));
        } else {
            // The answer sets the opening going but the editor has not started yet; the change on
            // the next line falls into that gap, and the attempt must notice it when it resumes.
            picker.completion(EditorPicker::Result(fakeEdit()));
            test.meanwhile();
        }
        settleOpening();
        EXPECT_EQ(view->issue(), std::nullopt);
        EXPECT_FALSE(view->pickerShown());
        // Puts the original record back after the case that rewrote it, so the next pass starts
        // from the same state.
        one.save(*workspace->store());
        driver.finish(workspace->loadEdits());
    }

    // Closing the window while the picker shows cancels it; a late answer
    // opens nothing.
    view->appear();
    workspace->setSelectedRemoteEditID(one.id());
    view->chooseEditor(selected());
    std::shared_ptr<HeldPicker> shown = picker.held;
    view->disappear();
    // disappear() cancels the picker once and ends the attempt by itself, without waiting for the
    // completion to run.
    EXPECT_EQ(shown->cancels, 1);
    EXPECT_FALSE(view->opening());
    picker.completion(EditorPicker::Result(fakeEdit()));
    settleOpening();
    EXPECT_EQ(view->issue(), std::nullopt);
}

TEST_F(OpeningWorkingCopies, NoPickerOverASheetOrAModalWindow) {
    // One flag at a time is flipped, tried and flipped back, so each is shown to block on its own.
    // Leaving one flipped would also keep the refusing picker below from being asked at all.
    for (bool* blocking : {&window.sheet, &window.modal, &window.visible}) {
        *blocking = !*blocking;
        view->chooseEditor(selected());
        EXPECT_FALSE(view->opening());
        *blocking = !*blocking;
    }
    EXPECT_TRUE(picker.titles.empty());
    // A picker that cannot be shown ends the attempt.
    picker.refusing = true;
    // With no picker the completion does not run, so the model has to end the attempt itself;
    // otherwise opening() would stay true and block later commands.
    view->chooseEditor(selected());
    EXPECT_EQ(picker.titles.size(), 1u);
    EXPECT_FALSE(view->opening());
    EXPECT_TRUE(view->canManage());
    EXPECT_EQ(view->issue(), std::nullopt);
}

// A private session bus for this process, optionally with a file manager
// stand-in that records what it was asked to show.
class FileManagerStandIn final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Other calls are reported to Qt as not handled and leave no entry in calls.
        if (message.member() != QStringLiteral("ShowItems"))
            return false;
        const QList<QVariant> arguments = message.arguments();
        // value() yields an empty variant for a missing argument, so a call that is too short is
        // recorded with empty values instead of reading past the list.
        calls.push_back({arguments.value(0).toStringList(), arguments.value(1).toString()});
        // The caller waits for this reply; without it the call would end in a timeout and look
        // like a failure.
        connection.send(message.createReply());
        return true;
    }
    std::vector<std::pair<QStringList, QString>> calls;
};

class RevealingWorkingCopies : public OpeningWorkingCopies {
protected:
    void SetUp() override {
        const std::string socket = folder.file("bus");
        const std::string config = folder.file("bus.conf");
        writeTextFile(
            config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                    "busconfig.dtd\">\n<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                        socket +
                        "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                        "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                        "  </policy>\n</busconfig>\n");
        // --nofork keeps the daemon as the direct child, so this object holds the process that
        // serves the bus.
        daemon = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config},
            folder.file("dbus-daemon.log"));
        struct stat status {};
        // The socket's path appears when the daemon starts listening; a connection tried earlier
        // would fail.
        ASSERT_TRUE(driver.runUntil([&] { return ::stat(socket.c_str(), &status) == 0; }));
        address = QString::fromStdString("unix:path=" + socket);
        environment.set("DBUS_SESSION_BUS_ADDRESS", address.toStdString());
        // xdg-open writes down what it was asked to open.
        const std::string bin = folder.file("bin");
        std::filesystem::create_directories(bin);
        writeTextFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                                             folder.file("xdg-open.log") + "'\n");
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        environment.set("PATH", bin + ":" + std::string(std::getenv("PATH")));
        // Runs last, so that the model is built and used with the private bus address and the
        // changed path already in place.
        OpeningWorkingCopies::SetUp();
    }
    // Qt keeps a named connection for the whole process, beyond the local variable in the test.
    // Closing it here also covers a test that an ASSERT cut short.
    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("file-manager")); }

    std::unique_ptr<ChildProcess> daemon;
    QString address;
    FileManagerStandIn fileManager;
};

TEST_F(RevealingWorkingCopies, TheFileManagerShowsTheWorkingFileElseItsFolderOpens) {
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("file-manager"));
    ASSERT_TRUE(bus.isConnected());
    // The object is registered before the name is claimed, so whoever finds the name on the bus
    // also finds something that answers.
    ASSERT_TRUE(
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    const std::string working = one.file("Working");
    const QString uri = QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(working)))
                            .toString(QUrl::FullyEncoded);
    // Checks the expected value itself, so that the comparison below is not made against a
    // malformed address.
    ASSERT_TRUE(uri.startsWith(QStringLiteral("file:///")));
    ASSERT_TRUE(uri.endsWith(QStringLiteral("/Working/one.txt")));

    view->showInFileManager(selected());
    ASSERT_TRUE(driver.runUntil([&] { return fileManager.calls.size() == 1; }));
    EXPECT_EQ(fileManager.calls[0].first, QStringList{uri});
    EXPECT_EQ(fileManager.calls[0].second, QString());

    // An editor attempt begun before the file was named drops the reveal;
    // the one asked for after it goes through.
    picker.refusing = true;
    view->showInFileManager(selected());
    view->chooseEditor(selected());
    view->showInFileManager(selected());
    ASSERT_TRUE(driver.runUntil([&] { return fileManager.calls.size() == 2; }));
    // Three requests were made but one message is due from them, taking the count from 1 to 2. Had
    // the first reveal not been dropped, a third call would show up during this wait.
    ASSERT_FALSE(driver.runUntil([&] { return fileManager.calls.size() > 2; },
                                 std::chrono::milliseconds(300)));

    // Without a file manager on the bus the working copy's folder opens,
    // never the server-named file itself.
    ASSERT_TRUE(bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    view->showInFileManager(selected());
    const std::string log = folder.file("xdg-open.log");
    ASSERT_TRUE(driver.runUntil([&] { return std::filesystem::exists(log); }));
    // Cutting at the last slash turns ".../Working/one.txt" into ".../Working", and the newline is
    // the one the script prints. Equality with the whole log also rules out a second call.
    EXPECT_EQ(contents(log), working.substr(0, working.rfind('/')) + "\n");
    EXPECT_EQ(view->issue(), std::nullopt);
}

// Publishing from the window's sheet, against OpenSSH and proftpd over FTP
// with TLS.
class PublishingFromTheWindow : public RemoteEditsTest,
                                public ::testing::WithParamInterface<Server> {
protected:
    // GetParam() is static and GoogleTest sets the value before it builds the fixture, so it can
    // already be passed to the first base class.
    PublishingFromTheWindow() : RemoteEditsTest(GetParam()) {}
};

TEST_P(PublishingFromTheWindow, PublishesUnderTheSheetsNameOrSaysWhyNot) {
    WorkspaceModel& workspace = connected({"page.html"});
    const RemoteEdit copy = openCopy(workspace, "page.html");
    writeTextFile(copy.file("Working"), "new page");
    std::unique_ptr<RemoteEditsWindowModel> shown = shownWindow(workspace);
    RemoteEditsWindowModel& view = *shown;
    workspace.setSelectedRemoteEditID(copy.id());
    // Alerts as they come, with whether the sheet was still open then.
    std::vector<std::pair<std::string, bool>> alerts;
    // The alert is cleared as soon as it is noted, so each one is counted once. A changed() set
    // off by clearIssue() finds no issue and ends there.
    QObject::connect(&view, &RemoteEditsWindowModel::changed, [&] {
        if (view.issue()) {
            alerts.emplace_back(*view.issue(), view.review().has_value());
            view.clearIssue();
        }
    });

    // An interrupted publication offers only its own name.
    rewrite(workspace, copy, [](RemoteEdit& edit) {
        edit.targetName = "kept.html";
        edit.draft = ".tervalane-draft";
    });
    view.beginPublishing();
    ASSERT_TRUE(view.review());
    // The name comes from the record's targetName, not from the file's own name, page.html.
    EXPECT_EQ(view.name(), "kept.html");
    EXPECT_FALSE(view.exclusive());
    EXPECT_TRUE(view.filenameLocked(*view.review()));
    EXPECT_FALSE(view.canManage());
    view.dismissPublishing();
    // An older record form asks for a new name: the default is refused.
    rewrite(workspace, copy, [](RemoteEdit& edit) { edit.finished = true; });
    view.beginPublishing();
    ASSERT_TRUE(view.review());
    // With finished set, the sheet goes back to the file's own name and leaves it open to editing,
    // but that name does not pass as it stands, so the user has to type another.
    EXPECT_EQ(view.name(), "page.html");
    EXPECT_FALSE(view.filenameLocked(*view.review()));
    EXPECT_FALSE(view.validPublicationName(*view.review()));
    view.dismissPublishing();
    copy.save(*workspace.store());
    driver.finish(workspace.loadEdits());

    // A refusal arrives after the sheet closed.
    view.beginPublishing();
    ASSERT_TRUE(view.review());
    view.setExclusive(true);
    EXPECT_TRUE(view.validPublicationName(*view.review()));
    // Stands for other work in progress, which makes the workspace refuse. It can be reset right
    // after publish() because the refusal has been reported by then.
    workspace.setChangingFiles(true);
    view.publish(*view.review());
    workspace.setChangingFiles(false);
    EXPECT_FALSE(view.review());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].first, "Open a workspace connected to the original server account and "
                               "wait for current work to finish.");
    // False means review() was already empty when the alert came, so the alert does not appear on
    // top of an open sheet.
    EXPECT_FALSE(alerts[0].second);

    // Work still running would have the next publication refused like the last one.
    ASSERT_TRUE(driver.runUntil([&] { return workspace.quiescent(); }));
    view.beginPublishing();
    ASSERT_TRUE(view.review());
    view.setName("page copy.html");
    view.publish(*view.review());
    EXPECT_FALSE(view.review());
    // The workspace is busy as soon as publish() returns, so the wait that follows cannot pass
    // before the work has begun.
    EXPECT_TRUE(workspace.changingFiles());
    ASSERT_TRUE(driver.runUntil([&] { return !workspace.changingFiles(); }));
    // Both panes are listed again afterwards.
    settle(driver, workspace);
    // Still the one alert from the refusal: the publication itself raised none.
    EXPECT_EQ(alerts.size(), 1u) << alerts.back().first;
    // The edited text arrives under the typed name, while page.html on the server keeps its old
    // content.
    EXPECT_EQ(contents(server.server().rootFile("page copy.html")), "new page");
    EXPECT_EQ(contents(server.server().rootFile("page.html")), "server text");

    // Disconnected, the sheet stays but Publish does not apply.
    writeTextFile(copy.file("Working"), "newer page");
    driver.finish(workspace.loadEdits());
    // Shows that publishing applies while connected, so the refusal further down can be put down
    // to the disconnect alone.
    ASSERT_TRUE(view.current() && view.canPublish(*view.current()));
    view.beginPublishing();
    ASSERT_TRUE(view.review());
    workspace.disconnect();
    EXPECT_TRUE(view.review());
    EXPECT_FALSE(view.canPublish(*view.review()));
    EXPECT_TRUE(view.asksToReconnect(*view.review()));
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishingFromTheWindow,
                         ::testing::Values(Server::openSsh, Server::proftpdFtpWithTls), nameOf);

} // namespace
} // namespace tervalane::testing
