/*
 * Tests the announcement window against a real announcement service fed by a test web server. Each
 * test makes a Notice, which scripts the feed, waits for the notice to become current and shows
 * the window; the test then acts on the window and reads the outcome from the service and the
 * stored preferences. The server and the application are shared by the whole process, while
 * folder, preferences, service and window belong to one Notice.
 */
#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexWebsiteURL.h"
#include "kit/tests/WebServiceServer.h"
#include "kit/ui/HalvexAnnouncementWindow.h"
#include "platform/PreferenceDomain.h"
#include "testing/ManualTimerSource.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;
using namespace std::chrono_literals;
using tervalane::platform::PreferenceDomain;

// Qt's GUI module keeps its font engines in process-wide caches that it never
// frees at exit; the leak checker of the test build would report them.
extern "C" const char* __lsan_default_suppressions() {
    // The leak checker finds this function by its unmangled name, and the line drops leaks whose
    // call stack passes through that library.
    return "leak:libQt6Gui.so\n";
}

namespace {

constexpr const char* domainName = "com.halvexsw.Tervalane";
const std::string route = "checkannouncements.php";
const std::string site = "https://" + std::string(HalvexWebsiteURL::webHost());

halvex::testing::WebServiceServer& server() {
    static halvex::testing::WebServiceServer instance;
    return instance;
}

// The message is HTML escaped for the XML, so it reads as a paragraph after parsing. The title
// goes in as it is and must hold no markup characters.
std::string feed(const std::string& title, bool link) {
    return "<announcements><latestnotice><UUID>7</UUID><title>" + title + "</title>" +
           (link ? "<url>" + site + "/news</url>" : "") +
           "<message>&lt;p&gt;Version 2 is out.&lt;/p&gt;</message></latestnotice></announcements>";
}

// Qt's list of input devices is made before the application, so that it is
// still there at exit when the keyboard device of a key event goes with the
// application.
QApplication& widgetApplication() {
    QInputDevice::devices();
    return tervalane::testing::qtApplication<QApplication>();
}

// A notice made current by a real check, and its window shown off screen.
struct Notice {
    explicit Notice(const std::string& title = "Big news", bool link = false) {
        widgetApplication();
        // Set before the preferences are made, because breakPreferences() later deletes the whole
        // standard preference folder.
        environment.home(folder.path());
        preferences = std::make_shared<HalvexPreferences>(domainName);
        server().script(route, 200, feed(title, link));
        service = std::make_shared<HalvexAnnouncementService>(
            HalvexProduct{.sku = "TVL-1", .version = "1.2", .distributionChannel = "retail"},
            preferences, HalvexFeedPolicy::publicApp,
            std::make_shared<HalvexHTTPClient>([] { return server().configuration(); }), timers);
        service->start();
        // Runs the event loop until the notice is current or 20 seconds have passed; the
        // dereference below needs one.
        if (!QTest::qWaitFor([&] { return service->currentAnnouncement().has_value(); }, 20'000))
            throw std::runtime_error("no notice");
        // The opener only records the address and returns opens, so a test chooses whether opening
        // a link succeeds and no browser starts.
        window = std::make_unique<HalvexAnnouncementWindow>(*service->currentAnnouncement(),
                                                            service, [this](const QUrl& url) {
                                                                opened.push_back(url);
                                                                return opens;
                                                            });
        window->window()->show();
    }
    // Runs before the members are destroyed, so the service stops while its window, preferences
    // and timers still exist.
    ~Notice() { service->stop(); }

    // Null when no button has exactly this title, which is how a test sees that a button is
    // absent.
    QPushButton* button(const QString& title) const {
        for (auto* button : window->window()->findChildren<QPushButton*>())
            if (button->text() == title)
                return button;
        return nullptr;
    }
    QMessageBox* alert() const { return window->window()->findChild<QMessageBox*>(); }
    bool acknowledged() { return preferences->object("WebNoticesAcknowledged").has_value(); }

    // A regular file where the preference folder was stops every write.
    void breakPreferences() {
        std::filesystem::remove_all(PreferenceDomain::standardFolder());
        tervalane::testing::writeTextFile(PreferenceDomain::standardFolder(), "");
    }
    void repairPreferences() {
        // The file must go first, as no folder can be made at a path a file holds.
        std::filesystem::remove(PreferenceDomain::standardFolder());
        std::filesystem::create_directories(PreferenceDomain::standardFolder());
    }

    // Members are destroyed from the last up: the window goes before the service it uses, the
    // service before the timers, and the environment before the folder.
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    tervalane::testing::ManualTimerSource timers;
    std::shared_ptr<HalvexPreferences> preferences;
    std::shared_ptr<HalvexAnnouncementService> service;
    std::unique_ptr<HalvexAnnouncementWindow> window;
    std::vector<QUrl> opened;
    bool opens = true;
};

} // namespace

TEST(HalvexAnnouncementWindow, ClosingReturnAndDoneAllAnswerDone) {
    const std::function<void(Notice&)> ways[] = {
        [](Notice& notice) { notice.window->window()->close(); },
        [](Notice& notice) {
            // Sent to the window itself, not to a button, so the window's own answer to Return is
            // tested.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(notice.window->window(), &press);
        },
        [](Notice& notice) { notice.button("Done")->click(); },
    };
    for (const auto& way : ways) {
        // A new Notice each time, since an answer leaves the service with no current announcement.
        Notice notice;
        EXPECT_EQ(notice.window->window()->windowTitle(), "Halvex Software Announcement");
        EXPECT_EQ(notice.window->window()->size(), QSize(700, 550));
        way(notice);
        EXPECT_TRUE(notice.window->choiceSaved());
        EXPECT_FALSE(notice.window->window()->isVisible());
        EXPECT_TRUE(notice.acknowledged());
        EXPECT_FALSE(notice.service->currentAnnouncement());
        EXPECT_FALSE(notice.preferences->object("WebNoticesIgnored"));
    }
}

TEST(HalvexAnnouncementWindow, AFailedSaveKeepsTheWindowUnderItsAlert) {
    Notice notice;
    notice.breakPreferences();
    notice.window->window()->close();
    EXPECT_TRUE(notice.window->window()->isVisible());
    QMessageBox* alert = notice.alert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), "Announcement Choice Could Not Be Saved");
    EXPECT_EQ(alert->informativeText(),
              "The announcement choice could not be saved. Please try again.");
    EXPECT_FALSE(notice.window->choiceSaved());
    EXPECT_TRUE(notice.service->currentAnnouncement());
    // The modal alert has to be gone, and the events waiting by then handled, before the window is
    // closed a second time.
    alert->close();
    QApplication::processEvents();

