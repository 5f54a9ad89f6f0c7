#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexDiagnostics.h"
#include "kit/tests/WebServiceServer.h"
#include "platform/PreferenceDomain.h"
#include "platform/SystemVersion.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace halvex;
using namespace std::chrono_literals;
using Dismissal = HalvexAnnouncementDismissal;
using tervalane::platform::PreferenceDomain;
using tervalane::platform::PropertyListArray;

namespace {

constexpr const char* domainName = "com.halvexsw.Tervalane";
const std::string route = "checkannouncements.php";
const std::string failureLine = "The Halvex announcement check could not be completed.";
const std::string tooLarge = "The saved announcement history is too large to update safely.";
const std::string notSaved = "The announcement choice could not be saved. Please try again.";

// One server for the whole program: making its certificates takes a while.
halvex::testing::WebServiceServer& server() {
    static halvex::testing::WebServiceServer instance;
    return instance;
}

std::string notice(std::int64_t identifier) {
    return "<announcements><latestnotice><UUID>" + std::to_string(identifier) +
           "</UUID><title>News " + std::to_string(identifier) +
           "</title><message>Hello</message></latestnotice></announcements>";
}

PropertyListArray list(std::initializer_list<std::string> entries) {
    PropertyListArray array;
    for (const auto& entry : entries)
        array.emplace_back(entry);
    return array;
}

// The service on a test home's real preference domain, the loopback server,
// and time that moves by hand; its monotonic clock is the manual time.
struct News {
    explicit News(std::string channel = "retail",
                  HalvexFeedPolicy policy = HalvexFeedPolicy::publicApp) {
        environment.home(folder.path());
        preferences = std::make_shared<HalvexPreferences>(domainName);
        HalvexDiagnostics::shared().clear();
        this->channel = std::move(channel);
        this->policy = policy;
        restart();
    }

    // A new process: a new service on the same preferences.
    void restart() {
        service.reset();
        auto transport =
            std::make_shared<HalvexHTTPClient>([] { return server().configuration(); });
        service = std::make_unique<HalvexAnnouncementService>(
            HalvexProduct{.sku = "TVL-1", .version = "1.2", .distributionChannel = channel},
            preferences, policy, transport, timers,
            [this] { return timers.now().secondsSinceReferenceDate(); });
        service->onAnnouncement = [this](const HalvexAnnouncement& announcement) {
            presented.push_back(announcement.identifier);
        };
        service->onPresentationDismissed = [this] {
            ++withdrawals;
        };
    }

    std::size_t requestCount() const {
        const std::string log = server().requests();
        return std::size_t(std::count(log.begin(), log.end(), '\n'));
    }

    // Runs what is posted, then waits for a check that started to end.
    void settle() {
        driver.drain();
        ASSERT_TRUE(driver.runUntil([&] { return !service->checking(); }, 20s));
        driver.drain();
    }

    void answer(std::int64_t identifier) { server().script(route, 200, notice(identifier)); }

    void advance(std::chrono::milliseconds step) {
        timers.advance(step);
        settle();
    }

    std::optional<HalvexPreferenceValue> stored(const std::string& key) {
        return preferences->object(key);
    }

    tervalane::testing::MainThreadDriver driver;
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    tervalane::testing::ManualTimerSource timers;
    std::shared_ptr<HalvexPreferences> preferences;
    std::string channel;
    HalvexFeedPolicy policy = HalvexFeedPolicy::publicApp;
    std::unique_ptr<HalvexAnnouncementService> service;
    std::vector<std::int64_t> presented;
    int withdrawals = 0;
};

} // namespace

TEST(HalvexAnnouncementService, AsksWithTheSevenPairsAtStartAndEveryTwelveHours) {
    News news;
    news.answer(7);
    const std::size_t before = news.requestCount();
    news.service->start();
    news.service->start();
    news.settle();
    ASSERT_EQ(news.requestCount(), before + 1);
    const std::string log = server().requests();
    const std::string last = log.substr(log.rfind('\n', log.size() - 2) + 1);
    EXPECT_EQ(last, "GET /postback/checkannouncements.php?activity=0&appstore=False&osname=Linux"
                    "&osversion=" +
                        tervalane::platform::systemVersionTriple() +
                        "&productsku=TVL-1&setapp=False&shortversion=1.2\n");
    EXPECT_EQ(news.presented, std::vector<std::int64_t>{7});
    EXPECT_EQ(news.timers.waiting(), 1u);

    // Ticks before 12 hours of monotonic time ask nothing.
    news.advance(11h + 59min);
    EXPECT_EQ(news.requestCount(), before + 1);
    news.advance(1min);
    EXPECT_EQ(news.requestCount(), before + 2);

    // A stop withdraws the notice; a new start asks at once.
    news.service->stop();
    EXPECT_EQ(news.withdrawals, 1);
    EXPECT_FALSE(news.service->currentAnnouncement());
    news.service->start();
    news.settle();
    EXPECT_EQ(news.requestCount(), before + 3);
    EXPECT_TRUE(HalvexDiagnostics::shared().lines().empty());
}

