#pragma once

#include "kit/HalvexMainBundle.h"
#include "kit/HalvexPreferences.h"
#include "kit/HalvexProduct.h"
#include "kit/ui/HalvexMenuActions.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace halvex {

// The application's one adapter to the maker's kit: reads the distribution
// channel and the product from the bundle's information dictionary, owns
// the kit's preference store and its façade, starts the shared services once
// when the main window is first shown and stops them at exit, publishes
// whether an update check runs, and opens the help page and the licences
// that ship with the application.
//
// Main thread only.
class HalvexService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY isCheckingForUpdatesChanged)

public:
    static constexpr const char* channelKey = "HalvexDistributionChannel";
    static constexpr const char* appStoreIdentifierKey = "TervalaneAppStoreIdentifier";
    static constexpr const char* defaultBundleIdentifier = "com.halvexsw.Tervalane";
    static constexpr const char* defaultVersion = "1.0.1";

    using MakeActions = std::function<std::unique_ptr<HalvexMenuActions>(
        const HalvexProduct&, std::shared_ptr<HalvexPreferences>, bool usesPublicFeeds)>;

    // Every collaborator, for tests.
    struct Parts {
        const HalvexMainBundle* bundle = &HalvexMainBundle::shared();
        HalvexMenuActions::Opener opener = HalvexMenuActions::desktopOpener;
        // The façade of the product; the kit's own with its default crash
        // reports when not given.
        MakeActions makeActions{};
    };

    explicit HalvexService(QObject* parent = nullptr);
    explicit HalvexService(Parts parts, QObject* parent = nullptr);
    ~HalvexService() override;

    // The running bundle's channel, read afresh: its text, else "development".
    static std::string channel();
    static std::string channel(const HalvexMainBundle& bundle);
    // The product descriptor a bundle gives.
    static HalvexProduct product(const HalvexMainBundle& bundle);

    HalvexMenuActions& actions() const { return *actions_; }
    bool retailEnabled() const { return retailEnabled_; }
    bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
    bool started() const { return started_; }

    // Once until stop(): every shared service in the maker's own editions,
    // else crash reporting and usage statistics.
    void start();
    void stop();

    void showHelp();
    void showAcknowledgments();

signals:
    void isCheckingForUpdatesChanged();

private:
    void openResource(const std::string& name, const std::string& extension);

    const HalvexMainBundle* bundle_;
    HalvexMenuActions::Opener opener_;
    bool isCheckingForUpdates_ = false;
    bool started_ = false;
    bool retailEnabled_ = false;
    std::shared_ptr<HalvexPreferences> preferences_;
    std::unique_ptr<HalvexMenuActions> actions_;
};

} // namespace halvex
