/*
 * Drives the update pane, the two update windows and the updates settings view the way a user
 * does, finding labels and buttons by their text and clicking them. Pane wires a pane to callbacks
 * that record what it hands out, so a test can change the answers midway and compare the record.
 * Service builds the real update and announcement services on a held transport and a temporary
 * home: a check stays open until the test answers it. After such an answer, the windows and the
 * view show the new state once refresh() is called. The application object has to exist before any
 * widget, so both fixtures create it first.
 */
#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexUpdatePresentationRules.h"
#include "kit/HalvexUpdateService.h"
#include "kit/tests/HeldTransport.h"
#include "kit/ui/HalvexModernUpdateWindow.h"
#include "kit/ui/HalvexSoftwareUpdatePane.h"
#include "kit/ui/HalvexUpdateWindow.h"
#include "kit/ui/HalvexUpdatesSettingsView.h"
#include "testing/QtApplication.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDevice>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace halvex;

// Qt's GUI module keeps its font engines in process-wide caches that it never
// frees at exit; the leak checker of the test build would report them.
extern "C" const char* __lsan_default_suppressions() {
    // A leak is dropped when any frame of its allocation stack matches this library, so leaks in
    // the tests that allocate through Qt's GUI module go unreported too.
    return "leak:libQt6Gui.so\n";
}

namespace {

// Host and extension both matter: the host passes the stricter publicApp policy, and ".deb"
// selects the package sentence of the installation instructions.
constexpr const char* address = "https://www.halvexsw.com/downloads/Tervalane-9.9.deb";

// Version 2.4 is below the 9.9 that update() offers and equal to the "2.4" with which the settings
// test gets a no-update reply. The default channel is one that may download, so tests about other
// rules are not stopped by it.
HalvexProduct product(std::string channel = "retail") {
    return {.displayName = "Tervalane",
            .sku = "TVL-1",
            .family = "tervalane",
            .version = "2.4",
            .distributionChannel = std::move(channel)};
}

// The defaults give an update that the pane offers without a question: an allowed address, no
// minimum system and the stricter policy. Each test changes only the part it is about.
HalvexUpdate update(std::string url = address, std::string minimum = {},
                    HalvexFeedPolicy policy = HalvexFeedPolicy::publicApp) {
    return {.version = "9.9",
            .releaseNotesHTML = "<p>Faster lists.</p><p>Fewer prompts.</p>",
            .minimumSystemVersion = std::move(minimum),
            .downloadURL = std::move(url),
            .comparisonPolicy = policy};
}

// Qt's list of input devices is a static that the test's pointing device
// leaves at exit; made before the test's static application object, it
// outlives the application.
void application() {
    QInputDevice::devices();
    tervalane::testing::qtApplication<QApplication>();
}

// Compares the whole text and returns the first match, hidden widgets included, so finding one
// says nothing about visibility. Many callers use the result directly; if a title changes, the
// test crashes there instead of failing an expectation.
template <typename Widget> Widget* find(const QWidget* root, const QString& text) {
    for (Widget* widget : root->findChildren<Widget*>())
        if (widget->text() == text)
            return widget;
    return nullptr;
}

// A pane on screen off screen, with a browser that takes or refuses what it
// is handed.
struct Pane {
    // The callbacks capture this, so a Pane must stay where it was built; the tests hold it as a
    // local and pass pointers to it.
    explicit Pane(HalvexSoftwareUpdatePane::Content given) {
        application();
        // The update given at the start counts as the current one until a test changes or resets
        // this field.
        current = given.update;
        // An empty current compares unequal to every update, so after a reset the pane is told
        // that its update is gone.
        given.isCurrentUpdate = [this](const HalvexUpdate& u) {
            return current == u;
        };
        given.ignore = [this](const std::string& version) {
            ignored.push_back(version);
        };
        given.close = [this] {
            ++closes;
        };
        // Kept with the callbacks already set, so a test can change one field of a copy and pass
        // it to setContent() without losing the connection to this fixture.
        content = given;
        pane = std::make_unique<HalvexSoftwareUpdatePane>(
            given, HalvexUpdateHandoff{.openURL =
                                           [this](const std::string& url) {
                                               // Recorded before the answer is given, so opened
                                               // counts refused attempts as well as accepted ones.
                                               opened.push_back(url);
                                               return browserTakes;
                                           },
                                       .showApplication = [] {},
                                       .quit =
                                           [] {
                                           }});
        pane->show();
    }
    QPushButton* button(const QString& title) const { return find<QPushButton>(pane.get(), title); }
    // Unlike find(), this needs the label to be visible within the pane, because a hidden label
    // may carry the same text.
    bool shows(const QString& text) const {
        for (QLabel* label : pane->findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(pane.get()))
                return true;
        return false;
    }
    // Pending events run first, so an opening or closing that is still queued takes effect. A
    // closed box can remain a child of the pane, which is why visibility decides and not mere
    // presence.
    QMessageBox* alert() const {
        QApplication::processEvents();
        QMessageBox* box = pane->findChild<QMessageBox*>();
        return box && box->isVisible() ? box : nullptr;
    }