TEST(HalvexAnnouncementService, DoneAndIgnoreAreFinalAndRemindLaterHoldsTwelveHours) {
    for (const Dismissal answer : {Dismissal::done, Dismissal::ignore}) {
        News news;
        news.answer(7);
        news.service->start();
        news.settle();
        ASSERT_EQ(news.presented, std::vector<std::int64_t>{7});
        news.service->dismiss(answer);
        EXPECT_FALSE(news.service->currentAnnouncement());
        EXPECT_EQ(news.stored("WebNoticesAcknowledged"), HalvexPreferenceValue(list({"7"})));
        EXPECT_EQ(news.stored("WebNoticesIgnored").has_value(), answer == Dismissal::ignore);
        news.advance(12h);
        news.restart();
        news.service->start();
        news.settle();
        EXPECT_EQ(news.presented, std::vector<std::int64_t>{7}) << int(answer);
    }

    News news;
    news.answer(7);
    news.service->start();
    news.settle();
    news.service->dismiss(Dismissal::remindLater);
    EXPECT_FALSE(news.stored("WebNoticesAcknowledged"));
    // Switching the news off and on checks at once: the notice is held until
    // 12 hours of monotonic time have passed.
    const auto recheck = [&] {
        const std::size_t asked = news.requestCount();
        ASSERT_TRUE(news.service->setChecksEnabled(false));
        ASSERT_TRUE(news.service->setChecksEnabled(true));
        news.settle();
        EXPECT_EQ(news.requestCount(), asked + 1);
    };
    news.advance(11h + 59min);
    recheck();
    EXPECT_EQ(news.presented.size(), 1u);
    news.advance(1min);
    recheck();
    EXPECT_EQ(news.presented.size(), 2u);

    // The hold lives in memory: after a restart the notice comes at once.
    news.service->dismiss(Dismissal::remindLater);
    news.restart();
    news.service->start();
    news.settle();
    EXPECT_EQ(news.presented.size(), 3u);
    // Without a notice an answer does nothing.
    news.service->dismiss(Dismissal::remindLater);
    EXPECT_NO_THROW(news.service->dismiss(Dismissal::done));
}

TEST(HalvexAnnouncementService, ASecondNoticeWaitsForTheCurrentOne) {
    News news;
    news.answer(7);
    news.service->start();
    news.settle();
    news.answer(8);
    news.advance(12h);
    EXPECT_EQ(news.presented, std::vector<std::int64_t>{7});
    EXPECT_EQ(news.service->currentAnnouncement()->identifier, 7);
    EXPECT_EQ(news.stored("WebNoticesAcknowledged"), std::nullopt);
    news.service->dismiss(Dismissal::done);
    news.advance(12h);
    EXPECT_EQ(news.presented, (std::vector<std::int64_t>{7, 8}));
}

TEST(HalvexAnnouncementService, AFailedCheckLogsOneLineAndShowsNothing) {
    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {304, ""},
        {500, notice(7)},
        {200, ""},
        {200, "<!DOCTYPE announcements>" + notice(7)},
        {200, std::string(HalvexAnnouncementService::maximumFeedBytes + 1, ' ')},
    };
    for (const Case& c : cases) {
        News news;
        server().script(route, c.status, c.body);
        news.service->start();
        news.settle();
        const auto lines = HalvexDiagnostics::shared().lines();
        ASSERT_EQ(lines.size(), 1u) << c.status << " " << c.body.substr(0, 40);
        EXPECT_TRUE(lines[0].ends_with("  " + failureLine)) << lines[0];
        EXPECT_TRUE(news.presented.empty());
    }
}

TEST(HalvexAnnouncementService, TheSwitchTurnedOffDuringARequestCancelsIt) {
    News news;
    server().script(route, 200, notice(7), true);
    news.service->start();
    news.driver.drain();
    ASSERT_TRUE(news.driver.runUntil([] { return server().holding(route); }, 20s));
    ASSERT_TRUE(news.service->checking());

    ASSERT_TRUE(news.service->setChecksEnabled(false));
    EXPECT_FALSE(news.service->checking());
    EXPECT_EQ(news.withdrawals, 1);
    server().release(route);
    news.driver.drain();
    EXPECT_TRUE(HalvexDiagnostics::shared().lines().empty());
    EXPECT_TRUE(news.presented.empty());
    EXPECT_FALSE(news.stored("WebNoticesAcknowledged"));
    std::filesystem::remove(server().file(route + ".held"));

    // Back on while started: a check at once.
    const std::size_t asked = news.requestCount();
    ASSERT_TRUE(news.service->setChecksEnabled(true));
    news.settle();
    EXPECT_EQ(news.requestCount(), asked + 1);
    EXPECT_EQ(news.presented, std::vector<std::int64_t>{7});
}

