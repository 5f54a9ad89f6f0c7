/*
 * These tests build sign-in requests from a fixed endpoint, redirect, verifier and state, then
 * check the URL that comes out and the callbacks that may come back. Bad construction input has to
 * end in a HalvexSecurityError, a bad callback in a HalvexAuthenticationError. The state given at
 * construction links the two halves: it goes out in the authorization URL and must return
 * unchanged before a code is released. The tables below hold one input per row together with
 * whether it is accepted.
 */
#include "kit/HalvexAuthenticationError.h"
#include "kit/HalvexPKCERequest.h"
#include "kit/HalvexSecurityError.h"
#include "platform/UrlParts.h"
#include "platform/UrlQuery.h"

#include <gtest/gtest.h>

using namespace halvex;

namespace {

constexpr const char* endpoint = "https://" TERVALANE_HALVEX_HOST "/oauth/authorize";
constexpr const char* redirect = "com.halvexsw.tervalane://sign-in/done";
// 43 characters is the shortest verifier the constructor takes: InputsAreChecked refuses 42 and
// 129 and accepts 128.
const std::string verifier(43, 'v');
// Holds each of the four unreserved marks, "-", "_", "." and "~", so it needs no escaping in a URL
// or callback. The capital first letter lets the callback test build a state that differs only in
// case.
const std::string state = "State-of-the-sign-in_with.enough~characters0";

HalvexPKCERequest request() {
    return HalvexPKCERequest(endpoint, "tervalane", redirect, "openid profile", verifier, state);
}

} // namespace

