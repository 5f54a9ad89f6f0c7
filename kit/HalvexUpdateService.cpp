/*
 * Runs update checks as coroutines on the main thread and stores what each one finds. start() arms
 * a one-minute tick that calls check() once the due time on the monotonic clock has passed, while
 * a manual caller enters check() directly. Both go on to run(), which sends the request, compares
 * versions and ends in finish() and then report(). Two counters separate live work from stale:
 * timer_ for the schedule and requestGeneration_ for the check. stop() changes both, so a late
 * tick or reply sees that it is outdated and leaves.
 */
#include "kit/HalvexUpdateService.h"

#include "kit/HalvexDiagnostics.h"
#include "kit/StoredDate.h"
#include "platform/SystemVersion.h"
#include "platform/Unicode.h"
#include "platform/qt/EventLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <coroutine>
#include <ctime>
#include <time.h>

namespace halvex {

namespace {

// The outcome of one request, handed to the checking coroutine on the main
// thread.
struct PendingRequest {
    // Empty until there is an outcome. It is written on the main thread, like waiter, so neither
    // needs a lock.
    std::optional<HalvexHTTPResult> result;
    std::coroutine_handle<> waiter;

    struct Awaiter {
        std::shared_ptr<PendingRequest> pending;
        // True when run() stored an error itself because the request could not be started; the
        // coroutine then goes on without suspending.
        bool await_ready() const noexcept { return pending->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) { pending->waiter = waiter; }
        // Moves the outcome out, so a request can be awaited once only.
        HalvexHTTPResult await_resume() const { return std::move(*pending->result); }
    };

    // Called once, on the request's worker or on the cancelling thread.
    // Resumed through the application, so a service gone meanwhile still lets
    // the coroutine end.
    static HalvexHTTPCompletion completion(std::shared_ptr<PendingRequest> pending) {
        return [pending](HalvexHTTPResult result) {
            tervalane::postTo(QCoreApplication::instance(),
                              [pending, result = std::move(result)]() mutable {
                                  pending->result = std::move(result);
                                  // The handle is cleared before resuming, because the coroutine
                                  // may run to its end and free its frame. A null handle means
                                  // nobody waits yet, and await_ready() will find the result.
                                  if (auto waiter = std::exchange(pending->waiter, {}))
                                      waiter.resume();
                              });
        };
    }
};

// Cuts at a boundary between user-perceived characters, so an accented letter or emoji is not
// split. Text that is not valid UTF-8 has no such boundaries and is cut by bytes.
std::string firstCharacters(const std::string& text, std::size_t count) {
    if (!tervalane::unicode::isValidUtf8(text))
        return text.substr(0, count);
    const std::vector<std::size_t> boundaries = tervalane::unicode::graphemeBoundaries(text);
    // The list is taken to hold the start and the end as well, so n characters give n + 1
    // boundaries. With a count of 2, three boundaries fit and the text stays whole; four make the
    // cut at boundaries[2].
    if (boundaries.size() <= count + 1)
        return text;
    return text.substr(0, boundaries[count]);
}

std::string internetDateTime(const tervalane::Date& date) {
    // Rounds down for dates before 1970 too, where a plain cast would round up: -0.5 becomes -1,
    // not 0.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm fields{};
    gmtime_r(&seconds, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    return text;
}

} // namespace

// Leaves the transport, clock, timers and network flag at the defaults in Parts.
HalvexUpdateService::HalvexUpdateService(const HalvexProduct& product,
                                         std::shared_ptr<HalvexPreferences> preferences,
                                         HalvexFeedPolicy policy, QObject* parent)
    : HalvexUpdateService(
          Parts{.product = product, .preferences = std::move(preferences), .policy = policy},
          parent) {}

// The message is read through preferences_, not parts.preferences, which has been moved from by
// then. It lets the window show the outcome of a check made before the last restart.
HalvexUpdateService::HalvexUpdateService(Parts parts, QObject* parent)
    : QObject(parent), product_(std::move(parts.product)),
      preferences_(std::move(parts.preferences)), policy_(parts.policy),
      transport_(std::move(parts.transport)), monotonicTime_(std::move(parts.monotonicTime)),
      timers_(parts.timers), networkEnabled_(parts.networkEnabled),
      lastMessage_(preferences_->string(lastMessageKey, "Not checked.")) {}

// Dropping the request cancels it; its coroutine then ends on its own.
HalvexUpdateService::~HalvexUpdateService() = default;

bool HalvexUpdateService::onlineChecksBuilt() {
    return TERVALANE_HALVEX_ONLINE_CHECKS;
}

double HalvexUpdateService::uptime() {
    // The boot-time clock also counts time spent suspended, so a night asleep brings the next
    // daily check closer.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool HalvexUpdateService::channelChecks() const {
    return networkEnabled_ && (product_.distributionChannel == "retail" ||
                               product_.distributionChannel == "development");
}

std::optional<tervalane::Date> HalvexUpdateService::lastCheck() const {
    // finish() stores this date in one of two forms, text or a property-list date, depending on
    // the policy; both must stay readable here.
    return StoredDate::legacyDate(preferences_->object(lastCheckKey));
}

bool HalvexUpdateService::automaticChecksEnabled() const {
    return preferences_->boolValue(automaticChecksKey, true);
}

void HalvexUpdateService::setAutomaticChecksEnabled(bool enabled) {
    preferences_->applyValues({{automaticChecksKey, enabled}});
    notify();
}

void HalvexUpdateService::notify() const {
    if (changed_)
        changed_();
}

double HalvexUpdateService::wallSeconds() const {
    return timers_->now().unixSeconds();
}

void HalvexUpdateService::start() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (timer_ != 0 || !channelChecks())
        return;
    // Due at once unless the public conventions below find a recent check.
    nextAutomaticCheck_ = monotonicTime_();
    if (policy_ == HalvexFeedPolicy::publicApp) {
        if (const auto last = lastCheck()) {
            const double elapsed = wallSeconds() - last->unixSeconds();
            // A check 80,000 seconds ago leaves 6,400 to wait, and one 100,000 seconds ago leaves
            // none. A date in the future, as after the clock was set back, is ignored and the
            // check is due now.
            if (elapsed >= 0)
                nextAutomaticCheck_ += std::max(0.0, checkInterval - elapsed);
        }
    }
    // A fresh number for each start, so a tick left over from an earlier schedule does not match
    // after stop() and start().
    timer_ = ++timersStarted_;
    scheduleTick(timer_);
    automaticTick();
}

void HalvexUpdateService::stop() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Moved on before the request is dropped, so the coroutine that the cancellation wakes finds
    // itself outdated.
    ++requestGeneration_;
    timer_ = 0;
    currentRequest_.reset();
    if (checking_) {
        // The outdated coroutine returns without clearing this flag, so it has to be done here or
        // later checks would join one that no longer exists.
        checking_ = false;
        notify();
    }
}