TEST(HalvexAnnouncementService, TheAppStoreChannelStartsNothing) {
    News news("appstore");
    news.answer(7);
    const std::size_t before = news.requestCount();
    news.service->start();
    news.advance(13h);
    EXPECT_EQ(news.timers.waiting(), 0u);
    EXPECT_EQ(news.requestCount(), before);
    EXPECT_TRUE(news.service->setChecksEnabled(false));
    EXPECT_TRUE(news.service->checksDisabled());
}

TEST(HalvexAnnouncementService, HistoriesAreBoundedAndConverted) {
    {
        // The 201st identifier drops the oldest.
        News news;
        PropertyListArray full;
        for (int identifier = 1; identifier <= 200; ++identifier)
            full.emplace_back(std::to_string(identifier));
        ASSERT_TRUE(news.preferences->set("WebNoticesAcknowledged", full));
        news.answer(201);
        news.service->start();
        news.settle();
        news.service->dismiss(Dismissal::done);
        const auto stored = news.stored("WebNoticesAcknowledged");
        ASSERT_TRUE(stored && stored->array());
        ASSERT_EQ(stored->array()->size(), 200u);
        EXPECT_EQ(stored->array()->front(), HalvexPreferenceValue("2"));
        EXPECT_EQ(stored->array()->back(), HalvexPreferenceValue("201"));
    }
    {
        // A comma text is read, and written back as a list.
        News news;
        ASSERT_TRUE(news.preferences->set("WebNoticesAcknowledged", " 5,,+6"));
        ASSERT_TRUE(news.preferences->set("WebNoticesIgnored", "9"));
        news.answer(6);
        news.service->start();
        news.settle();
        EXPECT_TRUE(news.presented.empty());
        news.answer(7);
        news.advance(12h);
        news.service->dismiss(Dismissal::ignore);
        EXPECT_EQ(news.stored("WebNoticesAcknowledged"),
                  HalvexPreferenceValue(list({" 5", "+6", "7"})));
        EXPECT_EQ(news.stored("WebNoticesIgnored"), HalvexPreferenceValue(list({"9", "7"})));
    }
    {
        // A legacy history over 1 MiB refuses Done and Ignore, not Remind Later.
        News news("retail", HalvexFeedPolicy::legacyDesktop);
        std::string huge = "1";
        while (huge.size() <= HalvexAnnouncementService::largestHistoryBytes)
            huge += ",1";
        ASSERT_TRUE(news.preferences->set("WebNoticesAcknowledged", huge));
        news.answer(7);
        news.service->start();
        news.settle();
        for (const Dismissal answer : {Dismissal::done, Dismissal::ignore}) {
            try {
                news.service->dismiss(answer);
                ADD_FAILURE() << "no error";
            } catch (const HalvexError& error) {
                EXPECT_EQ(error.kind(), HalvexError::Case::storage);
                EXPECT_EQ(error.description(), tooLarge);
            }
            EXPECT_TRUE(news.service->currentAnnouncement());
        }
        EXPECT_FALSE(news.stored("WebNoticesIgnored"));
        news.service->dismiss(Dismissal::remindLater);
        EXPECT_FALSE(news.service->currentAnnouncement());
    }
}

TEST(HalvexAnnouncementService, AnAnswerThatCannotBeSavedKeepsTheNotice) {
    News news;
    news.answer(7);
    news.service->start();
    news.settle();
    // A regular file where the preference folder was stops every write, root's too.
    const std::string preferenceFolder = PreferenceDomain::standardFolder();
    std::filesystem::remove_all(preferenceFolder);
    tervalane::testing::writeTextFile(preferenceFolder, "");
    try {
        news.service->dismiss(Dismissal::done);
        ADD_FAILURE() << "no error";
    } catch (const HalvexError& error) {
        EXPECT_EQ(error.description(), notSaved);
    }
    EXPECT_TRUE(news.service->currentAnnouncement());
    EXPECT_FALSE(news.service->setChecksEnabled(false));
    EXPECT_EQ(news.withdrawals, 0);
}

TEST(HalvexAnnouncementService, FollowersHearEveryStateOnce) {
    News news;
    std::vector<bool> first, second;
    const QUuid a =
        news.service->addChecksObserver([&](bool enabled) { first.push_back(enabled); });
    // This follower turns the switch off whenever it hears it on.
    news.service->addChecksObserver([&](bool enabled) {
        second.push_back(enabled);
        if (enabled)
            news.service->setChecksEnabled(false);
    });
    // The first follower heard "on" at registration, then "off" from the
    // re-read the second one caused.
    EXPECT_EQ(first, (std::vector<bool>{true, false}));
    EXPECT_EQ(second, (std::vector<bool>{true, false}));
    EXPECT_TRUE(news.service->checksDisabled());
    news.service->removeChecksObserver(a);
    news.service->removeChecksObserver(QUuid::createUuid());
    const auto heard = first.size();
    ASSERT_TRUE(news.service->setChecksEnabled(true));
    EXPECT_EQ(first.size(), heard);
    EXPECT_EQ(second.back(), false);
    EXPECT_TRUE(news.service->checksDisabled());
}
