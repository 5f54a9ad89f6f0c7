/*
 * Provides what a settings window needs in a test: one Qt application for the process, a kit
 * service on temporary resources with networking off, and a fixture that joins them to a real
 * workspace. The application comes first, then the workspace, then the window that refers to it,
 * and they are taken down with the window first. Time moves only when a test advances the manual
 * timers.
 */
#pragma once

#include "kit/tests/HeldTransport.h"
#include "kit/ui/HalvexService.h"
#include "platform/PropertyListXML.h"
#include "testing/ChildProcess.h"
#include "testing/ManualTimerSource.h"
#include "ui/settings/SettingsWindow.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/tests/QueueWorkspaceTesting.h"

#include <QApplication>
#include <QInputDevice>
#include <QTest>
#include <memory>
#include <vector>

namespace tervalane::testing {

// Used as the first base of the fixture, so the application exists before the other base and the
// members are constructed.
struct WidgetApplication {
    WidgetApplication() {
        // Qt's list of input devices is a static that outlives the
        // application when it is made first.
        QInputDevice::devices();
        // QApplication keeps references to argc and argv, so they are static and last as long as
        // it does.
        static int argc = 1;
        static char name[] = "tervalane-tests";
        static char* argv[] = {name, nullptr};
        // A static local is initialized once, so later fixtures reuse this application. It is not
        // deleted.
        static auto* application = new QApplication(argc, argv);
        (void)application;
    }
};

// The kit's adapter on resources of the test's own with this distribution
// channel; its web service answers nothing and its addresses are recorded.
struct KitAdapter {
    explicit KitAdapter(const std::string& channel) {
        // Written before the service is constructed on the same bundle, so that the channel is in
        // place by then.
        writeTextFile(resources.file("Info.plist"),
                      platform::writeXMLPropertyList(platform::PropertyListDictionary{
                          {halvex::HalvexService::channelKey, platform::PropertyListValue(channel)},
                      }));
        // The closures hold this and the parts point at members, so the adapter must stay at one
        // address while the service lives. This outer opener only reports success; addresses are
        // recorded by the one given to the actions.
        service = std::make_unique<halvex::HalvexService>(halvex::HalvexService::Parts{
            .bundle = &bundle,
            .opener = [](const QUrl&) { return true; },
            .makeActions =
                [this](const halvex::HalvexProduct& product,
                       std::shared_ptr<halvex::HalvexPreferences> preferences, bool) {
                    using namespace halvex;
                    return std::make_unique<HalvexMenuActions>(HalvexMenuActions::Parts{
                        .product = product,
                        .preferences = preferences,
                        .updates = std::make_shared<HalvexUpdateService>(
                            HalvexUpdateService::Parts{.product = product,
                                                       .preferences = preferences,
                                                       .transport = transport,
                                                       .timers = &timers,
                                                       .networkEnabled = false}),
                        .announcements = std::make_shared<HalvexAnnouncementService>(
                            product, preferences, HalvexFeedPolicy::publicApp, transport, timers),
                        .usageReporting = std::make_shared<HalvexUsageReporting>(
                            HalvexUsageReporting::Parts{.version = product.version,
                                                        .channel = product.distributionChannel,
                                                        .preferences = preferences,
                                                        .timers = &timers,
                                                        .networkEnabled = false}),
                        .opener =
                            [this](const QUrl& url) {
                                opened.push_back(url);
                                return true;
                            },
                        .bundle = &bundle,
                    });
                }});
    }

    // Members are made in this order and destroyed in reverse. The bundle needs the folder's path,
    // and the service comes last so that it goes before the bundle, timers and transport it uses.
    TemporaryFolder resources;
    halvex::HalvexMainBundle bundle{std::filesystem::path(resources.path())};
    ManualTimerSource timers;
    std::shared_ptr<halvex::testing::HeldTransport> transport =
        std::make_shared<halvex::testing::HeldTransport>();
    std::vector<QUrl> opened;
    std::unique_ptr<halvex::HalvexService> service;
};

// A settings window over a root workspace on a real preference file and a
// real store in a fresh home, its queue restored on manual time.
class SettingsTest : private WidgetApplication, public QueueWorkspaceTest {
protected:
    ~SettingsTest() override {
        window.reset();
        // Dialogs and other objects passed to deleteLater wait for an event loop. They are deleted
        // here, while the workspace still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the window, the workspace made first when it is not yet.
    SettingsWindow& show(SettingsWindow::Parts parts = {}) {
        // A workspace the test has already opened is kept, so a test can fill the store before the
        // window appears.
        if (!root) {
            open(timers);
            restore();
        }
        // An empty function tests false; every protocol then counts as supported.
        if (!parts.supports)
            parts.supports = [](TransferProtocol) {
                return true;
            };
        // The old window goes before the new one is built, so two never share the workspace.
        window.reset();
        window = std::make_unique<SettingsWindow>(*root, *kit->service, std::move(parts));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    template <class Control> Control* control(const char* name) {
        auto* found = window->findChild<Control*>(QString::fromLatin1(name));
        // Records a failure with the missing name but does not stop, so the caller gets null back.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Drives the workspace only. The kit adapter has timers of its own, which do not move when
    // these are advanced.
    ManualTimerSource timers;
    // This channel is neither "appstore" nor "setapp", so it does not by itself select the kit's
    // own updates pane.
    std::unique_ptr<KitAdapter> kit = std::make_unique<KitAdapter>("beta");
    std::unique_ptr<SettingsWindow> window;
};

} // namespace tervalane::testing
