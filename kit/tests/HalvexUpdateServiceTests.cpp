/*
 * Runs software update checks through the real HTTP client against a scripted loopback server,
 * with timers moved by hand, and asserts what the service reports, stores and logs. The Updates
 * fixture builds one service and collects its callbacks, so a test queues a reply first, then
 * starts a check, then reads the results, the stored preferences and the server's request list.
 * Checks run as tasks on a main thread driver, so a test has to finish or drain that driver before
 * it looks at the outcome. The tests cover version comparison, failures, trust, scheduling,
 * joining a running check and stopping one.
 */
#include "kit/HalvexDiagnostics.h"
#include "kit/HalvexUpdateService.h"
#include "kit/tests/HeldTransport.h"
#include "kit/tests/WebServiceServer.h"
#include "platform/SystemVersion.h"
#include "testing/MainThreadDriver.h"
#include "testing/ManualTimerSource.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvex {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tervalane::platform::PropertyListDate;

constexpr const char* route = "versioncheck.php";
constexpr const char* download = "https://www.halvexsw.com/downloads/Tervalane-9.9.deb";

// Another product with version 1 comes first, so a reader that took the first version in the
// document would get 1 instead of the wanted one. The extra text lands inside the tervalane
// element after macpath, which lets a test add release notes or repeat a field. Nothing is escaped
// here, so callers pass text that is already valid XML.
std::string feed(const std::string& version, const std::string& macpath = download,
                 const std::string& extra = {}) {
    return "<versions><other><version>1</version></other><tervalane><version>" + version +
           "</version><macpath>" + macpath + "</macpath>" + extra + "</tervalane></versions>";
}

// One entry per call of the result callback, so an empty list proves that a check stayed silent
// and the size shows whether it reported twice.
struct Result {
    std::optional<HalvexUpdate> update;
    std::string message;
    bool manual;
};

// A service of the public conventions on a fresh preference domain, the
// scripted web service on loopback, and both clocks moved by hand.
struct Updates {
    // The home folder is redirected to the temporary one before the preferences are created, so
    // each fixture starts with nothing stored. A test passes another certificateHost to make the
    // server present a certificate for the wrong name.
    explicit Updates(HalvexFeedPolicy policy = HalvexFeedPolicy::publicApp,
                     std::string channel = "retail",
                     const std::string& certificateHost = HalvexHTTPClient::serviceHost())
        : server(certificateHost) {
        environment.home(home.path());
        preferences = std::make_shared<HalvexPreferences>("com.halvexsw.Tervalane");
        make(policy, std::move(channel), server.caFile());
    }
    // Can be called again to replace the service while the preferences, server, timers and
    // collected results stay. The callbacks belong to the service instance and are therefore
    // registered anew each time. Its lambdas capture this, so the fixture must stay where it was
    // built; trusted is captured by value and may outlive the caller's string.
    void make(HalvexFeedPolicy policy, std::string channel, std::string trusted) {
        service = std::make_unique<HalvexUpdateService>(HalvexUpdateService::Parts{
            .product = {.displayName = "Tervalane",
                        .sku = "TVL-1",
                        .family = "tervalane",
                        .version = "2.4",
                        .distributionChannel = std::move(channel)},
            .preferences = preferences,
            .policy = policy,
            .transport = std::make_shared<HalvexHTTPClient>(
                [this, trusted] { return server.configuration(trusted); }),
            .monotonicTime = [this] { return timers.now().unixSeconds(); },
            .timers = &timers,
            .networkEnabled = true});
        service->setResultCallback([this](const std::optional<HalvexUpdate>& update,
                                          const std::string& message, bool manual) {
            results.push_back({update, message, manual});
        });
        service->setChangeCallback([this] { ++changes; });
    }
    // Queues a list of one reply. Tests that check twice still queue once and expect the second
    // check to be answered as well.
    void reply(const json& reply) const { server.queueReplies(route, json::array({reply})); }
    // Returns when the check's task has completed, so the assertions after it see the final state.
    // A test that holds the reply must call the service directly instead, or it would wait here
    // before it could release it.
    void check(bool manual) { driver.finish(service->check(manual)); }
    std::size_t requests() const { return server.requests(route).size(); }
    std::optional<HalvexPreferenceValue> stored(const char* key) const {
        return preferences->object(key);
    }
    // Ticks a minute at a time until a request was sent; the time it took.
    std::chrono::seconds untilFirstRequest(std::chrono::seconds limit) {
        // Draining before the look lets a tick that is already due start its check, so an
        // immediate check gives 0s. Results are whole minutes, and limit + 1s means none started:
        // a limit of 2h tries 0 to 120 minutes, moves the clock 121 minutes and returns 2h + 1s,
        // which no found check could give when the limit is whole minutes.
        for (std::chrono::seconds waited{0}; waited <= limit; waited += 60s) {
            driver.drain();
            if (service->checking())
                return waited;
            timers.advance(60s);
        }
        return limit + 1s;
    }