    // The next close tries Done again.
    notice.repairPreferences();
    notice.window->window()->close();
    EXPECT_FALSE(notice.window->window()->isVisible());
    EXPECT_TRUE(notice.acknowledged());
}

TEST(HalvexAnnouncementWindow, LearnMoreOnlyWithALinkAndItAnswersNothing) {
    {
        Notice notice;
        EXPECT_FALSE(notice.button("Learn More…"));
        // In the 700 by 550 window the row keeps 14 pixels on both sides, as 594 + 92 = 686;
        // Remind Later ends at 467 + 127 = 594, where Done begins.
        EXPECT_EQ(notice.button("Ignore")->geometry(), QRect(14, 506, 92, 28));
        EXPECT_EQ(notice.button("Remind Later")->geometry(), QRect(467, 506, 127, 28));
        EXPECT_EQ(notice.button("Done")->geometry(), QRect(594, 506, 92, 28));
    }
    Notice notice("Big news", true);
    QPushButton* learnMore = notice.button("Learn More…");
    ASSERT_TRUE(learnMore);
    learnMore->click();
    EXPECT_EQ(notice.opened, std::vector<QUrl>{QUrl(QString::fromStdString(site + "/news"))});
    EXPECT_FALSE(notice.alert());
    // From here the opener reports failure, so the same click must raise the alert and still leave
    // the notice unanswered.
    notice.opens = false;
    learnMore->click();
    ASSERT_TRUE(notice.alert());
    EXPECT_EQ(notice.alert()->text(), "Link Could Not Be Opened");
    EXPECT_EQ(notice.alert()->informativeText(), "Check that a web browser is available.");
    EXPECT_TRUE(notice.window->window()->isVisible());
    EXPECT_TRUE(notice.service->currentAnnouncement());
    EXPECT_FALSE(notice.acknowledged());
}

TEST(HalvexAnnouncementWindow, AWithdrawnNoticeClosesWithoutAnAnswer) {
    Notice notice;
    // With this set, the close that the first test counts as Done must store no acknowledgement.
    notice.window->setClosingWithoutAcknowledgement(true);
    notice.window->window()->close();
    EXPECT_FALSE(notice.window->window()->isVisible());
    EXPECT_FALSE(notice.acknowledged());
}

TEST(HalvexAnnouncementWindow, ALongTitleIsCutOnOneLineWithATooltip) {
    const QString title = QString(300, QChar('W'));
    // The feed gets the first 200 letters. Even at 4 pixels each they need 800, more than the 660
    // allowed below, so the title has to be cut.
    Notice notice(title.toStdString().substr(0, 200));
    QLabel* label = nullptr;
    // Looked up by tooltip, which holds the full title, because the visible text is cut.
    for (auto* candidate : notice.window->window()->findChildren<QLabel*>())
        if (candidate->toolTip().startsWith("WWW"))
            label = candidate;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->toolTip(), title.left(200));
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 660);
    EXPECT_TRUE(label->font().bold());
}
