/*
 * Follows a support report from validation through the posted form to the reading of the reply,
 * against a local web server. A test first scripts the server's reply, then submits through the
 * fixture, and compares the returned link, the error or the request that the server recorded. The
 * validation tests need no server, since they call the checks directly.
 */
#include "kit/HalvexSupportService.h"
#include "kit/tests/WebServiceServer.h"
#include "platform/SystemVersion.h"
#include "testing/MainThreadDriver.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvex {
namespace {

constexpr const char* route = "bugreporter.php";

// Created on first use and shared by the tests of this program. Its list of requests keeps
// growing, so tests compare it with a count taken beforehand instead of expecting an empty list.
halvex::testing::WebServiceServer& server() {
    static halvex::testing::WebServiceServer instance;
    return instance;
}

// A report that passes validation. Tests change one field of it, so that a refusal can only come
// from that field.
HalvexSupportReport complete() {
    return {.name = "Ada",
            .email = "ada@example.org",
            .subject = "Upload stops",
            .message = "It stops at 99 %.",
            .systemProfile = ""};
}

// Drives the service with a real HTTP client. The client gets a function for its configuration, so
// the server's settings are asked for when they are needed and not fixed in advance.
struct Support : ::testing::Test {
    HalvexSupportService service{
        HalvexProduct{.displayName = "Tervalane", .sku = "Tervalane", .version = "1.0.1"},
        std::make_shared<HalvexHTTPClient>([] { return server().configuration(); })};
    tervalane::testing::MainThreadDriver driver;