    // Members are destroyed in reverse order, so the service goes before the preferences, timers
    // and server declared above it. It holds a plain pointer to the timers and a transport
    // callback that uses the server, so keep it below them.
    tervalane::testing::MainThreadDriver driver;
    tervalane::testing::TemporaryFolder home;
    tervalane::testing::ScopedEnvironment environment;
    testing::WebServiceServer server;
    tervalane::testing::ManualTimerSource timers;
    std::shared_ptr<HalvexPreferences> preferences;
    std::unique_ptr<HalvexUpdateService> service;
    std::vector<Result> results;
    int changes = 0;
};

// The whole query is compared as one string, which fixes the order of the keys as well as their
// values. The product is named by its sku, TVL-1, not by its display name. The system version
// comes from the running machine, so the test holds on any kernel.
TEST(HalvexUpdateService, AsksWithTheSortedQueryAndTellsOnlyLinuxAndTheKernelNumbers) {
    Updates u;
    u.reply({{"body", feed("2.4")}});
    u.check(true);
    const auto sent = u.server.requests(route);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "GET");
    EXPECT_EQ(sent[0]["query"], "activity=0&appversion=2.4&fullappname=TVL-1&sysplatform=Linux"
                                "&sysversion=" +
                                    tervalane::platform::systemVersionTriple() + "&type=normal");
}

TEST(HalvexUpdateService, ComparesTheFeedsVersionWithTheRunningOne) {
    // Versions compare by number, part by part: 2.4.0 equals 2.4 because a missing part counts as
    // zero, and 1.10 is older than 2.4 because 1 is below 2. The last column shows that an
    // automatic check without an update stores its message but does not call back, while a manual
    // one reports each outcome.
    const struct {
        const char* version;
        bool manual;
        const char* message;
        bool update;
        bool reported;
    } cases[] = {
        {"9.9", false, "An update to version 9.9 is available.", true, true},
        {"9.9", true, "An update to version 9.9 is available.", true, true},
        {"2.4.0", true, "No new software updates were available.", false, true},
        {"2.4", false, "No new software updates were available.", false, false},
        {"1.10", true, "This copy is newer than the version posted on our site.", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.manual ? " manual" : " automatic"));
        Updates u;
        // The notes cover three rules of the conversion to plain text: paragraphs become lines, a
        // script is dropped together with its content, and entities are decoded twice. The XML
        // reader turns &amp;amp; into &amp;, and reading that as HTML gives the single & expected
        // below.
        u.reply({{"body", feed(c.version, download,
                               "<releasenotes><p>Faster lists.</p><script>alert(1)</script>"
                               "<p>Fixed &amp;amp; more.</p></releasenotes>")}});
        // Moves the clock off its starting value, so the stored date must come from the time of
        // the check and not from when the service was built.
        u.timers.advance(5s);
        u.check(c.manual);
        EXPECT_FALSE(u.service->checking());
        EXPECT_EQ(u.service->lastMessage(), c.message);
        EXPECT_EQ(u.stored(HalvexUpdateService::lastMessageKey), HalvexPreferenceValue(c.message));
        // A success stores its date as a date value.
        EXPECT_EQ(
            u.stored(HalvexUpdateService::lastCheckKey),
            HalvexPreferenceValue(PropertyListDate{u.timers.now().secondsSinceReferenceDate()}));
        EXPECT_EQ(u.service->availableUpdate().has_value(), c.update);
        // An assertion that ends the test on failure, because the lines below index results[0].
        ASSERT_EQ(u.results.size(), c.reported ? 1u : 0u);
        if (!c.reported)
            continue;
        EXPECT_EQ(u.results[0].message, c.message);
        EXPECT_EQ(u.results[0].manual, c.manual);
        EXPECT_EQ(u.results[0].update.has_value(), c.update);
        if (c.update) {
            EXPECT_EQ(u.results[0].update, u.service->availableUpdate());
            EXPECT_EQ(u.results[0].update->downloadURL, download);
            EXPECT_EQ(u.results[0].update->notes(), "Faster lists.\nFixed & more.");
        }
    }
}

