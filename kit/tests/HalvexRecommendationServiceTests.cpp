/*
 * These tests drive the rotation of product recommendations with time moved by hand. A service
 * takes its catalog, starts from an index in the preferences, writes the following index back and
 * tells its observers what is shown. It shares one on/off switch with the news service, so the
 * tests turn that switch from both sides and look at both services. Time must be moved through the
 * fixture's advance, which also runs the pending main-thread work before a test looks at the
 * result.
 */
#include "kit/HalvexAnnouncementService.h"
#include "kit/HalvexError.h"
#include "kit/HalvexRecommendationService.h"
#include "kit/HalvexWebsiteURL.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace halvex;
using namespace std::chrono_literals;

namespace {

constexpr const char* domainName = "com.halvexsw.Tervalane";
const std::string site = "https://" + std::string(HalvexWebsiteURL::webHost());

// The entries get the identifiers "p0", "p1" and so on, so an identifier in a test tells the index
// that was chosen.
std::vector<HalvexRecommendation> catalog(int count) {
    std::vector<HalvexRecommendation> made;
    for (int i = 0; i < count; ++i) {
        const std::string id = "p" + std::to_string(i);
        made.push_back(HalvexRecommendation::make(id, "Product " + id, "Does things.", id,
                                                  site + "/products/" + id,
                                                  HalvexRecommendationArtworkBundle::halvexKit));
    }
    return made;
}

// The service on a test home's preferences, with the news service that
// shares its switch, and time that moves by hand.
struct Recommendations {
    explicit Recommendations(int count, std::optional<HalvexPreferenceValue> next = std::nullopt) {
        // Comes before the preferences are made, since those find their file through the home
        // folder.
        environment.home(folder.path());
        preferences = std::make_shared<HalvexPreferences>(domainName);
        // Without a value nothing is written, which is how a test starts from an index that was
        // never stored.
        if (next)
            preferences->set("HalvexNextRecommendation", next);
        news = std::make_shared<HalvexAnnouncementService>(
            product, preferences, HalvexFeedPolicy::publicApp, std::make_shared<HalvexHTTPClient>(),
            timers, clock());
        service = std::make_unique<HalvexRecommendationService>(product, catalog(count),
                                                                preferences, news, timers, clock());
        // The observer is added before any test calls start(), so heard records the whole course
        // of events.
        service->addObserver([this](const std::optional<HalvexRecommendation>& shown) {
            heard.push_back(shown ? shown->id() : "none");
        });
    }
    // The clock reads the same manual timers that fire the rotation, so the two cannot disagree.
    // The function holds a pointer to this object, which therefore must stay where it is.
    HalvexAnnouncementService::MonotonicClock clock() {
        return [this] {
            return timers.now().secondsSinceReferenceDate();
        };
    }
    std::string shown() const {
        const auto& current = service->currentRecommendation();
        return current ? current->id() : "none";
    }
    std::optional<HalvexPreferenceValue> stored() {
        return preferences->object("HalvexNextRecommendation");
    }
    void advance(std::chrono::milliseconds step) {
        // Firing a timer may only queue work for the main thread; draining it afterwards makes the
        // effect visible to the next check.
        timers.advance(step);
        driver.drain();
    }

    tervalane::testing::MainThreadDriver driver;
    tervalane::testing::TemporaryFolder folder;
    tervalane::testing::ScopedEnvironment environment;
    tervalane::testing::ManualTimerSource timers;
    HalvexProduct product{.family = "tervalane",
                          .distributionChannel = "retail",
                          .allowsProductRecommendations = true};
    // These follow the timers, so they are destroyed before them, and the recommendation service
    // goes before the news and preferences it was given.
    std::shared_ptr<HalvexPreferences> preferences;
    std::shared_ptr<HalvexAnnouncementService> news;
    std::unique_ptr<HalvexRecommendationService> service;
    std::vector<std::string> heard;
};

} // namespace

TEST(HalvexRecommendationService, RotatesFromTheStoredIndexAndStoresTheNext) {
    // Index 7 lies past a catalog of 3 and wraps: 7 mod 3 is 1, so "p1" is shown and 2 is stored
    // for the next time.
    Recommendations three(3, 7);
    three.service->start();
    EXPECT_EQ(three.shown(), "p1");
    EXPECT_EQ(three.stored(), HalvexPreferenceValue(2));
    EXPECT_EQ(three.timers.waiting(), 1u);
    // 29 seconds must not change anything and one more must, which fixes the period at 30 seconds.
    three.advance(29s);
    EXPECT_EQ(three.shown(), "p1");
    three.advance(1s);
    EXPECT_EQ(three.shown(), "p2");
    // After the last entry the next index is 2 + 1 = 3, which wraps to 0.
    EXPECT_EQ(three.stored(), HalvexPreferenceValue(0));
    three.advance(30s);
    EXPECT_EQ(three.shown(), "p0");
    EXPECT_EQ(three.heard, (std::vector<std::string>{"none", "p1", "p2", "p0"}));
    three.service->stop();
    EXPECT_EQ(three.shown(), "none");
    EXPECT_EQ(three.heard.back(), "none");
    // Two full periods pass without a new recommendation, so stop() has really ended the rotation.
    three.advance(60s);
    EXPECT_EQ(three.heard.back(), "none");
}