void HalvexUpdateService::scheduleTick(std::uint64_t timer) {
    // Dropped with the service; a stopped or restarted schedule ends here.
    timers_->schedule(tickInterval, this, [this, timer] {
        if (timer_ != timer)
            return;
        scheduleTick(timer);
        automaticTick();
    });
}

void HalvexUpdateService::automaticTick() {
    if (timer_ == 0 || !automaticChecksEnabled() || checking_ ||
        monotonicTime_() < nextAutomaticCheck_)
        return;
    // Moved on before the outcome is known, so a failing service is asked again after a day and
    // not every minute. Manual checks leave this time alone.
    nextAutomaticCheck_ = monotonicTime_() + checkInterval;
    // Started in a later turn, never inside start() or the timer.
    tervalane::postTo(this, [this, timer = timer_] {
        // stop() may have run between the tick and this turn.
        if (timer_ == timer)
            check(false);
    });
}

QCoro::Task<> HalvexUpdateService::check(bool manual, std::function<void()> showProgress) {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!channelChecks())
        co_return;
    if (!manual && !automaticChecksEnabled())
        co_return;
    // The joining call returns at once and does not wait for the running check.
    if (checking_) {
        // The running check reports for both.
        if (manual)
            manualResultRequested_ = true;
        if (showProgress)
            showProgress();
        co_return;
    }
    const std::uint64_t generation = ++requestGeneration_;
    // Set before the callbacks run, so a check() made from inside one of them joins instead of
    // sending a second request.
    checking_ = true;
    manualResultRequested_ = manual;
    if (showProgress)
        showProgress();
    notify();
    // Named, not temporaries: g++ 12 destroys temporaries of a co_await twice.
    auto running = run(generation);
    co_await std::move(running);
}

