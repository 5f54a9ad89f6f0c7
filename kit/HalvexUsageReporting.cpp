/*
 * Sends a usage report when one is due, provided the user has agreed, and then sleeps until the
 * next. schedule() starts a loop in which runCheck() alternates check() with a timed wait; check()
 * fetches the installation on the keyring worker, posts the report and verifies the receipt. A
 * loop is live only while its owner matches generation_ and its cancelled flag is clear, and
 * cancel() changes both. Consent is read from the preferences at each test and not cached, so
 * withdrawing it ends a loop at its next step. Everything but the keyring work belongs on the main
 * thread.
 */
#include "kit/HalvexUsageReporting.h"

#include "kit/HalvexPendingReply.h"
#include "platform/AsciiCase.h"
#include "platform/SystemVersion.h"
#include "platform/qt/EventLoop.h"
#include "platform/qt/WorkerCall.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <coroutine>
#include <nlohmann/json.hpp>

namespace halvex {

namespace {

using tervalane::Uuid;

// Failures in a row wait 60, 120, 240 seconds and so on; the tenth would be 30,720 and is held at
// the longest delay.
constexpr double firstRetryDelay = 60;
constexpr double longestRetryDelay = 21'600;
// Bounds for the interval the service asks for, an hour to a day.
constexpr double shortestInterval = 3'600;
constexpr double longestInterval = 86'400;

// Matched exactly, and "development" is not among them, so development builds do not report.
bool isReportingChannel(const std::string& channel) {
    return channel == "retail" || channel == "appstore" || channel == "setapp";
}

// The service's reply names its members in snake case: "schema_version"
// becomes "schemaVersion" and a name without underscores stays as it is.
std::string fromSnakeCase(const std::string& name) {
    // Underscores at either end are not separators and are put back at the end: "_next_check_"
    // becomes "_nextCheck_".
    const auto first = name.find_first_not_of('_');
    if (first == std::string::npos)
        return name;
    const auto last = name.find_last_not_of('_');
    const std::string core = name.substr(first, last - first + 1);
    if (core.find('_') == std::string::npos)
        return name;
    std::string result = name.substr(0, first);
    bool startOfWord = false;
    bool firstWord = true;
    for (char c : core) {
        if (c == '_') {
            // Several underscores in a row count as one separator, so "a__b" becomes "aB".
            startOfWord = true;
            firstWord = false;
            continue;
        }
        // The first word keeps its letter case; later ones get one capital and the rest in lower
        // case, so "schema_VERSION" also becomes "schemaVersion".
        if (firstWord)
            result += c;
        else if (startOfWord)
            result += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        else
            result += tervalane::ascii::lowercase(c);
        startOfWord = false;
    }
    return result + name.substr(last + 1);
}

// A JSON number that is a whole number in range, as an integer member reads.
std::optional<std::int64_t> integerOf(const nlohmann::ordered_json& value) {
    // An unsigned value above the signed range would turn negative when read as int64_t, so it is
    // refused.
    if (value.is_number_integer())
        return value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX
                   ? std::nullopt
                   : std::optional<std::int64_t>(value.get<std::int64_t>());
    if (!value.is_number_float())
        return std::nullopt;
    const double number = value.get<double>();
    // 3600.0 passes and 3600.5 does not. The limits lie just inside the 64-bit range, about
    // 9.22e18, because casting a double beyond it is undefined.
    if (std::trunc(number) != number || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

} // namespace

std::optional<HalvexUsageReporting::Receipt>
HalvexUsageReporting::Receipt::decode(std::string_view body) {
    // The ordered variant keeps the members in the order of the body. "schema_version" and
    // "schemaVersion" end in the same key, and the later one can win only if that order survives.
    const auto json = nlohmann::ordered_json::parse(body, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    std::optional<bool> ok;
    std::optional<std::int64_t> schemaVersion, nextCheckSeconds;
    std::optional<std::string> token;
    // A later member of the same name wins, and each must have its type.
    for (const auto& [name, value] : json.items()) {
        const std::string key = fromSnakeCase(name);
        if (key == "ok") {
            ok = value.is_boolean() ? std::optional<bool>(value.get<bool>()) : std::nullopt;
            if (!ok)
                return std::nullopt;
        } else if (key == "schemaVersion") {
            if (!(schemaVersion = integerOf(value)))
                return std::nullopt;
        } else if (key == "nextCheckSeconds") {
            if (!(nextCheckSeconds = integerOf(value)))
                return std::nullopt;
        } else if (key == "token") {
            if (!value.is_string())
                return std::nullopt;
            token = value.get<std::string>();
        }
    }
    // All four members are required, while unknown ones are ignored.
    if (!ok || !schemaVersion || !token || !nextCheckSeconds)
        return std::nullopt;
    return Receipt{*ok, *schemaVersion, *token, *nextCheckSeconds};
}

// The preferences are copied into Parts, not moved, because the secret store's initializer still
// reads the bundle identifier through the same pointer.
HalvexUsageReporting::HalvexUsageReporting(const HalvexProduct& product,
                                           std::shared_ptr<HalvexPreferences> preferences,
                                           QObject* parent)
    : HalvexUsageReporting(Parts{.sku = product.sku,
                                 .family = product.family,
                                 .version = product.version,
                                 .channel = product.distributionChannel,
                                 .preferences = preferences,
                                 .secretStore = HalvexUsageInstallationRecord::deviceStore(
                                     preferences->bundleIdentifier())},
                           parent) {}

HalvexUsageReporting::HalvexUsageReporting(Parts parts, QObject* parent)
    : QObject(parent), preferences_(std::move(parts.preferences)), sku_(std::move(parts.sku)),
      family_(std::move(parts.family)), version_(std::move(parts.version)),
      channel_(std::move(parts.channel)), secretStore_(std::move(parts.secretStore)),
      timers_(parts.timers),
      networkEnabled_(parts.networkEnabled.value_or(!preferences_->isInMemory())),
      post_(std::move(parts.post)) {
    // One thread makes keyring calls run in turn. Two loops started close together could otherwise
    // both find no record and each write its own.
    keyringWorker_.setMaxThreadCount(1);
}

HalvexUsageReporting::Post
HalvexUsageReporting::postThrough(HalvexHTTPClient::MakeConfiguration configuration) {
    return [configuration = std::move(configuration)](std::string body,
                                                      HalvexHTTPCompletion completion) {
        // The client lasts for this call only; the caller keeps the returned task, through which
        // cancel() reaches the request.
        HalvexHTTPClient client =
            configuration ? HalvexHTTPClient(configuration) : HalvexHTTPClient();
        return client.postJSON(std::move(body), HalvexHTTPClient::serviceURL(path, {}), replyLimit,
                               std::move(completion));
    };
}

bool HalvexUsageReporting::isAvailable() const {
    return isReportingChannel(channel_);
}

// Reads a switch that may have been stored as a flag, number or text: 1.0 and "TRUE" are true, 0
// and "0" are false, and 2 or "yes" give no answer. Callers decide what no answer means.
std::optional<bool>
HalvexUsageReporting::boolean(const std::optional<HalvexPreferenceValue>& value) {
    if (!value)
        return std::nullopt;
    std::optional<double> number;
    if (const bool* flag = value->boolean())
        return *flag;
    if (const std::int64_t* integer = value->integer())
        number = static_cast<double>(*integer);
    if (const double* real = value->real())
        number = *real;
    if (number)
        return *number == 0   ? std::optional(false)
               : *number == 1 ? std::optional(true)
                              : std::nullopt;
    if (const std::string* text = value->text()) {
        const std::string lower = tervalane::ascii::lowercased(*text);
        if (lower == "true" || lower == "1")
            return true;
        if (lower == "false" || lower == "0")
            return false;
    }
    return std::nullopt;
}

bool HalvexUsageReporting::isEnabled() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (!isAvailable() || blocked_)
        return false;
    HalvexPreferenceDictionary stored;
    try {
        stored = preferences_->storedValues({consentKey, disabledKey});
    } catch (const HalvexError&) {
        // Preferences that cannot be read count as no consent.
        return false;
    }
    const auto consent = stored.find(consentKey);
    const auto disabled = stored.find(disabledKey);
    // Opt-in in every channel: nothing stored means no consent.
    if (consent == stored.end() && disabled == stored.end())
        return false;
    // A stored value that boolean() cannot read differs from false as well, so a garbled opt-out
    // still switches reporting off.
    if (disabled != stored.end() && boolean(disabled->second) != false)
        return false;
    // Here only a clear true will do; a missing or unreadable consent is a no.
    return consent != stored.end() && boolean(consent->second) == true;
}

std::string HalvexUsageReporting::disclosure() const {
    return "Reports hold a random installation identifier, the app and system versions, and "
           "the edition. Documents, locations, and passwords are excluded.";
}

bool HalvexUsageReporting::setEnabled(bool enabled) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Cancelled before the write, so nothing is sent under the old choice while the new one is
    // being saved.
    cancel();
    // Keeps isEnabled() at false during the write, whoever asks.
    blocked_ = true;
    const bool saved =
        isAvailable() && preferences_->setValues({{consentKey, enabled}, {disabledKey, !enabled}});
    // After a failed write the stored values may not match what the user chose, so reporting stays
    // blocked until a later call saves successfully.
    blocked_ = !saved;
    emit changed();
    // Forced, so a fresh consent is followed by a report without waiting for an old due time.
    // Before start() this does nothing.
    if (enabled && saved)
        schedule(true);
    return saved;
}

void HalvexUsageReporting::start() {
    TERVALANE_ASSERT_MAIN_THREAD();
    if (running_)
        return;
    running_ = true;
    schedule(false);
}

void HalvexUsageReporting::stop() {
    TERVALANE_ASSERT_MAIN_THREAD();
    running_ = false;
    cancel();
}

void HalvexUsageReporting::preferencesDidReload() {
    TERVALANE_ASSERT_MAIN_THREAD();
    // Consent, due time and identifier may all have changed, so the loop is replaced. The new one
    // is not forced and still respects a stored due time.
    cancel();
    emit changed();
    schedule(false);
}

void HalvexUsageReporting::cancel() {
    // Renewed even when no loop exists, so an owner value captured earlier can no longer match.
    generation_ = Uuid::random();
    if (!task_)
        return;
    // Set before the request is cancelled, so a check woken by the cancellation already sees its
    // loop as outdated.
    task_->cancelled = true;
    task_->request.cancel();
    task_.reset();
}

void HalvexUsageReporting::schedule(bool force) {
    if (!running_ || !networkEnabled_ || !isEnabled() || version_.empty())
        return;
    auto loop = std::make_shared<Loop>();
    // Overwrites any earlier loop without cancelling it; callers must have called cancel() or know
    // that none is running.
    task_ = loop;
    // Started in a later turn of the main loop, never inside the caller.
    tervalane::postTo(this, [self = QPointer(this), loop, owner = generation_, force] {
        if (!loop->cancelled)
            runCheck(self, loop, owner, force, firstRetryDelay);
    });
}

void HalvexUsageReporting::runCheck(QPointer<HalvexUsageReporting> self, std::shared_ptr<Loop> loop,
                                    Uuid owner, bool force, double retryDelay) {
    // The values are passed as parameters, not captured. A coroutine copies its parameters into
    // its frame, but captures live in the lambda object, which is gone once this statement ends
    // and the coroutine is still suspended.
    [](QPointer<HalvexUsageReporting> self, std::shared_ptr<Loop> loop, Uuid owner, bool force,
       double retryDelay) -> QCoro::Task<> {
        auto checking = check(self, loop, owner, force);
        const std::optional<double> result = co_await std::move(checking);
        // No value means the loop is outdated and ends here; zero means a failure to retry, and a
        // positive value is the time to wait.
        if (!result || !self || loop->cancelled)
            co_return;
        const double sleep = *result > 0 ? *result : retryDelay;
        // Any positive result starts the back-off afresh: after waits of 60 and 120 and then a
        // success, the next failure waits 60 again.
        const double nextRetryDelay =
            *result > 0 ? firstRetryDelay : std::min(retryDelay * 2, longestRetryDelay);
        const auto delay = std::chrono::milliseconds(std::llround(sleep * 1000));
        // Dropped with the reporter: a released reporter's loop ends here.
        self->timers_->schedule(delay, self.data(), [self, loop, owner, nextRetryDelay] {
            // Only the first round can be forced; later ones look at the stored due time.
            if (!loop->cancelled)
                runCheck(self, loop, owner, false, nextRetryDelay);
        });
    }(std::move(self), std::move(loop), owner, force, retryDelay);
}

bool HalvexUsageReporting::valid(const Loop& loop, const Uuid& owner) const {
    // isEnabled() comes last because it reads the preferences, while the tests before it cost
    // almost nothing.
    return running_ && generation_ == owner && !loop.cancelled && isEnabled();
}

double HalvexUsageReporting::nowSeconds() const {
    return timers_->now().unixSeconds();
}

std::string HalvexUsageReporting::reportBody(const HalvexUsageInstallation& installation) const {
    const nlohmann::json body = {
        {"schema_version", 1},
        {"installation_id", installation.lowerCaseId()},
        {"token", installation.token},
        {"product_sku", sku_},
        {"product_family", family_},
        {"app_version", version_},
        {"channel", channel_},
        {"platform", "linux"},
        {"platform_version", tervalane::platform::systemVersionTriple()},
    };
    // Throws for text that is not UTF-8.
    return body.dump();
}

// Makes one round and returns the seconds to wait, 0 for a failure to be retried, or nothing when
// the loop should end. It is static and holds a QPointer because the reporter may be destroyed
// while the round is suspended.
QCoro::Task<std::optional<double>> HalvexUsageReporting::check(QPointer<HalvexUsageReporting> self,
                                                               std::shared_ptr<Loop> loop,
                                                               Uuid owner, bool force) {
    // After every suspension the reporter may be gone or the loop outdated.
    const auto stillValid = [&] {
        return self && self->valid(*loop, owner);
    };
    // Tells a real failure, which is retried, from one that came after the loop was cancelled,
    // which ends it.
    const auto failure = [&]() -> std::optional<double> {
        return stillValid() ? std::optional<double>(0) : std::nullopt;
    };
    if (!stillValid())
        co_return std::nullopt;

    HalvexPreferences& preferences = *self->preferences_;
    const std::string context = self->version_;
    const std::string nextCheckKey = usageChannelKey(self->channel_, "NextCheck");
    const std::string contextKey = usageChannelKey(self->channel_, "Context");
    if (!force) {
        // A due time 5,000 seconds ahead returns 5,000, and one already past goes on to report.
        // The stored time is wall-clock time, so it holds across restarts.
        double remaining = preferences.doubleValue(nextCheckKey, 0) - self->nowSeconds();
        // The context is the app version, so the first check after an update reports at once.
        if (preferences.string(contextKey, "") != context)
            remaining = 0;
        // More than a day ahead means a clock set back: report now.
        if (remaining >= 1 && remaining <= longestInterval)
            co_return remaining;
    }

    // Holds its own copies of what it needs, so the worker does not touch the reporter.
    const HalvexUsageInstallationRecord record(self->preferences_, self->secretStore_,
                                               self->channel_);
    std::optional<HalvexUsageInstallation> installation;
    // Resumed through the application, so a reporter gone meanwhile ends the
    // check instead of leaving it suspended.
    auto making = tervalane::onWorker(QCoreApplication::instance(), self->keyringWorker_,
                                      [record] { return std::optional(record.installation()); });
    try {
        installation = co_await making;
    } catch (...) {
        // Nothing is shown or logged; the retry delay answers every failure.
    }
    if (!installation)
        co_return failure();
    if (!stillValid())
        co_return std::nullopt;

    std::string body;
    try {
        body = self->reportBody(*installation);
    } catch (const nlohmann::json::exception&) {
        co_return failure();
    }

    auto pending = std::make_shared<HalvexPendingReply>();
    try {
        // Kept in the loop so that cancel() can abort the request while the coroutine waits.
        loop->request = self->post_(std::move(body), HalvexPendingReply::completion(pending));
    } catch (const HalvexError&) {
        co_return failure();
    }
    HalvexPendingReply::Awaiter reply{pending};
    HalvexHTTPResult outcome = co_await reply;
    // The request is over, so a later cancel() finds nothing left to abort.
    loop->request = {};
    if (!stillValid())
        co_return std::nullopt;
    // An error or a cancelled request holds no response and is treated as a failure.
    const auto* response = std::get_if<HalvexHTTPResponse>(&outcome);
    if (!response)
        co_return 0.0;

    const std::string identifierKey = record.identifierKey();
    try {
        const auto stored = preferences.storedValues({identifierKey});
        const auto named = stored.find(identifierKey);
        // The record changed while the report was on its way.
        if (named == stored.end() || !named->second.text() ||
            *named->second.text() != installation->lowerCaseId())
            co_return 0.0;
    } catch (const HalvexError&) {
        co_return 0.0;
    }

    if (response->status == 409) {
        // A second conflict is only retried. Without this limit, a service that refused every
        // identity would make the app create one after another.
        if (self->recoveredConflict_)
            co_return 0.0;
        const auto reply = nlohmann::json::parse(response->body, nullptr, false);
        if (reply.is_object() && reply.contains("error") &&
            reply["error"] == "installation_conflict") {
            self->recoveredConflict_ = true;
            // With the preference gone, the record no longer counts as stored and the next round
            // makes a new identity. The zero below lets that round follow after the retry delay.
            preferences.set(identifierKey, std::nullopt);
        }
        co_return 0.0;
    }
    if (response->status < 200 || response->status > 299)
        co_return 0.0;
    const auto receipt = Receipt::decode(response->body);
    // The echoed token ties the receipt to this installation; a success status alone, such as a
    // proxy's page, is not accepted.
    if (!receipt || !receipt->ok || receipt->schemaVersion != 1 ||
        receipt->token != installation->token)
        co_return 0.0;
    // A request for 600 seconds becomes 3,600 and one for 100,000 becomes 86,400, so a stored due
    // time stays within the range accepted at the top of check().
    const double interval = std::clamp(static_cast<double>(receipt->nextCheckSeconds),
                                       shortestInterval, longestInterval);
    // Version and due time are saved together, since a later start trusts the time only when the
    // version matches. The loop waits out the interval even if the write fails.
    preferences.setValues({{contextKey, context}, {nextCheckKey, self->nowSeconds() + interval}});
    co_return interval;
}

} // namespace halvex