TEST(HalvexRecommendationService, StoredIndicesAreClamped) {
    struct Case {
        int count;
        std::optional<HalvexPreferenceValue> next;
        std::string shown;
        std::optional<HalvexPreferenceValue> stored;
        std::size_t timers;
    };
    // An empty catalog leaves the stored 5 alone. A single entry is shown without a timer, as
    // there is nothing to rotate to. "2.9" is cut to 2, so "p2" is shown and the next index wraps
    // to 0. A negative index, text without a number and 1e30, which no 64-bit integer can hold,
    // all lead to "p0".
    const Case cases[] = {
        {0, 5, "none", HalvexPreferenceValue(5), 0},
        {1, std::nullopt, "p0", HalvexPreferenceValue(0), 0},
        {3, -3, "p0", HalvexPreferenceValue(1), 1},
        {3, "abc", "p0", HalvexPreferenceValue(1), 1},
        {3, "2.9", "p2", HalvexPreferenceValue(0), 1},
        {3, 1e30, "p0", HalvexPreferenceValue(1), 1},
    };
    for (const Case& c : cases) {
        Recommendations recommendations(c.count, c.next);
        recommendations.service->start();
        EXPECT_EQ(recommendations.shown(), c.shown) << c.count;
        EXPECT_EQ(recommendations.stored(), c.stored) << c.count;
        EXPECT_EQ(recommendations.timers.waiting(), c.timers) << c.count;
    }
}

TEST(HalvexRecommendationService, TheNewsSwitchHidesAndShowsAgain) {
    Recommendations three(3, 1);
    three.service->start();
    ASSERT_EQ(three.shown(), "p1");
    // Off through the news settings: the follower hears it.
    ASSERT_TRUE(three.news->setChecksEnabled(false));
    EXPECT_EQ(three.shown(), "none");
    EXPECT_EQ(three.heard.back(), "none");
    // Hidden also means halted: two periods bring nothing back.
    three.advance(60s);
    EXPECT_EQ(three.shown(), "none");
    ASSERT_TRUE(three.service->setEnabled(true));
    // Returns to the entry that was on screen, although the stored index already names the next
    // one, "p2".
    EXPECT_EQ(three.shown(), "p1");
    // Enabling recommendations has turned the shared switch on for the news as well.
    EXPECT_TRUE(three.news->checksEnabled());

    // Dismissed for the session: nothing, even after a stop and a start.
    EXPECT_TRUE(three.service->dismissForSession());
    three.service->stop();
    three.service->start();
    EXPECT_EQ(three.shown(), "none");
}

TEST(HalvexRecommendationService, AHandlerTurningTheSwitchOffStopsTheOlderNews) {
    Recommendations three(3);
    std::vector<std::string> second;
    // Turns the switch off from inside a notification, so "none" is sent out while "p0" is still
    // being delivered. Ignoring the empty value keeps the handler from answering its own change.
    three.service->addObserver([&](const std::optional<HalvexRecommendation>& shown) {
        if (shown)
            three.service->setEnabled(false);
    });
    // Added after the handler that turns the switch off, so it is the one that could still be
    // handed the outdated "p0".
    three.service->addObserver([&](const std::optional<HalvexRecommendation>& shown) {
        second.push_back(shown ? shown->id() : "none");
    });
    three.service->start();
    EXPECT_EQ(three.shown(), "none");
    EXPECT_TRUE(three.news->checksDisabled());
    // Whatever the order of the handlers, none hears "p0" after "none".
    for (const auto* list : {&second, &three.heard})
        EXPECT_EQ(list->back(), "none");
}

TEST(HalvexRecommendationService, RefusesLargeOrRepeatedCatalogsAndOtherProducts) {
    Recommendations one(1);
    // 64 entries is the largest catalog accepted.
    for (const int count : {64, 65}) {
        const auto made = [&] {
            HalvexRecommendationService(one.product, catalog(count), one.preferences, one.news);
        };
        if (count == 64)
            EXPECT_NO_THROW(made());
        else
            EXPECT_THROW(made(), HalvexError);
    }
    auto twice = catalog(2);
    // Repeats "p0"; the size is fine, so the duplicate alone causes the refusal.
    twice.push_back(twice.front());
    EXPECT_THROW(HalvexRecommendationService(one.product, twice, one.preferences, one.news),
                 HalvexError);

    HalvexProduct appStore = one.product;
    appStore.distributionChannel = "appstore";
    // Construction succeeds for a product that may not recommend others, but the service stays
    // inert: starting it shows nothing.
    HalvexRecommendationService refused(appStore, catalog(2), one.preferences, one.news);
    refused.start();
    EXPECT_FALSE(refused.currentRecommendation());
    // Returns false and leaves the shared switch alone, so a product without recommendations
    // cannot turn off the news through this service.
    EXPECT_FALSE(refused.setEnabled(false));
    EXPECT_FALSE(one.news->checksDisabled());
}