    HalvexSoftwareUpdatePane::Content content;
    std::optional<HalvexUpdate> current;
    std::unique_ptr<HalvexSoftwareUpdatePane> pane;
    std::vector<std::string> opened;
    std::vector<std::string> ignored;
    bool browserTakes = true;
    int closes = 0;
};

TEST(HalvexUpdatePresentationRules, OffersOnlyACheckedHttpsAddressOfTheMakersEditions) {
    // The rows show which parts ignore case: "HTTPS" is accepted as a scheme, while "Retail" is
    // not accepted as a channel. The legacyDesktop policy lifts only the limit on the host:
    // mirror.example passes under it, but an address with a user name or without a host is still
    // refused.
    const struct {
        const char* channel;
        const char* url;
        HalvexFeedPolicy policy;
        bool offered;
    } cases[] = {
        {"retail", address, HalvexFeedPolicy::publicApp, true},
        {"development", "HTTPS://www.halvexsw.com/T.deb", HalvexFeedPolicy::publicApp, true},
        {"appstore", address, HalvexFeedPolicy::publicApp, false},
        {"Retail", address, HalvexFeedPolicy::publicApp, false},
        {"setapp", address, HalvexFeedPolicy::publicApp, false},
        {"retail", "http://www.halvexsw.com/T.deb", HalvexFeedPolicy::publicApp, false},
        {"retail", "https:///T.deb", HalvexFeedPolicy::legacyDesktop, false},
        {"retail", "https://me@www.halvexsw.com/T.deb", HalvexFeedPolicy::publicApp, false},
        {"retail", "https://me:pw@mirror.example/T.deb", HalvexFeedPolicy::legacyDesktop, false},
        {"retail", "https://mirror.example/T.deb", HalvexFeedPolicy::publicApp, false},
        {"retail", "https://mirror.example/T.deb", HalvexFeedPolicy::legacyDesktop, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.channel) + " " + c.url);
        const HalvexUpdate u = update(c.url, {}, c.policy);
        EXPECT_EQ(HalvexUpdatePresentationRules::downloadURL(product(c.channel), u).has_value(),
                  c.offered);
        // Each row is also put through a real pane, so the button cannot drift away from the rule
        // it is meant to follow.
        Pane pane({.product = product(c.channel), .update = u});
        EXPECT_EQ(pane.button("Get Update")->isEnabled(), c.offered);
        // A disabled button is not a way round the rule either.
        pane.button("Get Update")->click();
        EXPECT_EQ(pane.opened.size(), c.offered ? 1u : 0u);
    }
    // An update without an address yields no value, even on a channel that may download.
    EXPECT_FALSE(HalvexUpdatePresentationRules::downloadURL(
        product(), HalvexUpdate{.version = "9.9", .downloadURL = std::nullopt}));
}

