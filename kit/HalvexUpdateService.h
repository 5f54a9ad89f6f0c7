#pragma once

// moc cannot read the standard library's concepts that these pull in.
#ifndef Q_MOC_RUN
#include "kit/HalvexFeedPolicy.h"
#include "kit/HalvexUpdate.h"
#include "kit/HalvexUpdateFeed.h"
#endif
#include "kit/HalvexHTTPClient.h"
#include "kit/HalvexPreferences.h"
#include "kit/HalvexProduct.h"
#include "platform/Date.h"
#include "platform/qt/TimerSource.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// The kit's update checker: asks the maker's web service about once a day,
// and when the user asks, whether a newer version of the product exists,
// remembers the outcome in the preferences and tells the update windows. It
// only informs: the application never downloads, opens or runs an update.
// Checks run only in the "retail" and "development" channels, and only in a
// build that named the maker's host.
//
// Main thread only. The request runs on the web-service client's worker.
class HalvexUpdateService final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* automaticChecksKey = "CheckUpdatesAtStartup";
    static constexpr const char* lastCheckKey = "SoftwareUpdateLastCheck";
    static constexpr const char* lastMessageKey = "SoftwareUpdateLastMsg";
    static constexpr const char* ignoredVersionKey = "SoftwareUpdateIgnoreVersion";
    static constexpr const char* path = "/postback/versioncheck.php";
    static constexpr double checkInterval = 86'400;
    static constexpr std::chrono::seconds tickInterval{60};
    static constexpr std::size_t maximumMessageLength = 2'000; // user-perceived characters

    // (update when a newer downloadable one was found, message, asked by the user)
    using ResultCallback =
        std::function<void(const std::optional<HalvexUpdate>&, const std::string&, bool)>;

    // Every collaborator, for tests and for the initializers below.
    struct Parts {
        HalvexProduct product{};
        std::shared_ptr<HalvexPreferences> preferences{};
        HalvexFeedPolicy policy = HalvexFeedPolicy::publicApp;
        std::shared_ptr<HalvexHTTPTransport> transport = std::make_shared<HalvexHTTPClient>();
        // Seconds on a clock that never jumps; the system's uptime by default.
        std::function<double()> monotonicTime = uptime;
        // The tick's delays and the wall clock of the stored dates.
        tervalane::TimerSource* timers = &tervalane::TimerSource::system();
        // Whether the maker's host was named when the kit was built.
        bool networkEnabled = onlineChecksBuilt();
    };

    // The product on the store, under the given conventions.
    HalvexUpdateService(const HalvexProduct& product,
                        std::shared_ptr<HalvexPreferences> preferences, HalvexFeedPolicy policy,
                        QObject* parent = nullptr);
    explicit HalvexUpdateService(Parts parts, QObject* parent = nullptr);
    ~HalvexUpdateService() override;

    static bool onlineChecksBuilt();
    static double uptime();

    static HalvexUpdate parse(std::string_view body, const std::string& family,
                              HalvexFeedPolicy policy) {
        return HalvexUpdateFeed::parse(body, family, policy);
    }

    HalvexPreferences& preferences() const { return *preferences_; }
    const HalvexProduct& product() const { return product_; }
    HalvexFeedPolicy policy() const { return policy_; }

    bool checking() const { return checking_; }
    const std::string& lastMessage() const { return lastMessage_; }
    const std::optional<HalvexUpdate>& availableUpdate() const { return availableUpdate_; }
    std::uint64_t requestGeneration() const { return requestGeneration_; }
    double nextAutomaticCheck() const { return nextAutomaticCheck_; }
    // The stored date of the last check, in any form a version once wrote.
    std::optional<tervalane::Date> lastCheck() const;

    bool automaticChecksEnabled() const;
    // One verified write of the switch (its result is not looked at: readers
    // see what is stored), then the change callback.
    void setAutomaticChecksEnabled(bool enabled);

    // Runs when the check state or the automatic switch changes.
    void setChangeCallback(std::function<void()> callback) { changed_ = std::move(callback); }
    // Runs with the result of a check the user asked for, and of an
    // automatic check that found an update not ignored.
    void setResultCallback(ResultCallback callback) { result_ = std::move(callback); }

    // The daily schedule: a tick now and every minute until stop().
    void start();
    // Drops the schedule and the running check; a late reply is discarded.
    void stop();

    // One check; a call while one runs joins it. showProgress runs as soon as
    // the check begins or joins.
    QCoro::Task<> check(bool manual, std::function<void()> showProgress = {});

    // One version is remembered; forgetting another version leaves it.
    void ignore(const std::string& version, bool ignored);
    bool isIgnored(const std::string& version) const;

private:
    bool channelChecks() const;
    void notify() const;
    void scheduleTick(std::uint64_t timer);
    void automaticTick();
    QCoro::Task<> run(std::uint64_t generation);
    void finish(const std::string& message, bool success);
    void report(const std::optional<HalvexUpdate>& update, bool manual) const;
    double wallSeconds() const;

    HalvexProduct product_;
    std::shared_ptr<HalvexPreferences> preferences_;
    HalvexFeedPolicy policy_;
    std::shared_ptr<HalvexHTTPTransport> transport_;
    std::function<double()> monotonicTime_;
    tervalane::TimerSource* timers_;
    bool networkEnabled_;

    bool checking_ = false;
    std::string lastMessage_;
    std::optional<HalvexUpdate> availableUpdate_;
    std::function<void()> changed_;
    ResultCallback result_;
    // The running schedule's number; 0 while stopped.
    std::uint64_t timer_ = 0;
    std::uint64_t timersStarted_ = 0;
    std::optional<HalvexHTTPTask> currentRequest_;
    std::uint64_t requestGeneration_ = 0;
    bool manualResultRequested_ = false;
    double nextAutomaticCheck_ = 0;
};

} // namespace halvex