TEST(HalvexPKCERequest, ChallengeIsTheOneOfTheStandardsExample) {
    EXPECT_EQ(HalvexPKCERequest::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(HalvexPKCERequest, AuthorizationURLCarriesTheSevenItemsInOrder) {
    const HalvexPKCERequest made = request();
    const auto parts = tervalane::UrlParts::parseReference(made.authorizationURL());
    // Both optionals are dereferenced further down, so the test has to stop here if either is
    // empty.
    ASSERT_TRUE(parts && parts->percentEncodedQuery);
    EXPECT_EQ(made.authorizationURL().substr(0, made.authorizationURL().find('?')), endpoint);
    const std::vector<tervalane::UrlQueryItem> expected = {
        {"response_type", "code"},
        {"client_id", "tervalane"},
        {"redirect_uri", redirect},
        {"scope", "openid profile"},
        {"state", state},
        {"code_challenge", HalvexPKCERequest::challenge(verifier)},
        {"code_challenge_method", "S256"},
    };
    // Comparing whole vectors fixes the order and the number of items too, so an added or repeated
    // item fails. The items compare decoded: "openid%20profile" in the URL equals "openid profile"
    // here.
    EXPECT_EQ(tervalane::queryItems(*parts->percentEncodedQuery), expected);
    // Nothing but unreserved characters stays unescaped, so "+" is no blank.
    EXPECT_NE(
        made.authorizationURL().find("redirect_uri=com.halvexsw.tervalane%3A%2F%2Fsign-in%2Fdone"
                                     "&scope=openid%20profile&"),
        std::string::npos);
}

TEST(HalvexPKCERequest, FreshValuesAreUnreservedAndNew) {
    // Without a verifier and state in the arguments the constructor makes its own, which is why
    // two requests with equal arguments must differ.
    const HalvexPKCERequest first(endpoint, "tervalane", redirect, "openid");
    const HalvexPKCERequest second(endpoint, "tervalane", redirect, "openid");
    EXPECT_EQ(first.codeVerifier().size(), 43u);
    EXPECT_EQ(first.codeVerifier().find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);
    EXPECT_NE(first.codeVerifier(), second.codeVerifier());
    // The challenge is derived from the verifier, so different verifiers already lead to different
    // URLs.
    EXPECT_NE(first.authorizationURL(), second.authorizationURL());
}

TEST(HalvexPKCERequest, InputsAreChecked) {
    struct Case {
        std::string endpoint, clientID, redirect, scope, verifier, state;
        bool accepted;
    };
    const std::string host = TERVALANE_HALVEX_HOST;
    std::string upper = host;
    // std::toupper is undefined for negative values other than EOF, hence the step through
    // unsigned char.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first row shows that scheme and host ignore case and that an explicit port 443 is
    // accepted. Each refused row spoils a single argument, so its refusal can have only one cause.
    // Rows such as 42 letters plus "+" have the valid length of 43, which leaves the character as
    // the reason. The longest accepted client ID is 256 characters and the longest scope 512. The
    // last row ends in a zero-width space that is invisible when printed.
    const Case cases[] = {
        {"HTTPS://" + upper + ":443/authorize", "id", redirect, "s", verifier, state, true},
        {"https://" TERVALANE_HALVEX_ACCOUNTS_HOST "/a", "id", redirect, "s", verifier, state,
         true},
        {"http://" + host + "/a", "id", redirect, "s", verifier, state, false},
        {"https://" + host + ":8443/a", "id", redirect, "s", verifier, state, false},
        {"https://" + host + "/a?x=1", "id", redirect, "s", verifier, state, false},
        {"https://" + host + "/a#top", "id", redirect, "s", verifier, state, false},
        {"https://user@" + host + "/a", "id", redirect, "s", verifier, state, false},
        {"https://example.com/a", "id", redirect, "s", verifier, state, false},
        {endpoint, "id", "tervalane://sign-in/done", "s", verifier, state, false},
        {endpoint, "id", "com.halvexsw.tervalane://sign-in", "s", verifier, state, false},
        {endpoint, "id", "com.halvexsw.tervalane://sign-in/done?x", "s", verifier, state, false},
        {endpoint, "id", "com.halvexsw.tervalane://sign-in:8/done", "s", verifier, state, false},
        {endpoint, "id", redirect, "s", std::string(128, 'a'), state, true},
        {endpoint, "id", redirect, "s", std::string(42, 'a'), state, false},
        {endpoint, "id", redirect, "s", std::string(129, 'a'), state, false},
        {endpoint, "id", redirect, "s", std::string(42, 'a') + "+", state, false},
        {endpoint, "id", redirect, "s", std::string(42, 'a') + "=", state, false},
        {endpoint, "id", redirect, "s", verifier, std::string(42, 's') + "/", false},
        {endpoint, std::string(256, 'i'), redirect, std::string(512, 's'), verifier, state, true},
        {endpoint, std::string(257, 'i'), redirect, "s", verifier, state, false},
        {endpoint, "id", redirect, std::string(513, 's'), verifier, state, false},
        {endpoint, "", redirect, "s", verifier, state, false},
        {endpoint, "id\u200B", redirect, "s", verifier, state, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + c.redirect + " " + c.verifier + " " + c.state);
        auto make = [&] {
            return HalvexPKCERequest(c.endpoint, c.clientID, c.redirect, c.scope, c.verifier,
                                     c.state);
        };
        if (c.accepted) {
            EXPECT_NO_THROW(make());
        } else {
            try {
                // A normal return falls through to the failure below. An exception of another type
                // is not caught here and fails the test as well.
                make();
                ADD_FAILURE() << "accepted";
            } catch (const HalvexSecurityError& error) {
                EXPECT_EQ(error, HalvexSecurityError::invalidConfiguration());
            }
        }
    }
}

TEST(HalvexPKCERequest, CallbackIsReadStrictly) {
    const HalvexPKCERequest made = request();
    const std::string base = std::string(redirect) + "?";
    const std::string good = "state=" + state;
    // An empty code means that the callback must be rejected.
    struct Case {
        std::string callback;
        std::optional<std::string> code;
    };
    // Differs from the real state in the case of one letter, so a comparison that ignores case
    // would wrongly accept it.
    std::string lowerState = state;
    lowerState[0] = 's';
    // Items may come in either order and unknown ones are ignored, but a second state or code is
    // refused, even a second state with the right value. An error item rejects the callback
    // although a code is present. The code is percent-decoded before it is judged: "a%20b" becomes
    // "a b", while "%09" becomes a tab and is refused. 4096 characters is the longest accepted
    // code. Unlike the endpoint's scheme and host, those of the callback must match in case.
    const Case cases[] = {
        {base + good + "&code=abc&extra=1", "abc"},
        {base + "code=a%20b&" + good, "a b"},
        {base + good + "&code=" + std::string(4096, 'c'), std::string(4096, 'c')},
        {base + good + "&code=" + std::string(4097, 'c'), std::nullopt},
        {base + good + "&code=a%09b", std::nullopt},
        {base + "state=" + lowerState + "&code=abc", std::nullopt},
        {base + good + "&" + good + "&code=abc", std::nullopt},
        {base + good, std::nullopt},
        {base + good + "&code=abc&code=abd", std::nullopt},
        {base + good + "&code=", std::nullopt},
        {base + good + "&code", std::nullopt},
        {base + "state&code=abc", std::nullopt},
        {base + good + "&code=abc&error=access_denied", std::nullopt},
        {base + good + "&code=abc#frag", std::nullopt},
        {"com.halvexsw.tervalane://sign-in:80/done?" + good + "&code=abc", std::nullopt},
        {"com.halvexsw.tervalane://me@sign-in/done?" + good + "&code=abc", std::nullopt},
        {"com.halvexsw.tervalane://sign-in/other?" + good + "&code=abc", std::nullopt},
        {"com.halvexsw.tervalane://Sign-In/done?" + good + "&code=abc", std::nullopt},
        {"Com.halvexsw.tervalane://sign-in/done?" + good + "&code=abc", std::nullopt},
        {redirect, std::nullopt},
        {base, std::nullopt},
        {base + good + "&code=%zz", std::nullopt},
    };
    for (const Case& c : cases) {
        // Cut to 120 characters so that the rows with codes of 4096 and 4097 characters do not
        // flood the output.
        SCOPED_TRACE(c.callback.substr(0, 120));
        if (c.code) {
            EXPECT_EQ(made.authorizationCode(c.callback), *c.code);
        } else {
            try {
                made.authorizationCode(c.callback);
                ADD_FAILURE() << "accepted";
            } catch (const HalvexAuthenticationError& error) {
                // Each rejection has the same kind and text, whichever check failed.
                EXPECT_EQ(error.kind(), HalvexAuthenticationError::Case::callbackRejected);
                EXPECT_EQ(error.description(),
                          "The sign-in response could not be verified. Start sign-in again.");
            }
        }
    }
}