TEST(HalvexUpdatePresentationRules, TellsHowToInstallEachKindOfFile) {
    const std::string package =
        "When the download finishes, open the installer and follow its "
        "instructions. Quit Tervalane if asked, then reopen the updated app.";
    const std::string generic = "When the download finishes, open the file and follow its "
                                "installation instructions. Quit Tervalane before replacing the "
                                "current app, then reopen it.";
    const std::string archive = "When the download finishes, expand the archive, quit Tervalane, "
                                "and replace the current app with the downloaded copy. Then "
                                "reopen it.";
    const struct {
        const char* url;
        const std::string& sentence;
    } cases[] = {
        {"https://h/T-9.9.deb", package},   {"https://h/T-9.9.RPM", package},
        {"https://h/T-9.9.Zip", archive},   {"https://h/T-9.9.pkg", generic},
        {"https://h/T-9.9.dmg", generic},   {"https://h/T-9.9.tar.gz", generic},
        {"https://h/downloads/T", generic}, {"https://h/a.deb/T?x=1.zip", generic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HalvexUpdatePresentationRules::installationInstructions("Tervalane", c.url),
                  c.sentence)
            << c.url;
}

TEST(HalvexSoftwareUpdatePane, ShowsTheStateOfTheCheckWithoutAnUpdate) {
    Pane idle({.product = product(), .statusMessage = ""});
    EXPECT_TRUE(idle.shows("Check whether a newer version of Tervalane is available."));
    EXPECT_TRUE(idle.shows("Tervalane 2.4"));
    EXPECT_TRUE(idle.button("Check Again")->isEnabled());
    // The progress bar exists in both states and only its visibility differs, so it can be looked
    // up without a null check.
    EXPECT_FALSE(idle.pane->findChild<QProgressBar*>()->isVisibleTo(idle.pane.get()));
    EXPECT_EQ(idle.pane->width(), 510);

    Pane checking(
        {.product = product(), .checking = true, .statusMessage = "Checking for updates…"});
    EXPECT_TRUE(checking.shows("Checking for updates…"));
    // During a check the button is found under another title, so looking for "Check Again" here
    // would give null.
    EXPECT_FALSE(checking.button("Checking…")->isEnabled());
    EXPECT_TRUE(checking.pane->findChild<QProgressBar*>()->isVisibleTo(checking.pane.get()));
}

TEST(HalvexSoftwareUpdatePane, ShowsTheUpdateItsNotesAndItsMinimumSystem) {
    Pane pane({.product = product(), .update = update(address, "6.1")});
    EXPECT_TRUE(pane.shows("Tervalane 9.9 is available."));
    EXPECT_TRUE(pane.shows("Requires Linux 6.1 or later."));
    // The notes arrive as HTML and are shown as plain text, one line for each paragraph.
    EXPECT_TRUE(pane.shows("Faster lists.\nFewer prompts."));
    EXPECT_FALSE(pane.button("Show Current Application")->isVisibleTo(pane.pane.get()));

    HalvexUpdate bare = update();
    // Markup that holds only a script leaves no readable text, so the pane falls back to its
    // general sentence.
    bare.releaseNotesHTML = "<script>x()</script>";
    Pane without({.product = product(), .update = bare});
    EXPECT_TRUE(without.shows("See the release notes for details about this update."));
    // The two spaces are what the sentence would contain if an absent minimum were filled in, so
    // this catches a requirement line that should not be shown.
    EXPECT_FALSE(without.shows("Requires Linux  or later."));
}

TEST(HalvexSoftwareUpdatePane, HandsTheAddressToTheBrowserAndSaysWhatComesNext) {
    Pane pane({.product = product(), .update = update()});
    // A refusal has to leave the pane where it was: the reason appears, the quit button stays
    // hidden and the same button can be pressed again.
    pane.browserTakes = false;
    pane.button("Get Update")->click();
    EXPECT_EQ(pane.opened, std::vector<std::string>{address});
    EXPECT_TRUE(pane.shows("The download could not be opened. Check that a browser is "
                           "available and try again. The update has not been installed."));
    EXPECT_FALSE(pane.button("Quit for Update")->isVisibleTo(pane.pane.get()));

    pane.browserTakes = true;
    pane.button("Get Update")->click();
    // Two attempts are on record, the refused one and this accepted one.
    EXPECT_EQ(pane.opened.size(), 2u);
    EXPECT_TRUE(pane.shows(
        "Complete the download in your browser. When the download finishes, open the installer "
        "and follow its instructions. Quit Tervalane if asked, then reopen the updated app."));
    EXPECT_TRUE(pane.button("Show Current Application")->isVisibleTo(pane.pane.get()));
    EXPECT_TRUE(pane.button("Quit for Update")->isVisibleTo(pane.pane.get()));

    // Hidden and shown again: back to the start.
    pane.pane->hide();
    pane.pane->show();
    EXPECT_FALSE(pane.button("Quit for Update")->isVisibleTo(pane.pane.get()));

    // An update the service no longer offers is not handed on.
    pane.current.reset();
    pane.button("Get Update")->click();
    EXPECT_EQ(pane.opened.size(), 2u);
}

// The question depends on the running system falling short of the minimum, so the test uses 999,
// far above any real kernel version.
TEST(HalvexSoftwareUpdatePane, AnUnmetMinimumAsksFirstAndACheckClosesTheQuestion) {
    Pane pane({.product = product(), .update = update(address, "999")});
    pane.button("Get Update")->click();
    // click() has returned while the question is still open, so the pane must open it without
    // blocking. A box run in its own event loop would hang the test on the line above.
    QMessageBox* alert = pane.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Download This Update?");
    EXPECT_EQ(alert->informativeText(),
              "This update requires Linux 999, which this computer does not meet. You can still "
              "download it for a compatible computer.");
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(pane.opened.empty());
    find<QPushButton>(alert, "Cancel")->click();
    EXPECT_FALSE(pane.alert());
    EXPECT_TRUE(pane.opened.empty());

    // Cancelling is not remembered; the next press asks again. So does a press after "Download
    // Anyway", which the last part of this test relies on.
    pane.button("Get Update")->click();
    ASSERT_TRUE(pane.alert());
    find<QPushButton>(pane.alert(), "Download Anyway")->click();
    EXPECT_EQ(pane.opened, std::vector<std::string>{address});

    // A check starting dismisses an open question without handing anything on.
    pane.button("Get Update")->click();
    ASSERT_TRUE(pane.alert());
    // A copy of the pane's own content with only the checking flag changed, so the update stays
    // the same and the check alone must close the question.
    HalvexSoftwareUpdatePane::Content checking = pane.content;
    checking.checking = true;
    pane.pane->setContent(checking);
    EXPECT_FALSE(pane.alert());
    EXPECT_FALSE(pane.button("Quit for Update")->isVisibleTo(pane.pane.get()));
    // The one address is from "Download Anyway" above; closing the question added none.
    EXPECT_EQ(pane.opened.size(), 1u);
}

// The window and the settings view on a real service of a test home whose
// replies the test gives.
struct Service {
    // The order matters: the home is redirected before the preferences are made, so they start
    // from the temporary folder and not from the account that runs the tests. Both services share
    // one preferences object, so a value set through it reaches either of them.
    Service() {
        application();
        environment.home(folder.path());
        preferences = std::make_shared<HalvexPreferences>("com.halvexsw.Tervalane");
        service = std::make_shared<HalvexUpdateService>(
            HalvexUpdateService::Parts{.product = product(),
                                       .preferences = preferences,
                                       .transport = transport,
                                       .networkEnabled = true});
        announcements = std::make_shared<HalvexAnnouncementService>(product(), preferences);
    }
    // Completes the held request with a feed of one entry, whose element name matches the
    // product's family. Events are then processed so the service can take in the reply, but
    // callers still have to call refresh() on their window or view.
    void answer(const std::string& version) {
        transport->answer(HalvexHTTPResponse{
            200,
            "<v><tervalane><version>" + version + "</version><macpath>" + address +
                "</macpath><releasenotes><p>Faster lists.</p></releasenotes></tervalane></v>"});
        QApplication::processEvents();
    }

    // Declared first and so destroyed last: the folder outlasts the environment change, the
    // preferences and the services.
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    std::shared_ptr<HalvexPreferences> preferences;
    // Created with the member, since the constructor's body already passes it to the update
    // service.
    std::shared_ptr<halvex::testing::HeldTransport> transport =
        std::make_shared<halvex::testing::HeldTransport>();
    std::shared_ptr<HalvexUpdateService> service;
    std::shared_ptr<HalvexAnnouncementService> announcements;
};

TEST(HalvexModernUpdateWindow, ShowsTheServiceAndIgnoresTheVersionShown) {
    Service s;
    // Counts the window's own requests for a check. The test starts its check on the service
    // directly, so the zero at the end shows that showing and refreshing the window do not start
    // one.
    int checks = 0;
    HalvexModernUpdateWindow window(
        product(), s.service, [&] { ++checks; }, [] {}, {});
    EXPECT_EQ(window.windowTitle(), "Software Update");
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    window.show();
    EXPECT_TRUE(find<QLabel>(&window, "Not checked."));

    s.service->check(true);
    window.refresh();
    EXPECT_TRUE(find<QLabel>(&window, "Checking for updates…"));
    EXPECT_FALSE(find<QPushButton>(&window, "Checking…")->isEnabled());
    s.answer("9.9");
    window.refresh();
    ASSERT_TRUE(find<QLabel>(&window, "Tervalane 9.9 is available."));
    // One press does two things: it stores the version on display as the ignored one and hides the
    // window.
    find<QPushButton>(&window, "Ignore This Version")->click();
    EXPECT_EQ(s.preferences->string(HalvexUpdateService::ignoredVersionKey, ""), "9.9");
    EXPECT_FALSE(window.isVisible());

    // Kept and shown again with the same content.
    window.show();
    window.refresh();
    EXPECT_TRUE(find<QLabel>(&window, "Tervalane 9.9 is available."));
    EXPECT_EQ(checks, 0);
}

TEST(HalvexUpdatesSettingsView, FollowsTheServicesOnEveryRefresh) {
    Service s;
    HalvexUpdatesSettingsView view(s.service, s.announcements);
    view.show();
    // Finds hidden labels too. During the check "Never" is still found but not visible; after the
    // reply no label has that text any more.
    const auto label = [&](const QString& text) {
        return find<QLabel>(&view, text);
    };
    ASSERT_TRUE(label("Never"));
    EXPECT_TRUE(find<QCheckBox>(&view, "Automatically check for updates")->isChecked());
    EXPECT_TRUE(find<QCheckBox>(&view, "Show Halvex news")->isChecked());
    EXPECT_TRUE(label("Not checked."));

    // No refresh() follows this press, so the view has to show the started check by itself.
    find<QPushButton>(&view, "Check Now")->click();
    ASSERT_TRUE(label("Checking for updates…"));
    EXPECT_FALSE(label("Never")->isVisible());
    EXPECT_TRUE(view.findChild<QProgressBar*>()->isVisible());
    EXPECT_FALSE(find<QPushButton>(&view, "Check Now")->isEnabled());

    // The same version as the installed product, so the check ends without an update.
    s.answer("2.4");
    view.refresh();
    QLabel* status = label("No new software updates were available.");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->toolTip(), status->text());
    EXPECT_FALSE(label("Never"));
    EXPECT_FALSE(view.findChild<QProgressBar*>()->isVisible());
    EXPECT_TRUE(find<QPushButton>(&view, "Check Now")->isEnabled());

    find<QCheckBox>(&view, "Automatically check for updates")->click();
    EXPECT_FALSE(s.service->automaticChecksEnabled());
    // The stored key means disabled, so true clears the box. It is set without going through the
    // view, which notices it only on refresh().
    ASSERT_TRUE(s.preferences->set(HalvexAnnouncementService::checksDisabledKey, true));
    view.refresh();
    EXPECT_FALSE(find<QCheckBox>(&view, "Show Halvex news")->isChecked());
}