TEST(HalvexUpdateService, AnIgnoredVersionIsSilentOnlyWhenNobodyAsked) {
    Updates u;
    u.reply({{"body", feed("9.9")}});
    // Ignoring happens before the first check, so the very first automatic result already has to
    // be held back.
    u.service->ignore("9.9", true);
    EXPECT_TRUE(u.service->isIgnored("9.9"));
    u.check(false);
    // Ignoring suppresses the callback alone: the update is still available and the message still
    // names it, so a window that reads the service's state can show it.
    EXPECT_TRUE(u.service->availableUpdate());
    EXPECT_EQ(u.service->lastMessage(), "An update to version 9.9 is available.");
    EXPECT_TRUE(u.results.empty());
    // A manual check reports the ignored version without clearing the ignore, as the test confirms
    // further down.
    u.check(true);
    ASSERT_EQ(u.results.size(), 1u);
    EXPECT_TRUE(u.results[0].update);
    EXPECT_TRUE(u.results[0].manual);

    // Forgetting another version leaves the ignored one.
    u.service->ignore("9.8", false);
    EXPECT_TRUE(u.service->isIgnored("9.9"));
    // Forgetting the ignored version removes the preference altogether rather than leaving an
    // empty text behind.
    u.service->ignore("9.9", false);
    EXPECT_FALSE(u.stored(HalvexUpdateService::ignoredVersionKey));
}

