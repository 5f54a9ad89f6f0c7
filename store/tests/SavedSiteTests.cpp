#include "store/SitePasswords.h"
#include "transport/TervalaneError.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

const Uuid siteID = *Uuid::parse("01234567-89ab-cdef-0123-456789abcdef");

TEST(SitePasswords, AccountIsTheDigestOfTheSignInIdentity) {
    // Expected digests computed apart from this code, over the NUL-joined parts.
    const struct {
        std::string_view protocol, host;
        std::int64_t port;
        std::string_view username;
        std::optional<std::string_view> fingerprint;
        std::string_view account;
    } cases[] = {
        // SFTP without a pin still ends in a separator.
        {"SFTP", "Example.COM", 22, "alice", "",
         "029f75af165b02ea1d1208dde3bd59eac3222ee06f187eb3ebbc14fe55ba4033"},
        {"SFTP", "example.com", 22, "alice", "SHA256fingerprintAAAA=",
         "03640327bdc261ca5aa9814d816fad57fa4cdb2ddd79addb2219df2abee11886"},
        // The host is lower-cased, the user name kept as it is.
        {"FTP with TLS", "[FE80::1]", 21, "Bob", std::nullopt,
         "65fa42a097268700142611b576373c4fd3b557a2ba0113b420e48617f6ea7bc7"},
        {"Implicit FTPS", "GRÜßE.example", 990, "jürgen", std::nullopt,
         "371a2017a48d6d8541dc0f4c6affbced6b753a8eb4cc12df0bb475914f57521c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            sitePasswords::account(siteID, c.protocol, c.host, c.port, c.username, c.fingerprint),
            c.account)
            << c.protocol << " " << c.host;
    // The id is part of the account: the same server and user on two sites.
    EXPECT_NE(sitePasswords::account(Uuid::random(), "SFTP", "example.com", 22, "alice", ""),
              cases[0].account);
}

TEST(SitePasswords, PasswordRules) {
    const struct {
        std::string password;
        bool valid;
    } cases[] = {
        {"secret", true},
        {"Grüße, 東京!", true},
        {std::string(4096, 'p'), true},
        {std::string(4094, 'p') + "é", true},
        {std::string(4097, 'p'), false},
        {std::string(4095, 'p') + "é", false},
        {"", false},
        {"tab\tbed", false},
        {"del\x7F", false},
        {"line\nfeed", false},
        {std::string("nul\0byte", 8), false},
    };
    for (const auto& c : cases) {
        const std::string shown = c.password.substr(0, 16);
        if (c.valid) {
            EXPECT_NO_THROW(sitePasswords::checkPassword(c.password)) << shown;
            continue;
        }
        try {
            sitePasswords::checkPassword(c.password);
            ADD_FAILURE() << "accepted " << shown;
        } catch (const TervalaneError& error) {
            EXPECT_EQ(error.kind(), TervalaneError::Case::invalidCredential) << shown;
        }
    }
}

} // namespace
} // namespace tervalane
