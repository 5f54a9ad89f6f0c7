/*
 * Tests the support window with its real HTTP client against a local server whose replies are
 * scripted for each test. A test scripts the reply first, then builds a Form, fills it in and
 * sends it. It compares the window's state, the requests the server recorded and, for crash
 * reports, the marker files next to the report. The server is shared by all tests and the network
 * is asynchronous, so the tests wait for a condition before they look at results.
 */
#include "kit/tests/WebServiceServer.h"
#include "kit/ui/HalvexSupportWindow.h"
#include "platform/Uuid.h"
#include "testing/QtApplication.h"
#include "testing/TemporaryFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDevice>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QUrlQuery>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;

extern "C" const char* __lsan_default_suppressions() {
    // Covers fontconfig as well as Qt's GUI module; a leak is dropped when either library appears
    // in its allocation stack.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace {

using Alert = std::pair<QString, QString>;
// The key for both directions: replies are scripted under it and received requests are looked up
// by it.
constexpr const char* route = "bugreporter.php";
const HalvexProduct product{
    .displayName = "Tervalane", .sku = "Tervalane", .version = "1.0.1", .buildNumber = "7"};

halvex::testing::WebServiceServer& server() {
    // Built on first use and kept for the whole run, so its state carries over from one test to
    // the next. Tests therefore script their own reply and compare request counts with one taken
    // beforehand.
    static halvex::testing::WebServiceServer instance;
    return instance;
}

// Qt's input devices and theme icon cache are statics that the application's
// clean-up empties; made before it, they outlive that clean-up at exit.
QApplication& widgetApplication() {
    QInputDevice::devices();
    QIcon::fromTheme(QString());
    return tervalane::testing::qtApplication<QApplication>();
}

// A pending report in its own folder, as the crash-report check finds one.
struct Incident {
    Incident() {
        file = folder.file(tervalane::Uuid::random().text() + ".report");
        // The file holds less than report() returns: the signal line and the backtrace are only in
        // the returned fields, so text in the form that shows them comes from there.
        tervalane::testing::writeTextFile(file, "Halvex crash diagnostic\n");
    }
    HalvexPendingCrashReport report() const {
        return {.file = file,
                .date = tervalane::Date::fromUnixSeconds(1'800'000'000),
                .diagnostic = "Halvex crash diagnostic\nSignal: SIGSEGV",
                .backtrace = "0  tervalane + 0x1a2b  main\n1  libc.so.6 + 0x2345\n"};
    }
    bool marked(const char* extension) const {
        // The marker name is the full file name with an addition, such as "x.report.submitted";
        // ".report" is not replaced. A folder of that name counts as well.
        return std::filesystem::exists(file + "." + extension);
    }
    tervalane::testing::TemporaryFolder folder;
    std::string file;
};

struct Form {
    // Without an incident the window opens in contact mode, with one in crash mode. The address
    // opener records each URL and answers with opens, so a test can act out a missing browser.
    explicit Form(std::optional<HalvexPendingCrashReport> incident = std::nullopt) {
        widgetApplication();
        window = std::make_unique<HalvexSupportWindow>(
            product, "ada@example.org", std::move(incident),
            [this](const QUrl& url) {
                opened.push_back(url);
                return opens;
            },
            std::make_shared<HalvexHTTPClient>([] { return server().configuration(); }));
        window->present();
    }
    // Runs before the members are destroyed, so windows are closed while the support window and
    // the opener's record still exist.
    ~Form() { QApplication::closeAllWindows(); }

    QWidget* top() const { return window->window(); }
    QLineEdit* field(const char* placeholder) const {
        for (QLineEdit* field : top()->findChildren<QLineEdit*>())
            if (field->placeholderText() == placeholder)
                return field;
        return nullptr;
    }
    QPlainTextEdit* message() const { return top()->findChild<QPlainTextEdit*>(); }
    // Returns null for a hidden button as well as a missing one, so a plain null check tells
    // whether the user can press it.
    QAbstractButton* button(const QString& title) const {
        for (QAbstractButton* button : top()->findChildren<QAbstractButton*>())
            if (button->text() == title && button->isVisibleTo(top()))
                return button;
        return nullptr;
    }
    bool showsLabel(const QString& text) const {
        for (QLabel* label : top()->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(top()))
                return true;
        return false;
    }
    // Works because field() also finds hidden fields; the name field stands for the whole form.
    bool formShown() const { return field("Your name")->isVisibleTo(top()); }
    // Leaves the reply email alone, since the constructor has already passed in an address.
    void fill() {
        field("Your name")->setText("Ada");
        field("Subject")->setText("Upload stops");
        message()->setPlainText("It stops at 99 %.");
    }
    // The alert on the window, as title and message; closes it.
    std::pair<QString, QString> takeAlert() const {
        auto* box = top()->findChild<QMessageBox*>();
        if (!box)
            return {};
        // Without a box the empty pair above is returned, so a missing alert fails the caller's
        // comparison instead of crashing.
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        std::pair<QString, QString> shown{box->text(), box->informativeText()};
        // Removes the box from the window's children, so the next call cannot pick up the same
        // alert again.
        delete box;
        return shown;
    }
    // Sends and waits until the window leaves its sending state.
    void send() {
        button("Send Report")->click();
        // A failed assertion here leaves only this helper; the test itself carries on with its
        // next line.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->sending(); }, 20'000));
    }
    static std::size_t sent() { return server().requests(route).size(); }
    static QUrlQuery lastPosted() {
        // Reads the body as form data. At least one request must have arrived, because back() on
        // an empty list is undefined.
        return QUrlQuery(QString::fromStdString(server().requests(route).back()["body"]));
    }

    std::unique_ptr<HalvexSupportWindow> window;
    std::vector<QUrl> opened;
    bool opens = true;
};

} // namespace

TEST(HalvexSupportWindow, ReturnTwiceSendsOnce) {
    server().script(route, 200, "success");
    Form form;
    EXPECT_EQ(form.top()->windowTitle(), "Contact Support");
    EXPECT_EQ(form.top()->size(), QSize(600, 550));
    form.fill();
    const std::size_t before = Form::sent();
    QTest::keyClick(form.field("Subject"), Qt::Key_Return);
    // No events are awaited between the two presses, so the second one arrives while the first
    // send is still under way.
    QTest::keyClick(form.field("Subject"), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.window->submitted(); }, 20'000));
    EXPECT_EQ(Form::sent(), before + 1);
    EXPECT_TRUE(form.showsLabel("Report received. Thank you!"));
    // The reply was a bare "success" without a link, so there is no report to view.
    EXPECT_FALSE(form.button("View Report Online"));
    // Received: a further press sends nothing.
    form.window->submit();
    // Gives a wrongly sent request time to reach the server before the count is compared.
    QTest::qWait(50);
    EXPECT_EQ(Form::sent(), before + 1);
}

TEST(HalvexSupportWindow, ClosingDuringASendKeepsTheTextAndIgnoresTheLateReply) {
    Incident incident;
    // The last argument makes the server hold the reply until release(), which keeps the send open
    // while the window is closed and presented again.
    server().script(route, 200, "success", true);
    Form form(incident.report());
    form.fill();
    form.button("Send Report")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server().holding(route); }, 20'000));
    EXPECT_TRUE(form.showsLabel("Uploading report…"));
    form.top()->close();
    EXPECT_TRUE(form.window->closing());
    form.window->present();
    EXPECT_TRUE(form.formShown());
    EXPECT_EQ(form.field("Subject")->text(), "Upload stops");
    EXPECT_EQ(form.message()->toPlainText(), "It stops at 99 %.");

    server().release(route);
    // The service received it, so the report leaves the pending set; the
    // window shows none of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return incident.marked("submitted"); }, 20'000));
    // The marker may appear before the window would react, so this pause gives a late change time
    // to show.
    QTest::qWait(50);
    EXPECT_TRUE(form.formShown());
    EXPECT_FALSE(form.window->submitted());
    EXPECT_FALSE(form.window->sending());
    EXPECT_FALSE(form.showsLabel("Report received. Thank you!"));
}

