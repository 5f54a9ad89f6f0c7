/*
 * Connects the application's menu commands to the update, announcement, usage and crash report
 * services and to the windows that show their results. The services arrive together as parts, and
 * their callbacks are installed at construction and removed at destruction. Windows are made on
 * first use and most are kept for later; the announcement and crash windows are replaced by newer
 * ones. Callbacks hold a guarded pointer to this object, because a service, window or posted task
 * may call after it is gone. Addresses are opened through one replaceable opener, whose false
 * result leads to an alert in most commands.
 */
#include "kit/ui/HalvexMenuActions.h"

#include "kit/HalvexDiagnostics.h"
#include "kit/ui/HalvexAboutDialog.h"
#include "kit/ui/HalvexAlert.h"
#include "kit/ui/HalvexAnnouncementWindow.h"
#include "kit/ui/HalvexLogWindow.h"
#include "kit/ui/HalvexModernUpdateWindow.h"
#include "kit/ui/HalvexSupportWindow.h"
#include "platform/SystemVersion.h"
#include "platform/UrlParts.h"
#include "platform/qt/EventLoop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <filesystem>
#include <system_error>

namespace halvex {

namespace {

constexpr const char* debugModeKey = "ShowDebugMenu";
constexpr const char* copyrightKey = "NSHumanReadableCopyright";
constexpr const char* builtInCopyright = "Copyright © Halvex Software. All rights reserved.";

HalvexMenuActions::Parts defaultParts(HalvexProduct product,
                                      std::shared_ptr<HalvexPreferences> preferences,
                                      bool usesPublicFeeds,
                                      std::optional<HalvexCrashReports> crashReports) {
    HalvexMenuActions::Parts parts;
    // Crash reports supplied by the caller win; otherwise they are looked up for the product,
    // which can also yield none. Later code therefore checks before using them.
    parts.crashReports =
        crashReports ? std::move(crashReports) : HalvexCrashReports::forProduct(product);
    parts.usageReporting = std::make_shared<HalvexUsageReporting>(product, preferences);
    // The public feed choice must reach both updates and announcements, so the same flag selects
    // the variant of each.
    parts.updates = std::make_shared<HalvexUpdateService>(
        product, preferences,
        usesPublicFeeds ? HalvexFeedPolicy::publicApp : HalvexFeedPolicy::legacyDesktop);
    parts.announcements = usesPublicFeeds
                              ? HalvexAnnouncementService::makePublic(product, preferences)
                              : std::make_shared<HalvexAnnouncementService>(product, preferences);
    // Moved only now, because each service above is built from the same product and shares the
    // same preferences object; moving earlier would hand them emptied values.
    parts.product = std::move(product);
    parts.preferences = std::move(preferences);
    return parts;
}

} // namespace

bool HalvexMenuActions::desktopOpener(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

HalvexMenuActions::HalvexMenuActions(HalvexProduct product,
                                     std::shared_ptr<HalvexPreferences> preferences,
                                     bool usesPublicFeeds,
                                     std::optional<HalvexCrashReports> crashReports,
                                     QObject* parent)
    : HalvexMenuActions(defaultParts(std::move(product), std::move(preferences), usesPublicFeeds,
                                     std::move(crashReports)),
                        parent) {}

// Preferences, updates and announcements must be present, as they are used without a check here
// and in installCallbacks(). The debug flag is read through the member preferences_, since the
// parts' own pointer has been moved from; preferences_ must therefore be declared before
// debugModeForSession_.
HalvexMenuActions::HalvexMenuActions(Parts parts, QObject* parent)
    : QObject(parent), product_(std::move(parts.product)),
      preferences_(std::move(parts.preferences)), updates_(std::move(parts.updates)),
      announcements_(std::move(parts.announcements)),
      usageReporting_(std::move(parts.usageReporting)),
      crashReports_(std::move(parts.crashReports)), opener_(std::move(parts.opener)),
      bundle_(parts.bundle), supportTransport_(std::move(parts.supportTransport)),
      quit_(std::move(parts.quit)),
      // Read once: the log window's switch takes effect at the next launch.
      debugModeForSession_(preferences_->boolValue(debugModeKey, false)) {
    installCallbacks();
}

HalvexMenuActions::~HalvexMenuActions() {
    // The services outlive this object when someone else holds them.
    updates_->setChangeCallback({});
    updates_->setResultCallback({});
    announcements_->onAnnouncement = {};
    announcements_->onPresentationDismissed = {};
    announcements_->onChange = {};
}

void HalvexMenuActions::installCallbacks() {
    // QPointer becomes null when this object is destroyed, so a callback copied or already under
    // way elsewhere finds nothing to call instead of a dangling address.
    const QPointer<HalvexMenuActions> self(this);
    announcements_->onAnnouncement = [self](const HalvexAnnouncement& announcement) {
        if (self)
            self->presentAnnouncement(announcement);
    };
    announcements_->onPresentationDismissed = [self] {
        if (self)
            self->closeAnnouncement();
    };
    announcements_->onChange = [self] {
        if (self)
            self->refreshSettings();
    };
    updates_->setChangeCallback([self] {
        if (self)
            self->refreshSettings();
    });
    updates_->setResultCallback(
        [self](const std::optional<HalvexUpdate>& update, const std::string&, bool manual) {
            // An automatic check that finds nothing stays silent, while a manual one that finds
            // nothing goes on, because the user is waiting for an answer. An update found by
            // either kind goes on as well.
            if (!self || (!update && !manual))
                return;
            // The manual check that produced this already showed the window,
            // which follows the service.
            if (self->manuallyPresentedUpdate_ == self->updates_->requestGeneration())
                return;
            self->presentUpdateWindow();
        });
}

void HalvexMenuActions::record(const std::string& line) const {
    // Uses the value read at construction, so changing the switch during a session neither starts
    // nor ends these lines.
    if (debugModeForSession_)
        HalvexDiagnostics::shared().record(line);
}

void HalvexMenuActions::start() {
    if (crashReports_)
        crashReports_->start();
    record("Debug Mode started for " + product_.displayName + " " + product_.version + " on " +
           tervalane::platform::systemVersionText() + ".");
    usageReporting_->start();
    updates_->start();
    announcements_->start();
}

// Starts crash reporting alone, without the usage, update and announcement services that start()
// adds. Does nothing when there are no crash reports for the product.
void HalvexMenuActions::startLocalCrashReporting() {
    if (crashReports_)
        crashReports_->start();
}

void HalvexMenuActions::stop() {
    record("Shared services are stopping.");
    // Raised so that an update check still waiting in the event loop sees a different generation
    // and drops itself instead of running after the services have stopped.
    ++menuLifecycleGeneration_;
    usageReporting_->stop();
    updates_->stop();
    announcements_->stop();
}

// Refreshes only what already exists; a change in a service must not create a window or a settings
// model by itself.
void HalvexMenuActions::refreshSettings() {
    if (updateWindow_)
        updateWindow_->refresh();
    if (groupedSettingsModel_)
        groupedSettingsModel_->refresh();
}

// Made on first request and owned by this object, so callers must not keep the reference beyond
// its lifetime.
HalvexSettingsModel& HalvexMenuActions::settingsPresentationModel() {
    if (!groupedSettingsModel_)
        groupedSettingsModel_ =
            std::make_unique<HalvexSettingsModel>(product_, updates_, announcements_);
    return *groupedSettingsModel_;
}

void HalvexMenuActions::checkForUpdates() {
    record("A manual update check was requested.");
    // The store edition gets its updates from the store, so it never reaches the update service
    // from here.
    if (product_.distributionChannel == "appstore") {
        openAppStore();
        return;
    }
    // The check runs from the event loop, after the current menu or button handler has returned. A
    // check posted at generation 2 is dropped if stop() has made it 3 by then.
    const std::int64_t generation = menuLifecycleGeneration_;
    tervalane::postTo(this, [self = QPointer<HalvexMenuActions>(this), generation] {
        // A stop() in between drops the check.
        if (!self || self->menuLifecycleGeneration_ != generation)
            return;
        self->updates_->check(true, [self] {
            if (!self)
                return;
            // Noted before the window is shown, so that the result callback for the same request
            // recognises it and does not bring the window forward a second time.
            self->manuallyPresentedUpdate_ = self->updates_->requestGeneration();
            self->presentUpdateWindow();
        });
    });
}

void HalvexMenuActions::presentUpdateWindow() {
    if (!updateWindow_) {
        // The window's callbacks go through self, except those that need only the opener; these
        // hold a copy of it and so work without this object.
        const QPointer<HalvexMenuActions> self(this);
        const Opener opener = opener_;
        // The running program in the file manager: its folder, found from
        // /proc/self/exe.
        auto showApplication = [opener] {
            // canonical() follows the link to the real program, so one at /opt/app/bin/tool opens
            // /opt/app/bin. If the link cannot be resolved, nothing is opened.
            std::error_code error;
            const std::filesystem::path program =
                std::filesystem::canonical("/proc/self/exe", error);
            if (!error)
                opener(QUrl::fromLocalFile(QString::fromStdString(program.parent_path())));
        };
        auto quit = [self] {
            if (self && self->quit_)
                self->quit_();
        };
        HalvexUpdateHandoff handoff{
            .openURL =
                [opener](const std::string& url) {
                    // Strict parsing refuses a malformed address instead of repairing it, and the
                    // caller gets the same false as for an address that could not be opened.
                    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
                    return address.isValid() && opener(address);
                },
            .showApplication = showApplication,
            .quit = quit,
        };
        updateWindow_ = std::make_unique<HalvexModernUpdateWindow>(
            product_, updates_,
            [self] {
                if (self)
                    self->checkForUpdates();
            },
            [self] {
                if (self)
                    self->showReleaseNotes();
            },
            std::move(handoff));
    }
    // Refreshed before it is shown, so a window kept from an earlier check does not appear with
    // old contents.
    updateWindow_->refresh();
    updateWindow_->show();
    updateWindow_->raise();
    updateWindow_->activateWindow();
}

void HalvexMenuActions::presentAnnouncement(const HalvexAnnouncement& announcement) {
    // At most one announcement is open; a newer one replaces it without counting the old one as
    // acknowledged.
    closeAnnouncement();
    announcementWindow_ = std::make_unique<HalvexAnnouncementWindow>(
        announcement, announcements_, [opener = opener_](const QUrl& url) { return opener(url); });
    QWidget* window = announcementWindow_->window();
    window->show();
    window->raise();
    window->activateWindow();
}

void HalvexMenuActions::closeAnnouncement() {
    if (!announcementWindow_)
        return;
    // Must be set before close(), which delivers the close event before returning. The window is
    // released last, once that event has been handled.
    announcementWindow_->setClosingWithoutAcknowledgement(true);
    if (QWidget* window = announcementWindow_->window())
        window->close();
    announcementWindow_.reset();
}

void HalvexMenuActions::openAppStore() {
    // No store application on this system: the product's page, else the
    // store's front page, which leads to its updates as well.
    const std::string address = product_.appStoreProductURL().value_or(
        std::string("https://") + TERVALANE_APP_STORE_HOST + "/");
    // The opener's false is the only failure noticed here, and the alert then tells the user how
    // to reach the store by hand.
    if (!opener_(QUrl(QString::fromStdString(address), QUrl::StrictMode)))
        halvexAlert(nullptr, tr("App Store Could Not Be Opened"),
                    tr("Open the App Store from your applications. Choose Updates to update "
                       "this edition, or open your account to find the purchased app."));
}

// Accepts two kinds of address: a file inside the application's bundle, or an https address.
// Anything else, including an empty string, gets the "unavailable" alert and never reaches the
// opener.
void HalvexMenuActions::open(const std::string& address) {
    const auto unavailable = [] {
        halvexAlert(nullptr, tr("Link Is Unavailable"),
                    tr("The requested document has an unsupported address."));
    };
    QUrl target;
    // The comparison is case-sensitive, so "FILE:" is not taken as a file; it goes to the other
    // branch and is refused there.
    if (address.starts_with("file:")) {
        // Only the application's own documents, never another file.
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        const std::filesystem::path file = url.toLocalFile().toStdString();
        // Without a bundle no file can be shown to belong to the application, so every file
        // address is refused.
        if (!url.isValid() || !url.isLocalFile() || !bundle_ || !bundle_->contains(file)) {
            unavailable();
            return;
        }
        // canonical() fails for a file that does not exist, so a missing document is reported here
        // and not left to the desktop.
        std::error_code error;
        const std::filesystem::path resolved = std::filesystem::canonical(file, error);
        if (error) {
            unavailable();
            return;
        }
        target = QUrl::fromLocalFile(QString::fromStdString(resolved.string()));
    } else {
        // The scheme as written: QUrl would lower "HTTPS".
        if (!address.starts_with("https:") || !tervalane::UrlParts::parseReference(address)) {
            unavailable();
            return;
        }
        target = QUrl(QString::fromStdString(address), QUrl::StrictMode);
        if (!target.isValid()) {
            unavailable();
            return;
        }
    }
    // The address was acceptable but nothing opened it, hence a different message from the one
    // above.
    if (!opener_(target))
        halvexAlert(nullptr, tr("Document Could Not Be Opened"),
                    tr("Check that a browser is installed and that the document is available."));
}

void HalvexMenuActions::showHelp() {
    open(product_.helpURL);
}

void HalvexMenuActions::showReleaseNotes() {
    std::optional<std::filesystem::path> notes;
    if (bundle_) {
        // The top of the resources is searched first and the "Documentation" folder only when
        // nothing is there, so a copy at the top wins.
        notes = bundle_->resource("versionhistory", "html");
        if (!notes)
            notes = bundle_->resource("versionhistory", "html", "Documentation");
    }
    if (!notes) {
        halvexAlert(nullptr, tr("Release Notes Are Unavailable"),
                    tr("The bundled version history could not be found. Check for updates or "
                       "visit the product page for the current release."));
        return;
    }
    // Goes through open() as a file address, so the notes pass the same bundle check as any other
    // document.
    open(QUrl::fromLocalFile(QString::fromStdString(notes->string())).toString().toStdString());
}

void HalvexMenuActions::showSupport() {
    record("The support window was requested.");
    // One general support window is kept and presented again. It carries no crash report; those
    // get a separate window, so neither form replaces the other.
    if (!supportWindow_)
        supportWindow_ = std::make_unique<HalvexSupportWindow>(product_, "", std::nullopt, opener_,
                                                               supportTransport_);
    supportWindow_->present();
}

// The parent for crash report alerts: null until the log window has been made, which leaves the
// alert without a parent.
QWidget* HalvexMenuActions::logWindowWidget() const {
    return logWindow_ ? logWindow_->window() : nullptr;
}

// Ends in one of four ways: no store for reports, an error while reading it, nothing pending, or a
// report shown. The first three each give an alert, so the user always gets an answer.
void HalvexMenuActions::checkForCrashReports() {
    const QString title = tr("Crash Reports Could Not Be Checked");
    if (!crashReports_) {
        halvexAlert(logWindowWidget(), title, tr("The application support folder is unavailable."));
        return;
    }
    std::optional<HalvexPendingCrashReport> report;
    try {
        report = crashReports_->pendingReportForManualCheck();
    } catch (const std::exception& error) {
        // Exception text is in the system's narrow encoding, so it is converted from that and not
        // assumed to be UTF-8.
        halvexAlert(logWindowWidget(), title, QString::fromLocal8Bit(error.what()));
        return;
    }
    if (!report) {
        halvexAlert(logWindowWidget(), tr("Check for Crash Reports"),
                    tr("No pending crash reports were found for %1.")
                        .arg(QString::fromStdString(product_.displayName)),
                    QMessageBox::Information);
        return;
    }
    showCrashReport(*report);
}

void HalvexMenuActions::showCrashReport(const HalvexPendingCrashReport& report) {
    // A crash form that is still open and unsent is brought forward instead of being replaced,
    // which would lose what the user has typed. The report passed in is then ignored. Once the
    // form is submitted, closing or hidden, a new window is built for the report.
    if (crashWindow_ && crashWindow_->incident() && !crashWindow_->closing() &&
        !crashWindow_->submitted() && crashWindow_->window()->isVisible()) {
        QWidget* window = crashWindow_->window();
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    crashWindow_ =
        std::make_unique<HalvexSupportWindow>(product_, "", report, opener_, supportTransport_);
    crashWindow_->present();
}

void HalvexMenuActions::showAbout() {
    // The contents are gathered once, at the first opening, and stay the same for later ones.
    if (!aboutDialog_) {
        std::optional<tervalane::platform::PropertyListValue> copyright;
        if (bundle_)
            copyright = bundle_->information(copyrightKey);
        // Null both when the bundle has no such entry and when the entry is not text; either way
        // the built-in line is used.
        const std::string* text = copyright ? copyright->text() : nullptr;
        aboutDialog_ = std::make_unique<HalvexAboutDialog>(HalvexAboutDialog::Content{
            .applicationName = QString::fromStdString(product_.displayName),
            .applicationVersion = QString::fromStdString(product_.version),
            .version = QString::fromStdString(product_.buildNumber),
            .copyright = QString::fromStdString(text ? *text : std::string(builtInCopyright)),
            .icon = QApplication::windowIcon(),
        });
    }
    aboutDialog_->show();
    aboutDialog_->raise();
    aboutDialog_->activateWindow();
}

void HalvexMenuActions::showDebugLog() {
    if (!logWindow_) {
        const QPointer<HalvexMenuActions> self(this);
        // The log window keeps a plain reference to the preferences, which stays valid because
        // this object shares their ownership for as long as it lives.
        logWindow_ = std::make_unique<HalvexLogWindow>(*preferences_, [self] {
            if (self)
                self->checkForCrashReports();
        });
    }
    logWindow_->present();
}

void HalvexMenuActions::showWebsite(HalvexWebsiteDestination destination) {
    // A destination not offered for this product is ignored without an alert; only a failure to
    // open an offered one is reported.
    if (!destination.isAvailable(product_))
        return;
    if (!opener_(QUrl(QString::fromStdString(destination.url()), QUrl::StrictMode)))
        halvexAlert(nullptr, tr("Website Could Not Be Opened"),
                    tr("Check that a web browser is installed, then try again."));
}

} // namespace halvex
