#include "kit/HalvexUsageReporting.h"
#include "kit/tests/WebServiceServer.h"
#include "platform/SystemVersion.h"
#include "testing/ChildProcess.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SecretServiceControl.h"
#include "testing/TemporaryFolder.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

// libsecret leaves two small blocks of signal bookkeeping behind for every
// D-Bus proxy (item, collection) it makes on a thread other than the main one,
// as the reporter's keyring worker does; the test's CMake entry records full
// allocation stacks so that only blocks made inside libsecret are let through.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsecret-1.so\n";
}

namespace halvex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tervalane::testing::readTextFile;
using tervalane::testing::writeTextFile;

constexpr const char* bundle = "com.halvexsw.Tervalane";
constexpr const char* version = "2.4";

std::string key(const std::string& channel, const std::string& suffix) {
    return "Halvex.Activity.Schedule." + channel + "." + suffix;
}

// A reporter of one channel on a fresh preference domain, the session's real
// keyring, the scripted web service on loopback and time moved by hand.
struct Reporter {
    explicit Reporter(std::string channel, std::string appVersion = version)
        : channel(std::move(channel)) {
        environment.home(home.path());
        preferences = std::make_shared<HalvexPreferences>(bundle);
        reporting = std::make_unique<HalvexUsageReporting>(HalvexUsageReporting::Parts{
            .sku = "TVL-1",
            .family = "tervalane",
            .version = std::move(appVersion),
            .channel = this->channel,
            .preferences = preferences,
            .secretStore = HalvexUsageInstallationRecord::deviceStore(bundle),
            .timers = &timers,
            .post = HalvexUsageReporting::postThrough([this] { return server.configuration(); }),
        });
    }

    // Replies in order; the last one repeats.
    void script(const json& replies) {
        writeTextFile(server.file("activity-script.json"), replies.dump());
    }
    std::vector<json> requests() const {
        std::vector<json> seen;
        std::istringstream lines(readTextFile(server.file("activity-requests.jsonl")));
        for (std::string line; std::getline(lines, line);)
            seen.push_back(json::parse(line));
        return seen;
    }
    json report(std::size_t index) const {
        return json::parse(requests().at(index)["body"].get<std::string>());
    }
    std::size_t reports() const { return requests().size(); }

    // Until the check that is running now has ended and the loop sleeps.
    void settle() {
        ASSERT_TRUE(driver.runUntil([&] { return timers.waiting() == 1; }))
            << "the loop did not go to sleep";
    }
    // The loop sleeps exactly `seconds`, then reports again.
    void expectReportAfter(double seconds) {
        const std::size_t before = reports();
        timers.advance(std::chrono::milliseconds(std::llround(seconds * 1000)) - 1ms);
        driver.drain();
        EXPECT_EQ(reports(), before) << "reported before " << seconds << " s";
        timers.advance(1ms);
        EXPECT_TRUE(driver.runUntil([&] { return reports() == before + 1; }))
            << "no report after " << seconds << " s";
        settle();
    }
    std::optional<HalvexPreferenceValue> stored(const std::string& suffix) const {
        return preferences->object(key(channel, suffix));
    }
    void consent() {
        ASSERT_TRUE(preferences->setValues({{HalvexUsageReporting::consentKey, true},
                                            {HalvexUsageReporting::disabledKey, false}}));
    }
    double now() const { return timers.now().unixSeconds(); }

    std::string channel;
    tervalane::testing::MainThreadDriver driver;
    tervalane::testing::TemporaryFolder home;
    tervalane::testing::ScopedEnvironment environment;
    testing::WebServiceServer server;
    tervalane::testing::ManualTimerSource timers;
    std::shared_ptr<HalvexPreferences> preferences;
    std::unique_ptr<HalvexUsageReporting> reporting;
};