TEST(HalvexSupportWindow, AfterSuccessOnlyNameAndEmailStay) {
    // Built from the client's own service host, so the link in the reply points to the host the
    // client belongs to.
    const std::string link = "https://" + HalvexHTTPClient::serviceHost() + "/r/42";
    server().script(route, 200, "success " + link);
    Form form;
    form.fill();
    form.send();
    ASSERT_TRUE(form.window->submitted());
    ASSERT_TRUE(form.button("View Report Online"));
    form.button("View Report Online")->click();
    ASSERT_EQ(form.opened.size(), 1u);
    EXPECT_EQ(form.opened[0].toString().toStdString(), link);
    form.opens = false;
    form.button("View Report Online")->click();
    EXPECT_EQ(form.takeAlert(),
              Alert("Report Could Not Be Opened", "Check that a web browser is available."));

    // Closing after a success and presenting again starts a new report: subject and message are
    // emptied, while the sender's details are kept.
    form.top()->close();
    form.window->present();
    EXPECT_TRUE(form.formShown());
    EXPECT_FALSE(form.window->submitted());
    EXPECT_EQ(form.field("Your name")->text(), "Ada");
    EXPECT_EQ(form.field("Reply email")->text(), "ada@example.org");
    EXPECT_EQ(form.field("Subject")->text(), "");
    EXPECT_EQ(form.message()->toPlainText(), "");
}