    // Waits for the submission to end and returns the link from the reply, or nothing if there is
    // none. Errors of the submission come out as exceptions.
    std::optional<std::string> submit(HalvexSupportReport report = complete()) {
        return driver.finish(service.submit(std::move(report)));
    }
    // The error a submission ends with.
    HalvexError failure(HalvexSupportReport report = complete()) {
        try {
            submit(std::move(report));
        } catch (const HalvexError& error) {
            return error;
        }
        // Reached only if nothing was thrown. The test is marked as failed, and the error returned
        // merely satisfies the return type.
        ADD_FAILURE() << "the submission succeeded";
        return HalvexError::invalid("");
    }
};

TEST(HalvexSupportReport, ReportsAreCheckedBeforeAnythingIsSent) {
    const std::string name160(160, 'n');
    // At 480 bytes and 320 scalars this name still counts as 160 characters, which shows the unit
    // of the limit on names.
    std::string accented160; // 160 characters of two scalars each
    for (int i = 0; i < 160; ++i)
        accented160 += "e\u0301";
    struct Case {
        const char* what;
        std::function<void(HalvexSupportReport&)> change;
        bool valid;
    };
    // Names and subjects are limited in characters, but message and system profile in bytes:
    // 99,998 letters and one "é" of two bytes make exactly 100,000. Blanks alone are no name and
    // line breaks alone no message, yet a subject of a single blank is accepted.
    const Case cases[] = {
        {"complete", [](HalvexSupportReport&) {}, true},
        {"a name of blanks", [](HalvexSupportReport& r) { r.name = " \t\n"; }, false},
        {"a name of 160 characters", [&](HalvexSupportReport& r) { r.name = name160; }, true},
        {"160 characters of two scalars", [&](HalvexSupportReport& r) { r.name = accented160; },
         true},
        {"a name of 161 characters", [&](HalvexSupportReport& r) { r.name = name160 + "x"; },
         false},
        {"a subject of one blank", [](HalvexSupportReport& r) { r.subject = " "; }, true},
        {"an empty subject", [](HalvexSupportReport& r) { r.subject = ""; }, false},
        {"a subject of 301 characters",
         [](HalvexSupportReport& r) { r.subject = std::string(301, 's'); }, false},
        {"a message of line breaks", [](HalvexSupportReport& r) { r.message = "\n\r\n\n"; }, false},
        {"a message of 100,000 bytes",
         [](HalvexSupportReport& r) { r.message = std::string(99'998, 'm') + "é"; }, true},
        {"a message of 100,001 bytes",
         [](HalvexSupportReport& r) { r.message = std::string(100'001, 'm'); }, false},
        {"a system profile of 100,001 bytes",
         [](HalvexSupportReport& r) { r.systemProfile = std::string(100'001, 'p'); }, false},
        {"a bad reply address", [](HalvexSupportReport& r) { r.email = "ada"; }, false},
    };
    for (const Case& test : cases) {
        HalvexSupportReport report = complete();
        test.change(report);
        if (test.valid) {
            EXPECT_NO_THROW(HalvexSupportService::validate(report)) << test.what;
            continue;
        }
        try {
            HalvexSupportService::validate(report);
            ADD_FAILURE() << test.what << " was accepted";
        } catch (const HalvexError& error) {
            // Whatever field is wrong, the user sees the same sentence, so the label of the row is
            // needed to tell failures apart.
            EXPECT_EQ(error,
                      HalvexError::invalid(
                          "Enter your name, email, subject, and a description of the issue."))
                << test.what;
        }
    }
}

TEST(HalvexSupportReport, ReplyAddresses) {
    // An address needs exactly one @ with something on both sides and no white space, including
    // the no-break space and the Unicode line separator. The total length may be 254 bytes: 252
    // letters and "@b" pass, one letter more doesn't.
    const std::pair<std::string, bool> cases[] = {
        {"a@b", true},
        {"ada.lovelace+bugs@example.org", true},
        {"a@@b", false},
        {"@b", false},
        {"a@", false},
        {"a@b@c", false},
        {"a b@c", false},
        {"a@b\n", false},
        {"a@b\u2028", false},
        {"a\u00a0@b", false},
        {std::string(252, 'a') + "@b", true},
        {std::string(253, 'a') + "@b", false},
        {"", false},
    };
    for (const auto& [address, valid] : cases)
        EXPECT_EQ(validContactEmail(address), valid) << address;
}

TEST_F(Support, TheElevenPairsArePostedSortedAndEncoded) {
    server().script(route, 200, "success");
    // Taken before the submission, so the test can tell that exactly one request was added.
    const std::size_t before = server().requests(route).size();
    HalvexSupportReport report = complete();
    // The blanks around the name, the line break and the ampersand test the encoding. The body
    // must carry them as %20, %0A and %26, with the name sent untrimmed.
    report.name = " Ada ";
    report.message = "Line 1\nLine 2 & more";
    report.systemProfile = "Tervalane 1.0.1 (7)";
    EXPECT_EQ(submit(report), std::nullopt);

    const std::vector<nlohmann::json> requests = server().requests(route);
    ASSERT_EQ(requests.size(), before + 1);
    const nlohmann::json& request = requests.back();
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["query"], "");
    EXPECT_EQ(request["headers"]["content-type"],
              "application/x-www-form-urlencoded; charset=utf-8");
    // The system version depends on the machine that runs the test, so this last pair is encoded
    // with the client's own function instead of being written out.
    const std::string system =
        HalvexHTTPClient::formString({{"sysversion", tervalane::platform::systemVersionText()}});
    // The keys are in alphabetical order. The crash log is sent with an empty value, because the
    // key is expected even without any content.
    EXPECT_EQ(request["body"], "appname=Tervalane&appversion=1.0.1&contact_us_style=y&crashlog="
                               "&email=ada%40example.org&message=Line%201%0ALine%202%20%26%20more"
                               "&name=%20Ada%20&reporttype=bugreport&subject=Upload%20stops"
                               "&systemprofile=Tervalane%201.0.1%20%287%29&" +
                                   system);
}

// The unchanged request count shows that validation comes before the network.
TEST_F(Support, AnIncompleteReportSendsNothing) {
    const std::size_t before = server().requests(route).size();
    HalvexSupportReport report = complete();
    report.subject.clear();
    EXPECT_EQ(failure(report).kind(), HalvexError::Case::invalid);
    EXPECT_EQ(server().requests(route).size(), before);
}

TEST_F(Support, TheReplyGivesALinkOnlyOnTheServiceHost) {
    const std::string host = HalvexHTTPClient::serviceHost();
    // A link is returned only if it uses https, names exactly the service host and has no user or
    // password. Another host, or one that merely begins with the service host, gives no link, but
    // the submission still counts as successful. White space around the word and the link is
    // ignored.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"success", std::nullopt},
        {"success https://" + host + "/support/r/42?k=1#top",
         "https://" + host + "/support/r/42?k=1#top"},
        {"\n\n  success\n https://" + host + "/r/7 \n", "https://" + host + "/r/7"},
        {"success http://" + host + "/r/42", std::nullopt},
        {"success https://evil.example/r/42", std::nullopt},
        {"success https://" + host + ".evil.example/r/42", std::nullopt},
        {"success https://ada@" + host + "/r/42", std::nullopt},
        {"success https://ada:pw@" + host + "/r/42", std::nullopt},
        {"success not a link", std::nullopt},
    };
    for (const auto& [body, link] : cases) {
        server().script(route, 200, body);
        EXPECT_EQ(submit(), link) << body;
    }
}

TEST_F(Support, ARefusedReplyIsTheServiceError) {
    const HalvexError refused =
        HalvexError::service("The support report could not be submitted. Please try again.");
    // Success takes both status 200 and the word in lower case. The right word with status 500 or
    // 302 is refused, and so are "Success" and an empty body with status 200.
    const std::pair<int, std::string> cases[] = {
        {200, "Success"}, {500, "success"}, {200, "failure"}, {200, ""}, {302, "success"}};
    for (const auto& [status, body] : cases) {
        server().script(route, status, body);
        EXPECT_EQ(failure(), refused) << status << " " << body;
    }
}

TEST_F(Support, AReplyOverTheLimitIsTheClientsError) {
    // One byte more than 65,536. The error is the one for too much data and not the general
    // refusal above, so it is passed on as it is.
    server().queueReplies(route, nlohmann::json::array({{{"size", 65'537}}}));
    EXPECT_EQ(failure(), HalvexError::service("Halvex returned more data than expected."));
}

} // namespace
} // namespace halvex