TEST(HalvexUsageReporting, ReportsOnlyAfterTheUserAgreedInEveryChannel) {
    const struct {
        const char* channel;
        bool available;
    } cases[] = {{"retail", true}, {"appstore", true}, {"setapp", true}, {"development", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        Reporter r(c.channel);
        EXPECT_EQ(r.reporting->isAvailable(), c.available);
        r.reporting->start();
        r.driver.drain();
        EXPECT_FALSE(r.reporting->isEnabled());
        EXPECT_EQ(r.timers.waiting(), 0u);
        EXPECT_EQ(r.reports(), 0u);

        EXPECT_EQ(r.reporting->setEnabled(true), c.available);
        EXPECT_EQ(r.reporting->isEnabled(), c.available);
        if (c.available) {
            r.settle();
            EXPECT_EQ(r.reports(), 1u);
            EXPECT_EQ(r.report(0)["channel"], c.channel);
        } else {
            r.driver.drain();
            EXPECT_EQ(r.timers.waiting(), 0u);
            EXPECT_EQ(r.reports(), 0u);
            EXPECT_FALSE(r.preferences->object(HalvexUsageReporting::consentKey));
        }
    }
}

TEST(HalvexUsageReporting, AReportHoldsNineMembersUnderTheStoredInstallation) {
    Reporter r("retail");
    r.reporting->start();
    ASSERT_TRUE(r.reporting->setEnabled(true));
    r.settle();
    ASSERT_EQ(r.reports(), 1u);
    EXPECT_EQ(r.requests()[0]["content_type"], "application/json; charset=utf-8");

    const json report = r.report(0);
    EXPECT_EQ(report.size(), 9u) << report.dump();
    EXPECT_TRUE(report["schema_version"].is_number());
    EXPECT_EQ(report["schema_version"], 1);
    EXPECT_EQ(report["product_sku"], "TVL-1");
    EXPECT_EQ(report["product_family"], "tervalane");
    EXPECT_EQ(report["app_version"], version);
    EXPECT_EQ(report["channel"], "retail");
    EXPECT_EQ(report["platform"], "linux");
    EXPECT_EQ(report["platform_version"], tervalane::platform::systemVersionTriple());
    EXPECT_TRUE(std::regex_match(report["platform_version"].get<std::string>(),
                                 std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    const std::string id = report["installation_id"];
    const std::string token = report["token"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")));
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}")));

    // The same installation in both halves of the record.
    EXPECT_EQ(r.stored("Installation.v1"), HalvexPreferenceValue(id));
    const auto item = HalvexKeychainSecretStore(std::string(bundle) + ".usage-reporting",
                                                HalvexKeychainSecretStore::Storage::deviceOnly)
                          .read("retail.installation");
    ASSERT_TRUE(item);
    const json record = json::parse(*item);
    EXPECT_EQ(tervalane::Uuid::parse(record["id"].get<std::string>()), tervalane::Uuid::parse(id));
    EXPECT_EQ(record["token"], token);

    // Accepted: the schedule of this channel only.
    EXPECT_EQ(r.stored("Context"), HalvexPreferenceValue(version));
    EXPECT_EQ(r.stored("NextCheck"), HalvexPreferenceValue(r.now() + 3'600));
    r.expectReportAfter(3'600);
    EXPECT_EQ(r.report(1)["installation_id"], id);
    EXPECT_EQ(r.report(1)["token"], token);

    // The token is in no preference and in no file outside the server's folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(r.home.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(readTextFile(entry.path()).find(token), std::string::npos) << entry.path();
        }
    }

    r.reporting->stop();
    r.timers.advance(std::chrono::hours(48));
    r.driver.drain();
    EXPECT_EQ(r.reports(), 2u);
}

TEST(HalvexUsageReporting, TheServiceChoosesTheIntervalWithinAnHourAndADay) {
    const struct {
        std::int64_t asked;
        double waited;
    } cases[] = {{60, 3'600}, {7'200, 7'200}, {1'000'000, 86'400}, {-5, 3'600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        Reporter r("retail");
        r.script({{{"receipt", {{"next_check_seconds", c.asked}}}}});
        r.consent();
        r.reporting->start();
        r.settle();
        ASSERT_EQ(r.reports(), 1u);
        EXPECT_EQ(r.stored("NextCheck"), HalvexPreferenceValue(r.now() + c.waited));
        r.expectReportAfter(c.waited);
    }
}

TEST(HalvexUsageReporting, TheStoredScheduleAndTheVersionDecideWhenToReport) {
    const struct {
        const char* name;
        const char* storedContext;
        double ahead;
        double waited; // 0: at once
    } cases[] = {
        {"not yet due", version, 3'000, 3'000}, {"a clock set back", version, 2 * 86'400, 0},
        {"a new version", "2.3", 3'000, 0},     {"due within a second", version, 0.5, 0},
        {"overdue", version, -10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reporter r("appstore");
        r.consent();
        ASSERT_TRUE(r.preferences->setValues({{key("appstore", "Context"), c.storedContext},
                                              {key("appstore", "NextCheck"), r.now() + c.ahead}}));
        r.reporting->start();
        r.settle();
        if (c.waited == 0) {
            EXPECT_EQ(r.reports(), 1u);
            continue;
        }
        EXPECT_EQ(r.reports(), 0u);
        r.expectReportAfter(c.waited);
    }
}

TEST(HalvexUsageReporting, AFailedReportIsRetriedAfterAGrowingDelay) {
    const struct {
        const char* name;
        json reply;
    } cases[] = {
        {"another token", {{"receipt", {{"token", std::string(64, '0')}}}}},
        {"schema 2", {{"receipt", {{"schema_version", 2}}}}},
        {"a missing member", {{"receipt", {{"next_check_seconds", nullptr}}}}},
        {"a member of the wrong type", {{"receipt", {{"ok", "true"}}}}},
        {"ok false", {{"receipt", {{"ok", false}}}}},
        {"status 500", {{"status", 500}}},
        {"another 409", {{"status", 409}, {"json", {{"error", "busy"}}}}},
        {"8,193 bytes", {{"size", 8'193}}},
        {"8,193 bytes chunked", {{"size", 8'193}, {"chunked", true}}},
        {"not JSON", {{"size", 20}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reporter r("retail");
        r.script({c.reply});
        r.reporting->start();
        ASSERT_TRUE(r.reporting->setEnabled(true));
        r.settle();
        ASSERT_EQ(r.reports(), 1u);
        for (double delay : {60, 120, 240})
            r.expectReportAfter(delay);
        EXPECT_FALSE(r.stored("NextCheck"));
        EXPECT_FALSE(r.stored("Context"));
    }
}

TEST(HalvexUsageReporting, TheRetryDelayStopsGrowingAtSixHoursAndResetsAfterSuccess) {
    Reporter r("retail");
    json replies = json::array();
    for (int i = 0; i < 11; ++i)
        replies.push_back({{"status", 500}});
    replies.push_back(json::object());
    r.script(replies);
    r.consent();
    r.reporting->start();
    r.settle();
    for (double delay : {60, 120, 240, 480, 960, 1'920, 3'840, 7'680, 15'360, 21'600, 21'600})
        r.expectReportAfter(delay);
    EXPECT_EQ(r.stored("NextCheck"), HalvexPreferenceValue(r.now() + 3'600));
}

TEST(HalvexUsageReporting, AnInstallationConflictMakesANewInstallationOncePerProcess) {
    Reporter r("retail");
    const json conflict = {{"status", 409}, {"json", {{"error", "installation_conflict"}}}};
    r.script({conflict, conflict, json::object()});
    r.consent();
    r.reporting->start();
    r.settle();
    const std::string first = r.report(0)["installation_id"];
    // The identifier was given up; the retry makes a new installation.
    EXPECT_FALSE(r.stored("Installation.v1"));
    r.expectReportAfter(60);
    const std::string second = r.report(1)["installation_id"];
    EXPECT_NE(second, first);
    EXPECT_NE(r.report(1)["token"], r.report(0)["token"]);
    // A further conflict keeps it.
    EXPECT_EQ(r.stored("Installation.v1"), HalvexPreferenceValue(second));
    r.expectReportAfter(120);
    EXPECT_EQ(r.report(2)["installation_id"], second);
    EXPECT_EQ(r.stored("Context"), HalvexPreferenceValue(version));
}

TEST(HalvexUsageReporting, WithdrawingConsentDropsTheReplyInFlight) {
    Reporter r("retail");
    r.script({{{"hold", true}}});
    r.reporting->start();
    ASSERT_TRUE(r.reporting->setEnabled(true));
    ASSERT_TRUE(
        r.driver.runUntil([&] { return std::filesystem::exists(r.server.file("activity-held")); }));
    ASSERT_TRUE(r.reporting->setEnabled(false));
    writeTextFile(r.server.file("activity-release"), "");
    // Time for a late reply to be stored, were it not dropped.
    EXPECT_FALSE(r.driver.runUntil([&] { return r.stored("NextCheck").has_value(); }, 500ms));
    EXPECT_FALSE(r.stored("NextCheck"));
    EXPECT_FALSE(r.stored("Context"));
    EXPECT_EQ(r.timers.waiting(), 0u);
    EXPECT_EQ(r.preferences->object(HalvexUsageReporting::disabledKey),
              HalvexPreferenceValue(true));
    // Withdrawing keeps the record.
    EXPECT_TRUE(r.stored("Installation.v1"));
}

TEST(HalvexUsageReporting, ALockedKeyringIsRetriedWithoutAskingToUnlock) {
    Reporter r("retail");
    r.consent();
    tervalane::testing::UnlockRequestWatch watch;
    tervalane::testing::lockDefaultCollection();
    r.reporting->start();
    r.settle();
    EXPECT_EQ(r.reports(), 0u);
    EXPECT_FALSE(r.stored("Installation.v1"));
    // The retry delay, with the keyring still locked: still nothing.
    r.timers.advance(60s);
    r.driver.drain();
    r.settle();
    EXPECT_EQ(r.reports(), 0u);
    EXPECT_EQ(watch.requests(), 0);
    EXPECT_TRUE(tervalane::testing::defaultCollectionLocked());
}

TEST(HalvexUsageReporting, AFailedConsentSaveBlocksUntilASaveSucceeds) {
    Reporter r("retail");
    r.reporting->start();
    // The preference folder becomes a regular file: nothing can be saved.
    const std::string folder = r.home.path() + "/.config/Tervalane";
    std::filesystem::remove_all(folder);
    writeTextFile(folder, "");
    int changes = 0;
    QObject::connect(r.reporting.get(), &HalvexUsageReporting::changed, [&] { ++changes; });
    EXPECT_FALSE(r.reporting->setEnabled(true));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(r.reporting->isEnabled());
    r.driver.drain();
    EXPECT_EQ(r.timers.waiting(), 0u);

    std::filesystem::remove(folder);
    // Stored consent does not count while blocked.
    ASSERT_TRUE(r.preferences->setValues({{HalvexUsageReporting::consentKey, true}}));
    EXPECT_FALSE(r.reporting->isEnabled());
    EXPECT_TRUE(r.reporting->setEnabled(true));
    EXPECT_TRUE(r.reporting->isEnabled());
    r.settle();
    EXPECT_EQ(r.reports(), 1u);
}

TEST(HalvexUsageReporting, TheStoredKeysDecideTheConsent) {
    using V = std::optional<HalvexPreferenceValue>;
    const struct {
        V consent, disabled;
        bool enabled;
    } cases[] = {
        {V(), V(), false},         {V(true), V(), true},      {V(true), V(false), true},
        {V(true), V(true), false}, {V(true), V("no"), false}, // not a boolean: off
        {V("yes"), V(), false},                               // not a boolean: no consent
        {V("TRUE"), V(), true},    {V(1), V(0), true},        {V(1.0), V("False"), true},
        {V(2), V(), false},        {V(), V(false), false},    {V(false), V(false), false},
    };
    Reporter r("setapp");
    for (const auto& c : cases) {
        ASSERT_TRUE(r.preferences->applyValues({{HalvexUsageReporting::consentKey, c.consent},
                                                {HalvexUsageReporting::disabledKey, c.disabled}}));
        EXPECT_EQ(r.reporting->isEnabled(), c.enabled)
            << (c.consent ? "consent" : "") << " " << (c.disabled ? "disabled" : "");
    }
}

TEST(HalvexUsageReporting, NoLoopWithoutAVersionOrOnAStoreInMemory) {
    Reporter empty("retail", "");
    empty.consent();
    empty.reporting->start();
    empty.reporting->preferencesDidReload();
    empty.driver.drain();
    EXPECT_EQ(empty.timers.waiting(), 0u);

    tervalane::testing::ManualTimerSource timers;
    auto memory = std::make_shared<HalvexPreferences>(
        bundle, HalvexPreferenceDictionary{{HalvexUsageReporting::consentKey, true}});
    HalvexUsageReporting reporting(
        HalvexProduct{.sku = "TVL-1", .version = version, .distributionChannel = "retail"}, memory);
    EXPECT_TRUE(reporting.isEnabled());
    reporting.start();
    EXPECT_TRUE(reporting.setEnabled(true));
    empty.driver.drain();
    EXPECT_EQ(empty.reports(), 0u);
}

TEST(HalvexUsageReporting, AReloadRestartsTheLoopWithTheNewSettings) {
    Reporter r("retail");
    r.consent();
    r.reporting->start();
    r.reporting->start();
    r.settle();
    EXPECT_EQ(r.reports(), 1u);
    // Withdrawn outside the reporter: the reload ends the loop.
    ASSERT_TRUE(r.preferences->setValues({{HalvexUsageReporting::disabledKey, true}}));
    int changes = 0;
    QObject::connect(r.reporting.get(), &HalvexUsageReporting::changed, [&] { ++changes; });
    r.reporting->preferencesDidReload();
    EXPECT_EQ(changes, 1);
    r.timers.advance(std::chrono::hours(48));
    r.driver.drain();
    EXPECT_EQ(r.reports(), 1u);
}

TEST(HalvexUsageReporting, ReceiptsReadSnakeOrCamelCase) {
    using Receipt = HalvexUsageReporting::Receipt;
    const auto read = [](const char* body) {
        return Receipt::decode(body);
    };
    auto snake =
        read(R"({"ok":true,"schema_version":1,"token":"t","next_check_seconds":60,"x":[]})");
    ASSERT_TRUE(snake);
    EXPECT_TRUE(snake->ok);
    EXPECT_EQ(snake->schemaVersion, 1);
    EXPECT_EQ(snake->token, "t");
    EXPECT_EQ(snake->nextCheckSeconds, 60);
    auto camel = read(R"({"ok":false,"schemaVersion":2,"token":"u","nextCheckSeconds":7.0})");
    ASSERT_TRUE(camel);
    EXPECT_EQ(camel->schemaVersion, 2);
    EXPECT_EQ(camel->nextCheckSeconds, 7);
    for (const char* body : {
             R"({"ok":true,"schema_version":1,"token":"t"})",
             R"({"ok":1,"schema_version":1,"token":"t","next_check_seconds":60})",
             R"({"ok":true,"schema_version":1.5,"token":"t","next_check_seconds":60})",
             R"({"ok":true,"schema_version":1,"token":5,"next_check_seconds":60})",
             R"({"ok":true,"schemaversion":1,"token":"t","next_check_seconds":60})",
             R"([true])",
         })
        EXPECT_FALSE(read(body)) << body;
}

} // namespace
} // namespace halvex