TEST(HalvexSupportWindow, AFailedSendBringsTheFormBackWithItsReason) {
    struct Case {
        int status;
        bool complete;
        const char* reason;
    };
    const Case cases[] = {
        {500, true, "The support report could not be submitted. Please try again."},
        {200, false, "Enter your name, email, subject, and a description of the issue."},
    };
    for (const Case& test : cases) {
        server().script(route, test.status, "success");
        Form form;
        form.fill();
        if (!test.complete)
            form.field("Reply email")->setText("ada at example.org");
        form.send();
        EXPECT_TRUE(form.formShown());
        EXPECT_FALSE(form.window->submitted());
        EXPECT_EQ(form.message()->toPlainText(), "It stops at 99 %.");
        EXPECT_EQ(form.takeAlert(), Alert("Support Request Could Not Be Sent", test.reason));
    }
}

TEST(HalvexSupportWindow, SystemInformationGoesOnlyWithItsBoxTicked) {
    for (const bool ticked : {false, true}) {
        server().script(route, 200, "success");
        Form form;
        form.fill();
        QAbstractButton* box = form.button("Attach anonymous system information");
        ASSERT_TRUE(box);
        // Starts unticked, so system details are sent only after a deliberate click.
        EXPECT_FALSE(box->isChecked());
        if (ticked)
            box->click();
        form.send();
        const QStringList lines =
            Form::lastPosted().queryItemValue("systemprofile", QUrl::FullyDecoded).split('\n');
        if (!ticked) {
            EXPECT_EQ(lines, QStringList{""});
            continue;
        }
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[0], "Tervalane 1.0.1 (7)");
        EXPECT_TRUE(lines[2].startsWith("Processors: ")) << lines[2].toStdString();
        EXPECT_TRUE(lines[3].startsWith("Memory bytes: ")) << lines[3].toStdString();
        // "Memory bytes: " is 14 characters long, so mid(14) leaves the number. toULongLong()
        // gives 0 for text that is not a number, so this also rejects a malformed value.
        EXPECT_GT(lines[3].mid(14).toULongLong(), 0u);
    }
}

TEST(HalvexSupportWindow, CrashModeOffersTheReviewedReport) {
    Incident incident;
    Form form(incident.report());
    EXPECT_EQ(form.top()->windowTitle(), "Crash Report");
    EXPECT_TRUE(form.showsLabel("Tervalane quit unexpectedly."));
    EXPECT_EQ(form.field("Subject")->text(), "Tervalane quit unexpectedly");
    // The message is put together in a fixed order: crash time, diagnostic, backtrace, then an
    // empty line at the end.
    const QString message = form.message()->toPlainText();
    EXPECT_TRUE(message.startsWith("Crash time: ")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("\nHalvex crash diagnostic\nSignal: SIGSEGV\nBacktrace:\n"
                                 "0  tervalane + 0x1a2b  main\n1  libc.so.6 + 0x2345\n\n"))
        << message.toStdString();
    EXPECT_TRUE(form.button("Don’t Send"));
    EXPECT_TRUE(form.button("Send Report"));

    form.button("Show Crash Reports")->click();
    ASSERT_EQ(form.opened.size(), 1u);
    // The folder that holds the report is opened, not the report file itself.
    EXPECT_EQ(form.opened[0], QUrl::fromLocalFile(QString::fromStdString(incident.folder.path())));
    form.opens = false;
    form.button("Show Crash Reports")->click();
    EXPECT_EQ(form.takeAlert(), Alert("Crash Reports Folder Could Not Be Opened",
                                      "Open the crash reports folder in your file manager."));

    // Declining leaves a marker beside the report and closes the window without sending.
    form.button("Don’t Send")->click();
    EXPECT_TRUE(incident.marked("dismissed"));
    EXPECT_FALSE(form.top()->isVisible());
}

TEST(HalvexSupportWindow, ContactModeHasNoCrashButtons) {
    Form form;
    EXPECT_TRUE(form.showsLabel("Create a technical support ticket."));
    EXPECT_FALSE(form.button("Don’t Send"));
    EXPECT_FALSE(form.button("Show Crash Reports"));
    EXPECT_EQ(form.field("Reply email")->text(), "ada@example.org");
    // The email is already filled in, and the cursor starts in the name field.
    EXPECT_EQ(form.top()->focusWidget(), form.field("Your name"));
}

TEST(HalvexSupportWindow, AReceiptThatCouldNotBeSavedIsStillAReceivedReport) {
    for (const bool saved : {true, false}) {
        Incident incident;
        // A folder where the marker would go makes its write fail.
        if (!saved)
            std::filesystem::create_directory(incident.file + ".submitted");
        server().script(route, 200, "success");
        Form form(incident.report());
        // The name is all that is missing: crash mode fills in the subject and message, and the
        // email came with the constructor.
        form.field("Your name")->setText("Ada");
        form.send();
        EXPECT_TRUE(form.window->submitted());
        EXPECT_TRUE(form.showsLabel(saved ? "Report received. Thank you!"
                                          : "Report received. The local receipt could not be "
                                            "saved."));
        // Checks for a regular file, because the folder put in the marker's place exists too and
        // marked() would accept it.
        EXPECT_EQ(std::filesystem::is_regular_file(incident.file + ".submitted"), saved);
    }
}
