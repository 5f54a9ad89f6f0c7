/*
 * Runs HalvexHTTPClient against a WebServiceServer and checks addresses, form encoding, size
 * limits, redirects, certificates and cancellation. A client gets its connection settings from a
 * callback that asks the server, so the server has to live as long as the client. Each request
 * reports through an Outcome, which stores what the completion delivers and lets the test thread
 * wait for it. The helpers then turn that result into a response or an error text. Where it
 * matters what reached the server, the test reads the server's own log through one more request.
 */
#include "kit/HalvexHTTPClient.h"
#include "kit/tests/WebServiceServer.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

using namespace halvex;
using namespace std::chrono_literals;
using halvex::testing::WebServiceServer;

namespace {

const std::string host = HalvexHTTPClient::serviceHost();
// These texts are compared in full, so a change of wording in the client has to be made here too.
const std::string invalidAddress = "The service address or response limit is invalid.";
const std::string tooMuchData = "Halvex returned more data than expected.";
const std::string unreachable =
    "The Halvex service could not be reached. Check your connection and try again.";

// Collects every call of one completion, so a second one shows up.
class Outcome {
public:
    // The returned function keeps a pointer to this object. An Outcome must therefore be declared
    // before its task, so that it is destroyed after it.
    HalvexHTTPCompletion completion() {
        return [this](HalvexHTTPResult result) {
            std::lock_guard guard(lock_);
            results_.push_back(std::move(result));
            changed_.notify_all();
        };
    }

    HalvexHTTPResult wait() {
        std::unique_lock guard(lock_);
        // The condition is tested before sleeping, so a result that came in before this call is
        // not missed. After 20 seconds a hanging request becomes a failed test.
        if (!changed_.wait_for(guard, 20s, [&] { return !results_.empty(); }))
            throw std::runtime_error("the request never finished");
        // Hands out a copy and leaves the stored results alone, so calls() still gives the full
        // count afterwards.
        return results_.front();
    }