TEST(HalvexUpdateService, AFailedCheckStoresItsTextAndTellsOnlyTheUserWhoAsked) {
    const std::string trustedError = "The update feed did not contain a trusted download address.";
    const std::string padded = feed("9.9");
    // Most rows carry version 9.9, so a missed failure would show up as an available update. The
    // address must be https, without a user name and on an accepted host; an empty address gets a
    // message of its own. Two tervalane elements are ambiguous even when one is empty, and 9.9
    // beside 9.8 in one product is a conflict. The size 4'194'305 is one byte over the limit.
    const struct {
        const char* name;
        json reply;
        std::string message;
    } cases[] = {
        {"HTTP 500",
         {{"status", 500}, {"body", feed("9.9")}},
         "The software update service is unavailable. Please try again."},
        {"a redirect",
         {{"status", 302}, {"headers", {{"Location", "/postback/landing.php"}}}},
         "The software update service is unavailable. Please try again."},
        {"http",
         {{"body", feed("9.9", "http://www.halvexsw.com/Tervalane-9.9.deb")}},
         trustedError},
        {"a user",
         {{"body", feed("9.9", "https://me@www.halvexsw.com/Tervalane-9.9.deb")}},
         trustedError},
        {"another host",
         {{"body", feed("9.9", "https://downloads.example/Tervalane-9.9.deb")}},
         trustedError},
        {"no address",
         {{"body", feed("9.9", "")}},
         "Version 9.9 is listed, but its Linux installer has not been published. Please check "
         "again later."},
        {"two products",
         {{"body", "<v><tervalane><version>9.9</version></tervalane><tervalane/></v>"}},
         "This product was not found unambiguously in the software update feed."},
        {"a repeated version",
         {{"body", feed("9.9", download, "<version>9.8</version>")}},
         "The software update feed has conflicting fields."},
        {"a bad version", {{"body", feed("9.9b")}}, "The update version is invalid."},
        {"too large", {{"size", 4'194'305}}, "Halvex returned more data than expected."},
        {"cut short",
         {{"body", padded}, {"cut", 20}},
         "The Halvex service could not be reached. Check your connection and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each failure runs on a fresh fixture both ways, since the stored state must be the same
        // and only the callback may differ.
        for (const bool manual : {false, true}) {
            Updates u;
            // A date from an earlier success is planted first, so the check below can tell an
            // untouched date from one that was rewritten or removed.
            ASSERT_TRUE(u.preferences->set(HalvexUpdateService::lastCheckKey,
                                           PropertyListDate{700'000'000}));
            // The diagnostics are one shared object for the whole process; without clearing, text
            // from an earlier case would satisfy the search below.
            HalvexDiagnostics::shared().clear();
            u.reply(c.reply);
            u.check(manual);
            // One request means that a failure is not retried by the check itself. The empty list
            // for landing.php on the next line shows that the redirect was not followed.
            EXPECT_EQ(u.requests(), 1u);
            EXPECT_TRUE(u.server.requests("landing.php").empty());
            EXPECT_EQ(u.service->lastMessage(), c.message);
            EXPECT_EQ(u.stored(HalvexUpdateService::lastMessageKey),
                      HalvexPreferenceValue(c.message));
            EXPECT_FALSE(u.service->availableUpdate());
            EXPECT_FALSE(u.service->checking());
            // Failures leave the date of the last success.
            EXPECT_EQ(u.stored(HalvexUpdateService::lastCheckKey),
                      HalvexPreferenceValue(PropertyListDate{700'000'000}));
            // The failure is logged for automatic checks too, where the user is told nothing
            // through the callback.
            EXPECT_NE(HalvexDiagnostics::shared().text().find(
                          "The software update check could not be completed."),
                      std::string::npos);
            ASSERT_EQ(u.results.size(), manual ? 1u : 0u);
            if (manual) {
                EXPECT_FALSE(u.results[0].update);
                EXPECT_EQ(u.results[0].message, c.message);
                EXPECT_TRUE(u.results[0].manual);
            }
        }
    }
    // The status number goes to the diagnostics, while the stored message for the same reply stays
    // general, as the table above expects.
    Updates u;
    HalvexDiagnostics::shared().clear();
    u.reply({{"status", 500}});
    u.check(false);
    EXPECT_NE(HalvexDiagnostics::shared().text().find("Software update service returned HTTP 500."),
              std::string::npos);
}

TEST(HalvexUpdateService, AReplyOfExactlyTheLimitIsRead) {
    Updates u;
    std::string body = feed("9.9");
    // Pads the feed with spaces just before the closing tag, which is 11 characters long, so the
    // document stays well formed and its fields stay the same. Both arguments are computed from
    // the old size before the insert. Together with the reply of 4'194'305 bytes above, this fixes
    // the limit as inclusive.
    body.insert(body.size() - std::string("</versions>").size(),
                std::string(HalvexUpdateFeed::maximumReplyBytes - body.size(), ' '));
    ASSERT_EQ(body.size(), 4'194'304u);
    u.reply({{"body", body}});
    u.check(true);
    EXPECT_EQ(u.service->lastMessage(), "An update to version 9.9 is available.");
}

TEST(HalvexUpdateService, AnUntrustedServerIsNotReached) {
    const std::string unreachable =
        "The Halvex service could not be reached. Check your connection and try again.";
    {
        SCOPED_TRACE("a certificate for another name");
        // The authority is the trusted one here and just the host name in the certificate is
        // wrong, so this case depends on the name check alone.
        Updates u(HalvexFeedPolicy::publicApp, "retail", "other.example");
        u.reply({{"body", feed("9.9")}});
        u.check(true);
        EXPECT_EQ(u.service->lastMessage(), unreachable);
        EXPECT_EQ(u.requests(), 0u);
    }
    {
        SCOPED_TRACE("an unknown authority");
        Updates u;
        testing::WebServiceServer stranger;
        // The reverse case: the server's certificate has the right name, but the service is
        // rebuilt to trust the authority file of a second server. The reply is queued on the first
        // server, the one being contacted.
        u.make(HalvexFeedPolicy::publicApp, "retail", stranger.caFile());
        u.reply({{"body", feed("9.9")}});
        u.check(true);
        EXPECT_EQ(u.service->lastMessage(), unreachable);
        // No request was recorded, so the connection is given up during the TLS handshake, before
        // the query with its version numbers is sent.
        EXPECT_EQ(u.requests(), 0u);
    }
}

TEST(HalvexUpdateService, OnlyTheMakersEditionsAsk) {
    // The channel is compared exactly: "Retail" is refused although "retail" checks in the other
    // tests, and an empty channel is refused too.
    for (const char* channel : {"appstore", "Retail", "setapp", ""}) {
        SCOPED_TRACE(channel);
        Updates u(HalvexFeedPolicy::publicApp, channel);
        u.reply({{"body", feed("9.9")}});
        u.service->start();
        // Even a manual check returns without a request, a message or a callback, and start()
        // leaves no timer waiting.
        u.check(true);
        u.driver.drain();
        EXPECT_EQ(u.requests(), 0u);
        EXPECT_EQ(u.timers.waiting(), 0u);
        EXPECT_EQ(u.service->lastMessage(), "Not checked.");
        EXPECT_TRUE(u.results.empty());
    }
}

TEST(HalvexUpdateService, TheFirstAutomaticCheckFollowsTheLastOneByADay) {
    // With the public policy the wait is 24 hours minus the age of the last check: 10 hours ago
    // gives 14h, and 30 hours ago is overdue, so 0s. A date two hours in the future is not waited
    // out, which would take 26 hours, but checked at once, like a missing date. The legacy policy
    // checks at start whatever is stored.
    const struct {
        HalvexFeedPolicy policy;
        std::optional<double> hoursAgo;
        std::chrono::seconds expected;
    } cases[] = {
        {HalvexFeedPolicy::publicApp, 10, 14h},    {HalvexFeedPolicy::publicApp, 30, 0s},
        {HalvexFeedPolicy::publicApp, -2, 0s},     {HalvexFeedPolicy::publicApp, std::nullopt, 0s},
        {HalvexFeedPolicy::legacyDesktop, 10, 0s},
    };
    for (const auto& c : cases) {
        // The trace shows -99 for the case without a stored date.
        SCOPED_TRACE(c.hoursAgo.value_or(-99));
        Updates u(c.policy);
        u.reply({{"body", feed("2.4")}});
        if (c.hoursAgo) {
            ASSERT_TRUE(u.preferences->set(
                HalvexUpdateService::lastCheckKey,
                PropertyListDate{u.timers.now().secondsSinceReferenceDate() - *c.hoursAgo * 3600}));
        }
        u.service->start();
        // The limit of 15h leaves room beyond the longest expected wait of 14h, so a late check is
        // found and shown with its actual time.
        EXPECT_EQ(u.untilFirstRequest(15h), c.expected);
        ASSERT_TRUE(u.driver.runUntil([&] { return !u.service->checking(); }));
        // Then once a day.
        EXPECT_EQ(u.requests(), 1u);
        // The clock has not moved since the first check started. This stops 61 seconds short of a
        // full day, where nothing may be sent, and the next step of 61s completes exactly 24h.
        u.timers.advance(24h - 61s);
        u.driver.drain();
        EXPECT_EQ(u.requests(), 1u);
        u.timers.advance(61s);
        u.driver.drain();
        // Sending is asynchronous, so the test waits for the server to record the second request
        // before it waits for that check to end.
        ASSERT_TRUE(u.driver.runUntil([&] { return u.requests() == 2u; }));
        ASSERT_TRUE(u.driver.runUntil([&] { return !u.service->checking(); }));
        u.service->stop();
    }
}

TEST(HalvexUpdateService, SwitchedOffAutomaticChecksStartNone) {
    Updates u;
    u.reply({{"body", feed("2.4")}});
    u.service->setAutomaticChecksEnabled(false);
    EXPECT_EQ(u.changes, 1);
    u.service->start();
    // The value 2h + 1s is the helper's answer for no check at all.
    EXPECT_EQ(u.untilFirstRequest(2h), 2h + 1s);
    // The tick that fell due meanwhile starts it.
    u.service->setAutomaticChecksEnabled(true);
    // The first check came due while checks were off and is kept, so switching them on starts it
    // without moving the clock.
    EXPECT_EQ(u.untilFirstRequest(2h), 0s);
    ASSERT_TRUE(u.driver.runUntil([&] { return !u.service->checking(); }));
    u.service->stop();
}

TEST(HalvexUpdateService, AManualCheckJoinsTheRunningOne) {
    Updates u;
    // The held reply keeps the automatic check running until release(), which gives the manual
    // check something to join.
    u.reply({{"body", feed("9.9")}, {"hold", true}});
    // Ignoring 9.9 would silence the automatic check, so the single result at the end can come
    // just from the manual request that joined it.
    u.service->ignore("9.9", true);
    u.service->start();
    ASSERT_TRUE(u.driver.runUntil([&] { return u.server.holding(route); }));
    EXPECT_TRUE(u.service->checking());
    const auto generation = u.service->requestGeneration();
    int progress = 0;
    // This finishes while the reply is still held: a joining call does not wait for the outcome,
    // which arrives through the result callback later. Its progress callback runs once, and the
    // unchanged generation shows that no new request replaced the running one.
    u.driver.finish(u.service->check(true, [&] { ++progress; }));
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(u.service->requestGeneration(), generation);
    u.server.release(route);
    ASSERT_TRUE(u.driver.runUntil([&] { return !u.service->checking(); }));
    EXPECT_EQ(u.requests(), 1u);
    // Reported as asked for, so even the ignored version is told.
    ASSERT_EQ(u.results.size(), 1u);
    EXPECT_TRUE(u.results[0].manual);
    EXPECT_TRUE(u.results[0].update);
    u.service->stop();
}

TEST(HalvexUpdateService, StopDropsTheHeldReply) {
    Updates u;
    u.reply({{"body", feed("9.9")}, {"hold", true}});
    // Taken before the check starts, so the two change calls expected after stop() cover
    // checking() turning true and then false again.
    const int before = u.changes;
    auto checking = u.service->check(true);
    ASSERT_TRUE(u.driver.runUntil([&] { return u.server.holding(route); }));
    EXPECT_TRUE(u.service->checking());
    u.service->stop();
    EXPECT_FALSE(u.service->checking());
    EXPECT_EQ(u.changes, before + 2);
    // The reply is let go after stop() and the task is still run to its end, which gives a late
    // answer the chance to store or report something. Nothing may change: message, date, update
    // and results stay as if no check had been made.
    u.server.release(route);
    u.driver.finish(std::move(checking));
    u.driver.drain();
    EXPECT_EQ(u.service->lastMessage(), "Not checked.");
    EXPECT_FALSE(u.stored(HalvexUpdateService::lastMessageKey));
    EXPECT_FALSE(u.stored(HalvexUpdateService::lastCheckKey));
    EXPECT_FALSE(u.service->availableUpdate());
    EXPECT_TRUE(u.results.empty());
}

TEST(HalvexUpdateService, TheLegacyConventionsStampEveryCheckAsText) {
    Updates u(HalvexFeedPolicy::legacyDesktop);
    // A failing reply is used on purpose: the legacy policy stamps the date of this check as well,
    // where the public one keeps the date of the last success.
    u.reply({{"status", 500}});
    u.check(false);
    const auto stored = u.stored(HalvexUpdateService::lastCheckKey);
    ASSERT_TRUE(stored && stored->text());
    // The clock was not advanced, so this is the starting time of the manual timers, written as
    // UTC text instead of a date value. The service must read that text back as the same moment.
    EXPECT_EQ(*stored->text(), "2026-05-09T06:13:20Z");
    EXPECT_EQ(u.service->lastCheck(), u.timers.now());
}

TEST(HalvexUpdateService, ALongMessageKeepsItsFirstTwoThousandCharacters) {
    Updates u;
    // This transport replaces the server, so the test can hand over an error with a text of its
    // own choosing once the check is running.
    auto held = std::make_shared<testing::HeldTransport>();
    u.service = std::make_unique<HalvexUpdateService>(HalvexUpdateService::Parts{
        .product = {.family = "tervalane", .version = "2.4", .distributionChannel = "retail"},
        .preferences = u.preferences,
        .transport = held,
        .timers = &u.timers,
        .networkEnabled = true});
    // An accented letter written as a letter and a combining mark counts once.
    std::string text;
    // Each turn adds three bytes, one for the letter and two for the combining mark. The 2'500
    // characters take 7'500 bytes and the first 2'000 take 6'000; counting code points would keep
    // 3'000 bytes, and counting bytes 2'000. The cut must also not separate a letter from its
    // mark.
    for (int i = 0; i < 2'500; ++i)
        text += "e\u0301";
    auto checking = u.service->check(true);
    held->answer(HalvexError::service(text));
    u.driver.finish(std::move(checking));
    EXPECT_EQ(u.service->lastMessage(), text.substr(0, 2'000 * 3));
    EXPECT_EQ(u.stored(HalvexUpdateService::lastMessageKey),
              HalvexPreferenceValue(text.substr(0, 2'000 * 3)));
}

} // namespace
} // namespace halvex