QCoro::Task<> HalvexUpdateService::run(std::uint64_t generation) {
    // The service can be deleted while the coroutine waits, so members are touched after the wait
    // only once current() has confirmed that it still exists and that no newer check has replaced
    // this one.
    const QPointer<HalvexUpdateService> self(this);
    const auto current = [&] {
        return self && self->requestGeneration_ == generation;
    };

    const std::string url = HalvexHTTPClient::serviceURL(
        path, {{"fullappname", product_.sku},
               {"appversion", product_.version},
               {"sysplatform", std::string(HalvexFeedPolicy::platformName)},
               {"sysversion", tervalane::platform::systemVersionTriple()},
               {"activity", "0"},
               {"type", "normal"}});
    auto pending = std::make_shared<PendingRequest>();
    try {
        currentRequest_ =
            transport_->request(url, "GET", std::nullopt, HalvexUpdateFeed::maximumReplyBytes,
                                PendingRequest::completion(pending));
    } catch (const HalvexError& error) {
        // A request that could not be started takes the same path as one that failed later.
        pending->result = error;
    }
    PendingRequest::Awaiter reply{pending};
    HalvexHTTPResult outcome = co_await reply;
    if (!current())
        co_return;

    try {
        if (std::holds_alternative<HalvexCancelled>(outcome)) {
            // Not a failure anyone is told of.
        } else if (const auto* error = std::get_if<HalvexError>(&outcome)) {
            // Thrown so that transport errors, bad statuses and unusable feeds all end in the one
            // handler below.
            throw *error;
        } else {
            const auto& response = std::get<HalvexHTTPResponse>(outcome);
            if (response.status < 200 || response.status > 299) {
                HalvexDiagnostics::shared().record("Software update service returned HTTP " +
                                                   std::to_string(response.status) + ".");
                throw HalvexError::service(
                    "The software update service is unavailable. Please try again.");
            }
            HalvexUpdate update = parse(response.body, product_.family, policy_);
            const auto order = policy_.compare(update.version, product_.version);
            if (!order)
                throw HalvexError::invalid(
                    "The application version could not be compared with the update feed.");
            // Equal and older feed versions both count as a successful check and drop an update
            // found earlier.
            if (*order != std::strong_ordering::greater) {
                availableUpdate_.reset();
                finish(*order == std::strong_ordering::less
                           ? "This copy is newer than the version posted on our site."
                           : "No new software updates were available.",
                       true);
                if (manualResultRequested_)
                    report(std::nullopt, true);
            } else if (!update.downloadURL) {
                // A newer version without an address goes through the failure path: it is not
                // offered, and a manual check reports the message alone.
                throw HalvexError::service("Version " + update.version +
                                           " is listed, but its Linux installer has not been "
                                           "published. Please check again later.");
            } else {
                availableUpdate_ = update;
                finish("An update to version " + update.version + " is available.", true);
                // An automatic check keeps quiet about the version the user ignored.
                if (manualResultRequested_ || !isIgnored(update.version))
                    report(update, manualResultRequested_);
            }
        }
    } catch (const HalvexError& error) {
        // A failed check also forgets an update found by an earlier one.
        availableUpdate_.reset();
        finish(error.description(), false);
        HalvexDiagnostics::shared().record("The software update check could not be completed.");
        if (manualResultRequested_)
            report(std::nullopt, true);
    }

    // A callback may have stopped the service or started another check.
    if (!current())
        co_return;
    checking_ = false;
    currentRequest_.reset();
    notify();
}

// Must run before report(), which passes on the message stored here.
void HalvexUpdateService::finish(const std::string& message, bool success) {
    lastMessage_ = firstCharacters(message, maximumMessageLength);
    HalvexPreferenceChanges changes{{lastMessageKey, lastMessage_}};
    const tervalane::Date now = timers_->now();
    // The legacy conventions date every completed attempt, as text. Otherwise only a success is
    // dated, so after a failed check start() still counts from the last one that worked.
    if (policy_ == HalvexFeedPolicy::legacyDesktop)
        changes[lastCheckKey] = internetDateTime(now);
    else if (success)
        changes[lastCheckKey] =
            tervalane::platform::PropertyListDate{now.secondsSinceReferenceDate()};
    preferences_->applyValues(changes);
}

void HalvexUpdateService::report(const std::optional<HalvexUpdate>& update, bool manual) const {
    if (result_)
        result_(update, lastMessage_, manual);
}

void HalvexUpdateService::ignore(const std::string& version, bool ignored) {
    if (ignored)
        preferences_->applyValues({{ignoredVersionKey, version}});
    else if (preferences_->string(ignoredVersionKey, "") == version)
        preferences_->applyValues({{ignoredVersionKey, std::nullopt}});
}

bool HalvexUpdateService::isIgnored(const std::string& version) const {
    // Compared as text: with "5.1" ignored, "5.1.0" is still announced.
    return preferences_->string(ignoredVersionKey, "") == version;
}

} // namespace halvex