    size_t calls() {
        std::lock_guard guard(lock_);
        return results_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<HalvexHTTPResult> results_;
};

// The client's callback holds a reference to the server, so the server must be declared first and
// outlive the client.
HalvexHTTPClient clientFor(const WebServiceServer& server) {
    return HalvexHTTPClient([&server] { return server.configuration(); });
}

// For tests that need a response: an error or a cancellation becomes an exception, which fails the
// running test with its reason.
HalvexHTTPResponse responseOf(const HalvexHTTPResult& result) {
    if (auto* error = std::get_if<HalvexError>(&result))
        throw std::runtime_error("failed: " + error->description());
    if (std::holds_alternative<HalvexCancelled>(result))
        throw std::runtime_error("cancelled");
    return std::get<HalvexHTTPResponse>(result);
}

// Gives "no error" for a response and for a cancellation alike, so comparing with an expected text
// fails in both cases. It also checks the kind of each error it does find.
std::string errorOf(const HalvexHTTPResult& result) {
    auto* error = std::get_if<HalvexError>(&result);
    if (!error)
        return "no error";
    EXPECT_EQ(error->kind(), HalvexError::Case::service);
    return error->description();
}

HalvexHTTPResult fetch(HalvexHTTPClient& client, const std::string& url, std::int64_t limit,
                       const std::string& method = "GET",
                       const std::optional<HalvexForm>& form = std::nullopt) {
    // The result is copied out before the locals go: first the task is destroyed, then the outcome
    // its completion points to.
    Outcome outcome;
    HalvexHTTPTask task = client.request(url, method, form, limit, outcome.completion());
    return outcome.wait();
}

// Asking for the log is a request too, so the log ends with its own "GET /log" line.
std::string requestLog(HalvexHTTPClient& client) {
    return responseOf(fetch(client, "https://" + host + "/log", 1 << 20)).body;
}

} // namespace

TEST(HalvexHTTPClient, FormEncoding) {
    struct Case {
        HalvexForm form;
        std::string encoded;
    };
    // Fields come out sorted by key, not in the order given, and a space becomes %20 while a real
    // plus becomes %2B. Other characters are escaped byte by byte from UTF-8, so "ë" gives %C3%AB.
    // A value that is not UTF-8 leaves its key with an empty value.
    const std::vector<Case> cases = {
        {{}, ""},
        {{{"b", "2"}, {"a", "1"}}, "a=1&b=2"},
        {{{"text", "a b&c=d+e"}}, "text=a%20b%26c%3Dd%2Be"},
        {{{"keep", "~-._AZaz09"}}, "keep=~-._AZaz09"},
        {{{"name", "Zoë/ü"}}, "name=Zo%C3%AB%2F%C3%BC"},
        {{{"a key", "v"}, {"bad", "\xff\xfe"}}, "a%20key=v&bad="},
        // U+00E9 composed sorts after "f" once "e" + U+0301 is normalised to it.
        {{{"e\xcc\x81", "1"}, {"f", "2"}}, "f=2&e%CC%81=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HalvexHTTPClient::formString(c.form), c.encoded);
}

TEST(HalvexHTTPClient, ServiceAddressesAndRequests) {
    EXPECT_EQ(HalvexHTTPClient::serviceURL("/postback/versioncheck.php", {}),
              "https://" + host + "/postback/versioncheck.php");
    EXPECT_EQ(HalvexHTTPClient::serviceURL("/postback/news.php", {{"v", "1 2"}, {"a", "x"}}),
              "https://" + host + "/postback/news.php?a=x&v=1%202");
    // None of these starts with a slash. Put straight after the host name, "evil.example/" would
    // lengthen that name and "@evil.example/" would turn it into a user name for another host.
    for (const char* path : {"", "evil.example/", "@evil.example/"})
        EXPECT_THROW(HalvexHTTPClient::serviceURL(path, {}), HalvexError) << path;

    const auto plain = HalvexHTTPClient::makeRequest("https://" + host + "/", "GET", std::nullopt);
    EXPECT_FALSE(plain.contentType);
    EXPECT_EQ(plain.body, "");
    // A form gives even a GET request a body and a content type; the address is not extended with
    // it.
    const auto withForm =
        HalvexHTTPClient::makeRequest("https://" + host + "/", "GET", HalvexForm{{"k", "v w"}});
    EXPECT_EQ(withForm.contentType, "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(withForm.body, "k=v%20w");
}

// The server takes every connection, whatever host or port it was meant for,
// so its log shows whether a refused address reached it.
TEST(HalvexHTTPClient, RefusedAddressesNeverConnect) {
    WebServiceServer server;
    auto client = clientFor(server);
    // Each address is paired with a response limit. The two rows with limits 0 and -1 have a good
    // address, so there the limit alone causes the refusal.
    const std::vector<std::pair<std::string, std::int64_t>> refused = {
        {"http://" + host + "/refused-scheme", 100},
        {"https://other.example/refused-host", 100},
        {"https://" + host + ".other.example/refused-suffix", 100},
        {"https://user@" + host + "/refused-user", 100},
        {"https://user:secret@" + host + "/refused-password", 100},
        {"https://" + host + ":8443/refused-port", 100},
        {"https://" + host + "/refused-limit", 0},
        {"https://" + host + "/refused-negative", -1},
        {"not an address", 100},
    };
    for (const auto& [url, limit] : refused) {
        Outcome outcome;
        try {
            // The refusal is thrown by request() itself and not passed to the completion, which is
            // why the outcome must still count zero calls.
            HalvexHTTPTask task =
                client.request(url, "GET", std::nullopt, limit, outcome.completion());
            ADD_FAILURE() << url << " was accepted";
        } catch (const HalvexError& error) {
            EXPECT_EQ(error, HalvexError::service(invalidAddress)) << url;
        }
        EXPECT_EQ(outcome.calls(), 0u);
    }
    // The method is checked as well: sent as it is, the line break would start a header line of
    // its own.
    EXPECT_THROW(client.request("https://" + host + "/", "GET\r\nX: y", std::nullopt, 100, {}),
                 HalvexError);

    // Port 443 written out is the default for https and is accepted, unlike 8443 above.
    auto explicitPort = fetch(client, "https://" + host + ":443/body?size=3", 100);
    EXPECT_EQ(responseOf(explicitPort), (HalvexHTTPResponse{200, "xxx"}));
    EXPECT_EQ(requestLog(client).find("refused"), std::string::npos);
}

TEST(HalvexHTTPClient, BodyLimitWithAndWithoutLength) {
    WebServiceServer server;
    auto client = clientFor(server);
    const std::int64_t limit = 65536;
    // A chunked answer does not announce its length, so the limit can only be enforced by counting
    // while the body arrives.
    for (const std::string chunked : {"0", "1"}) {
        const std::string base = "https://" + host + "/body?chunked=" + chunked + "&size=";
        // The limit is inclusive: 65536 bytes come back whole, and 65537 bytes give an error
        // instead of a shortened body.
        auto exact = responseOf(fetch(client, base + std::to_string(limit), limit));
        EXPECT_EQ(exact.status, 200);
        EXPECT_EQ(exact.body, std::string(limit, 'x'));
        EXPECT_EQ(errorOf(fetch(client, base + std::to_string(limit + 1), limit)), tooMuchData)
            << "chunked=" << chunked;
    }
}

TEST(HalvexHTTPClient, StatusesComeBackUnfollowed) {
    WebServiceServer server;
    auto client = clientFor(server);
    EXPECT_EQ(responseOf(fetch(client, "https://" + host + "/redirect", 100)),
              (HalvexHTTPResponse{302, "moved"}));
    EXPECT_EQ(responseOf(fetch(client, "https://" + host + "/missing", 100)),
              (HalvexHTTPResponse{404, "not here"}));
    // The log has nothing between the two requests, which shows that the 302 was handed back
    // without a visit to its target.
    EXPECT_EQ(requestLog(client), "GET /redirect\nGET /missing\nGET /log");
}

TEST(HalvexHTTPClient, SendsQueriesAndBodiesWithTheirTypes) {
    WebServiceServer server;
    auto client = clientFor(server);
    struct Case {
        std::string method;
        std::optional<HalvexForm> form;
        std::string query, contentType, body;
    };
    const std::vector<Case> cases = {
        {"GET", std::nullopt, "a=1&b=x%20y", "", ""},
        {"GET", HalvexForm{{"k", "v"}}, "a=1&b=x%20y",
         "application/x-www-form-urlencoded; charset=utf-8", "k=v"},
        {"POST", HalvexForm{{"z", "1"}, {"m", "é&"}}, "a=1&b=x%20y",
         "application/x-www-form-urlencoded; charset=utf-8", "m=%C3%A9%26&z=1"},
        {"POST", std::nullopt, "a=1&b=x%20y", "", ""},
    };
    // The parameters are given as b, a and arrive as "a=1&b=x%20y", the query expected in every
    // row whatever the method or body.
    const std::string url = HalvexHTTPClient::serviceURL("/echo", {{"b", "x y"}, {"a", "1"}});
    for (const auto& c : cases) {
        auto echo =
            nlohmann::json::parse(responseOf(fetch(client, url, 8192, c.method, c.form)).body);
        EXPECT_EQ(echo["method"], c.method);
        EXPECT_EQ(echo["query"], c.query);
        // A missing header reads as an empty string here, which is what the rows without a form
        // expect.
        EXPECT_EQ(echo["headers"].value("content-type", ""), c.contentType);
        EXPECT_EQ(echo["body"], c.body);
        EXPECT_FALSE(echo["headers"].contains("cookie"));
        EXPECT_FALSE(echo["headers"].contains("expect"));
        EXPECT_FALSE(echo["headers"].contains("authorization"));
    }

    // JSON goes out exactly as passed in, with its own content type and without form encoding.
    Outcome outcome;
    HalvexHTTPTask task = client.postJSON(R"({"event":"launch"})", "https://" + host + "/echo",
                                          8192, outcome.completion());
    auto echo = nlohmann::json::parse(responseOf(outcome.wait()).body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["headers"]["content-type"], "application/json; charset=utf-8");
    EXPECT_EQ(echo["body"], R"({"event":"launch"})");
}

TEST(HalvexHTTPClient, UntrustedCertificatesFail) {
    WebServiceServer otherName("elsewhere.example");
    WebServiceServer otherCA;
    WebServiceServer unrelated;
    // Each row breaks one thing only. The first server's own CA is trusted but its certificate is
    // for another name; the second has the usual name but the CA of an unrelated server is
    // trusted.
    const std::vector<std::pair<const WebServiceServer*, std::string>> cases = {
        {&otherName, otherName.caFile()},
        {&otherCA, unrelated.caFile()},
    };
    for (const auto& [server, trusted] : cases) {
        // The captures are written as copies with initialisers because C++17 does not let a lambda
        // capture structured bindings directly.
        HalvexHTTPClient client(
            [server = server, trusted = trusted] { return server->configuration(trusted); });
        EXPECT_EQ(errorOf(fetch(client, "https://" + host + "/body?size=1", 100)), unreachable);
    }
}

TEST(HalvexHTTPClient, CancelDuringTheBodyFinishesOnce) {
    WebServiceServer server;
    auto client = clientFor(server);
    // Declared outside the block so that it outlives the task and can be counted after the task is
    // destroyed.
    Outcome outcome;
    {
        HalvexHTTPTask task = client.request("https://" + host + "/stall", "GET", std::nullopt,
                                             4096, outcome.completion());
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The server's marker file shows that the request has got as far as the stall. Cancelling
        // earlier would test a different moment.
        while (!std::filesystem::exists(server.file("stalled")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(std::filesystem::exists(server.file("stalled")));
        // Cancels from a second thread, joined at once so that its reference to the task stays
        // valid.
        std::thread([&task] { task.cancel(); }).join();
        EXPECT_TRUE(std::holds_alternative<HalvexCancelled>(outcome.wait()));
        // Cancelling again after the result has arrived must not produce a second call.
        task.cancel();
    }
    // The task is gone and its worker stopped: nothing can call again.
    EXPECT_EQ(outcome.calls(), 1u);
}

// Cancels racing the end of real requests: each still finishes exactly once,
// with either its response or the cancellation, never both.
TEST(HalvexHTTPClient, CancelRacingCompletionFinishesOnce) {
    WebServiceServer server;
    auto client = clientFor(server);
    for (int round = 0; round < 24; ++round) {
        Outcome outcome;
        {
            HalvexHTTPTask task = client.request("https://" + host + "/body?chunked=1&size=20000",
                                                 "GET", std::nullopt, 20000, outcome.completion());
            std::thread canceller([&task, round] {
                // The delay grows by half a millisecond per round, from 0 to 11.5 ms in round 23,
                // to move the cancel across the life of the request.
                std::this_thread::sleep_for(std::chrono::microseconds(round * 500));
                task.cancel();
            });
            canceller.join();
            auto result = outcome.wait();
            // Either ending is accepted, but a response must be whole: 20000 bytes, which is also
            // exactly the limit.
            if (auto* response = std::get_if<HalvexHTTPResponse>(&result))
                EXPECT_EQ(response->body.size(), 20000u);
            else
                EXPECT_TRUE(std::holds_alternative<HalvexCancelled>(result)) << errorOf(result);
        }
        EXPECT_EQ(outcome.calls(), 1u);
    }
}