TEST(HalvexUpdateWindow, KnowsOnceItIsClosing) {
    Service s;
    HalvexUpdateWindow window(product(), update(), s.service);
    window.show();
    EXPECT_FALSE(window.closing());
    find<QPushButton>(&window, "Ignore This Version")->click();
    EXPECT_TRUE(window.closing());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(s.preferences->string(HalvexUpdateService::ignoredVersionKey, ""), "9.9");
    // Showing the window again does not take the state back: once closing, it stays so.
    window.show();
    EXPECT_TRUE(window.closing());
}

// Under Xvfb with TERVALANE_SCREENSHOTS naming a folder: both layouts as
// pictures to look at.
TEST(HalvexSoftwareUpdatePane, BothLayoutsFitTheirWidth) {
    // Null when the variable is not set; the widths are then still checked and only the pictures
    // are left out.
    const char* folder = std::getenv("TERVALANE_SCREENSHOTS");
    Pane idle({.product = product(), .statusMessage = "No new software updates were available."});
    Pane offer({.product = product(), .update = update(address, "6.1")});
    // On a system that meets 6.1 this goes straight to the step after the handoff, which has the
    // longer text and the extra buttons.
    offer.button("Get Update")->click();
    for (auto [pane, name] : {std::pair{&idle, "idle"}, std::pair{&offer, "update"}}) {
        pane->pane->adjustSize();
        EXPECT_EQ(pane->pane->width(), 510);
        if (folder)
            pane->pane->grab().save(QString("%1/update-pane-%2.png").arg(folder, name));
    }
}

} // namespace
