/*
 * Describes the product from the main bundle's property list, creates the menu actions from that
 * description, and starts them as the distribution channel allows. The channel drives two separate
 * choices: whether start() runs everything or only crash reporting and usage statistics, and
 * whether the public feeds are used. Changes in the update service return through a callback that
 * signals a changed checking state and then refreshes the settings. Help and notices are bundle
 * files handed to the opener.
 */
#include "kit/ui/HalvexService.h"

#include "kit/HalvexWebsiteURL.h"

#include <QPointer>
#include <QUrl>
#include <charconv>

namespace halvex {

namespace {

using tervalane::platform::PropertyListDictionary;

// A missing key and a value that is not text give the same empty result, so callers need only one
// fallback for both.
std::optional<std::string> informationText(const PropertyListDictionary& information,
                                           const char* key) {
    const auto found = information.find(key);
    if (found == information.end() || !found->second.text())
        return std::nullopt;
    return *found->second.text();
}

// Its text, else "development": a build without a channel.
std::string channelOf(const PropertyListDictionary& information) {
    return informationText(information, HalvexService::channelKey).value_or("development");
}

// Decimal digits only, fitting 64 bits; 0 means none.
std::optional<std::uint64_t> appStoreIdentifier(const PropertyListDictionary& information) {
    const std::optional<std::string> text =
        informationText(information, HalvexService::appStoreIdentifierKey);
    if (!text || text->empty())
        return std::nullopt;
    std::uint64_t number = 0;
    const char* end = text->data() + text->size();
    // For an unsigned number from_chars accepts neither leading spaces nor a sign. Comparing at
    // with end refuses trailing characters: "123a" stops at the "a" and yields none, and a number
    // too large for 64 bits fails through error.
    const auto [at, error] = std::from_chars(text->data(), end, number);
    if (error != std::errc() || at != end || number == 0)
        return std::nullopt;
    return number;
}

} // namespace

std::string HalvexService::channel() {
    return channel(HalvexMainBundle::shared());
}

std::string HalvexService::channel(const HalvexMainBundle& bundle) {
    return channelOf(bundle.information());
}

HalvexProduct HalvexService::product(const HalvexMainBundle& bundle) {
    const PropertyListDictionary information = bundle.information();
    const std::string site = "https://" + std::string(HalvexWebsiteURL::webHost());
    return {
        .bundleIdentifier =
            informationText(information, "CFBundleIdentifier").value_or(defaultBundleIdentifier),
        .displayName = "Tervalane",
        .sku = "Tervalane",
        .family = "tervalane",
        .version =
            informationText(information, "CFBundleShortVersionString").value_or(defaultVersion),
        .buildNumber = informationText(information, "CFBundleVersion").value_or(""),
        .helpURL = site + "/products/tervalane/manual.php",
        .productURL = site + "/products/tervalane/",
        .isPrerelease = false,
        .buildDate = std::nullopt,
        .distributionChannel = channelOf(information),
        .appStoreIdentifier = appStoreIdentifier(information),
        .allowsProductRecommendations = false,
    };
}

HalvexService::HalvexService(QObject* parent) : HalvexService(Parts{}, parent) {}

HalvexService::HalvexService(Parts parts, QObject* parent)
    : QObject(parent), bundle_(parts.bundle), opener_(std::move(parts.opener)) {
    // Needed first, since the preferences are opened under the product's bundle identifier and the
    // channel is taken from it.
    const HalvexProduct described = product(*bundle_);
    preferences_ = std::make_shared<HalvexPreferences>(described.bundleIdentifier);
    const std::string& channelText = described.distributionChannel;
    // The two flags are independent: a channel named "beta" is not retail but still uses the
    // public feeds, while "appstore" gets neither.
    retailEnabled_ = channelText == "retail" || channelText == "development";
    const bool usesPublicFeeds = channelText != "appstore";
    if (parts.makeActions) {
        actions_ = parts.makeActions(described, preferences_, usesPublicFeeds);
    } else {
        actions_ = std::make_unique<HalvexMenuActions>(described, preferences_, usesPublicFeeds,
                                                       std::nullopt);
    }
    // In place of the façade's own handler, which only refreshes the settings.
    actions_->updates().setChangeCallback([self = QPointer<HalvexService>(this)] {
        if (!self)
            return;
        const bool checking = self->actions_->updates().checking();
        if (checking != self->isCheckingForUpdates_) {
            // Stored before the signal goes out, so a further change arriving during a slot is
            // compared with the new state.
            self->isCheckingForUpdates_ = checking;
            emit self->isCheckingForUpdatesChanged();
        }
        // Runs on every change, even when the checking state stayed the same, because a new result
        // or message also has to reach the settings and the update window.
        self->actions_->refreshSettings();
    });
}

HalvexService::~HalvexService() {
    // The update service is shared and can live on after this object, so the callback is replaced
    // with an empty one.
    if (actions_)
        actions_->updates().setChangeCallback({});
}

void HalvexService::start() {
    // Repeated calls do nothing until stop() clears the flag.
    if (started_)
        return;
    started_ = true;
    if (retailEnabled_) {
        actions_->start();
    } else {
        // Update and news checks are left out for this channel; crash reporting still comes before
        // usage statistics, as in the full start.
        actions_->startLocalCrashReporting();
        actions_->usageReporting().start();
    }
}

void HalvexService::stop() {
    // The actions' stop() covers usage statistics as well as the checks, so one call serves both
    // branches of start(). Clearing the flag afterwards lets start() run again.
    actions_->stop();
    started_ = false;
}

void HalvexService::showHelp() {
    openResource("Help", "html");
}

void HalvexService::showAcknowledgments() {
    openResource("ThirdPartyNotices", "txt");
}

void HalvexService::openResource(const std::string& name, const std::string& extension) {
    // A missing file does nothing, and the desktop's answer is not checked.
    if (const std::optional<std::filesystem::path> file = bundle_->resource(name, extension))
        opener_(QUrl::fromLocalFile(QString::fromStdString(file->string())));
}

} // namespace halvex
