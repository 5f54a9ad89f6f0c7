/*
 * Builds the browser URL that starts a sign-in and later takes the authorization code out of the
 * callback URL. The constructor checks every input before it fills a member, then puts the state
 * and a hash of the verifier, but not the verifier itself, into the URL. authorizationCode()
 * compares a callback with the redirect and state kept here, so it must run on the same object
 * that made the URL. Each refusal of a callback goes through reject() and gives the same error,
 * whichever check failed.
 */
#include "kit/HalvexPKCERequest.h"

#include "kit/HalvexAuthenticationError.h"
#include "kit/HalvexSecureRandom.h"
#include "kit/HalvexSecurityError.h"
#include "kit/HalvexSha256.h"
#include "platform/AsciiCase.h"
#include "platform/Base64.h"
#include "platform/Unicode.h"
#include "platform/UrlParts.h"
#include "platform/UrlQuery.h"

#include <algorithm>
#include <array>

namespace halvex {

using tervalane::UrlParts;
using tervalane::UrlQueryItem;

namespace {

// The hosts of the maker's web service that a sign-in may be sent to; set
// when the kit is built.
constexpr std::array<std::string_view, 2> trustedSignInHosts = {TERVALANE_HALVEX_HOST,
                                                                TERVALANE_HALVEX_ACCOUNTS_HOST};

// 32 bytes become 43 Base64url characters without padding, the least that sizedAndUnreserved()
// accepts. A smaller count would make the constructor refuse its own fresh values.
constexpr std::size_t randomValueBytes = 32;
constexpr std::size_t largestCode = 4096;

bool unreserved(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == '_' || c == '~';
    });
}

// 43 to 128 are the limits that RFC 7636 sets for a verifier; the state is held to the same rule.
bool sizedAndUnreserved(std::string_view text) {
    return text.size() >= 43 && text.size() <= 128 && unreserved(text);
}

std::string freshValue() {
    return HalvexSecureRandom::base64URL(randomValueBytes);
}

// The dot admits schemes like "com.example.app" and refuses "https". With "com.example.app",
// "://callback/done" passes, while ":/done" fails for want of a host.
bool validRedirect(const std::optional<UrlParts>& redirect) {
    return redirect && redirect->scheme.find('.') != std::string::npos && !redirect->host.empty() &&
           !redirect->percentEncodedPath.empty() && !redirect->percentEncodedQuery &&
           !redirect->percentEncodedFragment && !redirect->percentEncodedUser &&
           !redirect->percentEncodedPassword && !redirect->port;
}

[[noreturn]] void reject() {
    throw HalvexAuthenticationError(HalvexAuthenticationError::Case::callbackRejected);
}

} // namespace

// Two separate draws: the state travels in the URL, so it must tell nothing about the verifier.
HalvexPKCERequest::HalvexPKCERequest(std::string_view authorizationEndpoint,
                                     std::string_view clientID, std::string_view redirectURL,
                                     std::string_view scope)
    : HalvexPKCERequest(authorizationEndpoint, clientID, redirectURL, scope, freshValue(),
                        freshValue()) {}

HalvexPKCERequest::HalvexPKCERequest(std::string_view authorizationEndpoint,
                                     std::string_view clientID, std::string_view redirectURL,
                                     std::string_view scope, std::string_view verifier,
                                     std::string_view state) {
    if (!trustedEndpoint(authorizationEndpoint) ||
        !tervalane::unicode::isSizedPrintableText(clientID, 256) ||
        !tervalane::unicode::isSizedPrintableText(scope, 512) ||
        !validRedirect(UrlParts::parseReference(redirectURL)) || !sizedAndUnreserved(verifier) ||
        !sizedAndUnreserved(state))
        throw HalvexSecurityError::invalidConfiguration();
    const std::vector<UrlQueryItem> items = {
        {"response_type", "code"},
        {"client_id", std::string(clientID)},
        {"redirect_uri", std::string(redirectURL)},
        {"scope", std::string(scope)},
        {"state", std::string(state)},
        {"code_challenge", challenge(verifier)},
        {"code_challenge_method", "S256"},
    };
    // trustedEndpoint() refuses an endpoint that already has a query or fragment, so this "?"
    // starts the only query.
    authorizationURL_ =
        std::string(authorizationEndpoint) + "?" + tervalane::percentEncodedQuery(items);
    redirectURL_ = redirectURL;
    codeVerifier_ = verifier;
    state_ = state;
}

std::string HalvexPKCERequest::redirectScheme() const {
    return redirectURL_.substr(0, redirectURL_.find(':'));
}

bool HalvexPKCERequest::trustedEndpoint(std::string_view url) {
    const std::optional<UrlParts> parts = UrlParts::parseReference(url);
    if (!parts || tervalane::ascii::lowercased(parts->scheme) != "https")
        return false;
    const std::string host = tervalane::ascii::lowercased(parts->host);
    // The whole host must equal an entry, so a subdomain of one fails. Port 443 may be spelled
    // out; another port fails.
    return std::find(trustedSignInHosts.begin(), trustedSignInHosts.end(), host) !=
               trustedSignInHosts.end() &&
           !parts->percentEncodedUser && !parts->percentEncodedPassword &&
           (!parts->port || *parts->port == 443) && !parts->percentEncodedQuery &&
           !parts->percentEncodedFragment;
}

std::string HalvexPKCERequest::challenge(std::string_view verifier) {
    tervalane::Bytes digest(halvexSha256Size);
    if (halvex_sha256(verifier.data(), verifier.size(), digest.data()) != 0)
        throw HalvexSecurityError::hashing();
    return tervalane::base64::encodeURL(digest);
}

std::string HalvexPKCERequest::authorizationCode(std::string_view callbackURL) const {
    const std::optional<UrlParts> callback = UrlParts::parseReference(callbackURL);
    // The redirect parsed when the request was made.
    const UrlParts redirect = *UrlParts::parseReference(redirectURL_);
    // Scheme and host are compared without case folding here. Paths are compared decoded, so
    // "/%64one" matches "/done".
    if (!callback || callback->scheme != redirect.scheme || callback->host != redirect.host ||
        tervalane::percentDecoded(callback->percentEncodedPath) !=
            tervalane::percentDecoded(redirect.percentEncodedPath))
        reject();
    if (callback->port || callback->percentEncodedUser || callback->percentEncodedPassword ||
        callback->percentEncodedFragment || !callback->percentEncodedQuery)
        reject();
    const std::optional<std::vector<UrlQueryItem>> items =
        tervalane::queryItems(*callback->percentEncodedQuery);
    if (!items || items->empty())
        reject();
    const UrlQueryItem* stateItem = nullptr;
    const UrlQueryItem* codeItem = nullptr;
    for (const UrlQueryItem& item : *items) {
        // An error item refuses the callback even when a good state and code stand beside it.
        if (item.name == "error")
            reject();
        // Each name is paired with the address of its pointer, so a second item of that name is
        // noticed: "state=a&state=a" is refused although both values agree. Items with other names
        // are skipped.
        for (auto [name, found] : {std::pair{"state", &stateItem}, std::pair{"code", &codeItem}}) {
            if (item.name != name)
                continue;
            if (*found)
                reject();
            *found = &item;
        }
    }
    // A value can be absent. An absent state value differs from state_, and an absent code value
    // is tested before it is read.
    if (!stateItem || !codeItem || stateItem->value != state_ || !codeItem->value ||
        !tervalane::unicode::isSizedPrintableText(*codeItem->value, largestCode))
        reject();
    return *codeItem->value;
}

} // namespace halvex
