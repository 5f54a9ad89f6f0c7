#pragma once

#include <string>
#include <string_view>

namespace halvex {

// One prepared OAuth 2.0 authorization-code request protected by PKCE
// (RFC 7636, method S256). Every input is checked when the request is made;
// the callback is checked strictly when it is read.
class HalvexPKCERequest {
public:
    // With a fresh verifier and state of 32 random bytes each. Throws like the
    // full form, and the random error unchanged.
    HalvexPKCERequest(std::string_view authorizationEndpoint, std::string_view clientID,
                      std::string_view redirectURL, std::string_view scope);
    // Throws HalvexSecurityError: invalidConfiguration for an input that fails
    // a check, hashing when the challenge cannot be computed.
    HalvexPKCERequest(std::string_view authorizationEndpoint, std::string_view clientID,
                      std::string_view redirectURL, std::string_view scope,
                      std::string_view verifier, std::string_view state);

    const std::string& authorizationURL() const { return authorizationURL_; }
    const std::string& redirectURL() const { return redirectURL_; }
    // The scheme of the redirect URL, as written.
    std::string redirectScheme() const;
    const std::string& codeVerifier() const { return codeVerifier_; }

    // The authorization code of the callback URL. Throws
    // HalvexAuthenticationError (callbackRejected) when any check fails.
    std::string authorizationCode(std::string_view callbackURL) const;

    // The S256 challenge of a verifier: unpadded Base64url of its SHA-256.
    static std::string challenge(std::string_view verifier);

private:
    static bool trustedEndpoint(std::string_view url);

    std::string authorizationURL_;
    std::string redirectURL_;
    std::string codeVerifier_;
    std::string state_;
};

} // namespace halvex
