#pragma once

#include "kit/HalvexHTTPClient.h"
#include "kit/HalvexKeychainSecretStore.h"
#include "kit/HalvexPreferences.h"
#include "kit/HalvexProduct.h"
#include "kit/HalvexUsageInstallation.h"
#include "platform/Uuid.h"
#include "platform/qt/TimerSource.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// The kit's usage-statistics reporter, one per running product: while the
// user's consent stands, it sends a small report about the installation to
// the maker's web service, then waits the interval the service chose (one
// hour to one day); a new application version reports at once and failures
// are retried after a growing delay. Consent is opt-in in every channel. It
// shows no errors and logs nothing; the only visible failure is a consent
// that could not be saved.
//
// Main thread only. The keyring work of a check runs on a worker of its own.
class HalvexUsageReporting final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* consentKey = "Halvex.Activity.Consent.v1";
    static constexpr const char* disabledKey = "Halvex.Activity.Disabled.v1";
    static constexpr const char* path = "/postback/activity.php";
    static constexpr std::int64_t replyLimit = 8'192;

    // Sends one report body; its outcome arrives through the completion.
    using Post = std::function<HalvexHTTPTask(std::string body, HalvexHTTPCompletion)>;

    // The service's reply to a report; member names in snake or camel case.
    struct Receipt {
        bool ok = false;
        std::int64_t schemaVersion = 0;
        std::string token;
        std::int64_t nextCheckSeconds = 0;

        // None when a member is missing or of the wrong type.
        static std::optional<Receipt> decode(std::string_view body);
    };

    // Every collaborator, for tests and for the initializer below.
    struct Parts {
        std::string sku{};
        std::string family{};
        std::string version{}; // reporting never starts while it is empty
        std::string channel{};
        std::shared_ptr<HalvexPreferences> preferences{};
        std::optional<HalvexKeychainSecretStore> secretStore{};
        tervalane::TimerSource* timers = &tervalane::TimerSource::system();
        // When not given: the preference store is not in memory.
        std::optional<bool> networkEnabled{};
        Post post = postThrough({});
    };

    // The product's SKU, family, version and channel on the given store; the
    // keyring store is made from the store's bundle identifier.
    HalvexUsageReporting(const HalvexProduct& product,
                         std::shared_ptr<HalvexPreferences> preferences, QObject* parent = nullptr);
    explicit HalvexUsageReporting(Parts parts, QObject* parent = nullptr);

    // Posts through a new client of this configuration (the real service's
    // when empty).
    static Post postThrough(HalvexHTTPClient::MakeConfiguration configuration);

    const std::string& channel() const { return channel_; }
    // Reporting exists only in "retail", "appstore" and "setapp".
    bool isAvailable() const;
    // The effective consent, read from the store on every call.
    bool isEnabled() const;
    // What a report holds, for the consent control.
    std::string disclosure() const;
    // One verified write of both consent keys; true when it was saved. A
    // failed save blocks reporting for this process until a save succeeds.
    bool setEnabled(bool enabled);

    // Starts the report loop once per process; stop() ends it.
    void start();
    void stop();
    void preferencesDidReload();

signals:
    // After setEnabled() and preferencesDidReload().
    void changed();

private:
    // One report loop: the handles a cancellation reaches.
    struct Loop {
        bool cancelled = false;
        HalvexHTTPTask request;
    };

    static std::optional<bool> boolean(const std::optional<HalvexPreferenceValue>& value);

    void cancel();
    void schedule(bool force);
    // The loop goes on from one check to the next through timers whose context
    // is the reporter, so it holds the reporter only during a check.
    static void runCheck(QPointer<HalvexUsageReporting> self, std::shared_ptr<Loop> loop,
                         tervalane::Uuid owner, bool force, double retryDelay);
    // Seconds to wait, 0 for a failure (the retry delay), none to end the loop.
    static QCoro::Task<std::optional<double>> check(QPointer<HalvexUsageReporting> self,
                                                    std::shared_ptr<Loop> loop,
                                                    tervalane::Uuid owner, bool force);
    bool valid(const Loop& loop, const tervalane::Uuid& owner) const;
    std::string reportBody(const HalvexUsageInstallation& installation) const;
    double nowSeconds() const;

    std::shared_ptr<HalvexPreferences> preferences_;
    std::string sku_;
    std::string family_;
    std::string version_;
    std::string channel_;
    std::optional<HalvexKeychainSecretStore> secretStore_;
    tervalane::TimerSource* timers_;
    bool networkEnabled_;
    Post post_;
    bool running_ = false;
    bool blocked_ = false;
    bool recoveredConflict_ = false;
    std::shared_ptr<Loop> task_;
    tervalane::Uuid generation_ = tervalane::Uuid::random();
    // One thread, so two checks never make records at the same time.
    QThreadPool keyringWorker_;
};

} // namespace halvex
