/*
 * Checks a single site value apart from a store: the account its password is filed under, whether
 * it may hold a password, its SSH host, its JSON form and the rules for password text. Where a
 * table drives a test on sites, each row is laid over a fresh sftpSite(), so rows cannot influence
 * one another. Digests and JSON are spelled out as literals; a change to either coding therefore
 * fails here instead of quietly cutting a site off from its saved password.
 */
#include "SiteTesting.h"
#include "store/SavedSite.h"
#include "store/SitePasswords.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using testing::ftpSite;
using testing::sftpSite;

// The expected digests below include this id, so changing it means computing them again.
const Uuid siteID = *Uuid::parse("01234567-89ab-cdef-0123-456789abcdef");

TEST(SavedSite, CredentialAccountIsTheDigestOfTheSignInIdentity) {
    // Digests computed apart from this code, over the NUL-joined parts.
    const struct {
        TransferProtocol mode;
        std::string host;
        std::int64_t port;
        std::string username;
        std::optional<std::string> fingerprint;
        std::string account;
    } cases[] = {
        // SFTP without a pin still ends in a separator.
        {TransferProtocol::sftp, "Example.COM", 22, "alice", std::nullopt,
         "029f75af165b02ea1d1208dde3bd59eac3222ee06f187eb3ebbc14fe55ba4033"},
        {TransferProtocol::sftp, "example.com", 22, "alice", "SHA256fingerprintAAAA=",
         "03640327bdc261ca5aa9814d816fad57fa4cdb2ddd79addb2219df2abee11886"},
        // The host is lower-cased, the user name kept; FTP ignores any pin.
        {TransferProtocol::explicitFTPS, "[FE80::1]", 21, "Bob", "ignored",
         "65fa42a097268700142611b576373c4fd3b557a2ba0113b420e48617f6ea7bc7"},
        {TransferProtocol::implicitFTPS, "GRÜßE.example", 990, "jürgen", std::nullopt,
         "371a2017a48d6d8541dc0f4c6affbced6b753a8eb4cc12df0bb475914f57521c"},
    };
    for (const auto& c : cases) {
        SavedSite site = sftpSite();
        site.id = siteID;
        site.mode = c.mode;
        site.host = c.host;
        site.port = c.port;
        site.username = c.username;
        site.sshFingerprint = c.fingerprint;
        EXPECT_EQ(site.credentialAccount(), c.account) << c.host;
        // The name is not part of the account; the id is.
        site.name = "Renamed";
        EXPECT_EQ(site.credentialAccount(), c.account) << c.host;
        // Two sites with the same server and user name must still have separate accounts, or
        // changing the password of one would change the other's.
        site.id = Uuid::random();
        EXPECT_NE(site.credentialAccount(), c.account) << c.host;
    }
}

// An SFTP site needs a pin and password sign-in, and an absent method counts the same as
// "standard". The FTP modes disregard both: explicit FTPS with a left-over "privateKey" and no pin
// may still store a password. There anonymous sign-in rules it out, while false and absent both
// allow it.
TEST(SavedSite, WhichSitesCanStoreAPassword) {
    const struct {
        TransferProtocol mode;
        std::optional<std::string> method;
        std::optional<std::string> fingerprint;
        std::optional<bool> anonymous;
        bool canStore;
    } cases[] = {
        {TransferProtocol::sftp, std::nullopt, testing::pin('A'), std::nullopt, true},
        {TransferProtocol::sftp, "standard", testing::pin('A'), false, true},
        {TransferProtocol::sftp, std::nullopt, std::nullopt, std::nullopt, false},
        {TransferProtocol::sftp, "privateKey", testing::pin('A'), std::nullopt, false},
        {TransferProtocol::sftp, "interactive", testing::pin('A'), std::nullopt, false},
        {TransferProtocol::sftp, "agent", testing::pin('A'), std::nullopt, false},
        {TransferProtocol::ftp, std::nullopt, std::nullopt, std::nullopt, true},
        {TransferProtocol::explicitFTPS, "privateKey", std::nullopt, false, true},
        {TransferProtocol::implicitFTPS, std::nullopt, std::nullopt, std::nullopt, true},
        {TransferProtocol::ftp, std::nullopt, std::nullopt, true, false},
        {TransferProtocol::explicitFTPS, std::nullopt, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SavedSite site = sftpSite();
        site.mode = c.mode;
        site.sshMethod = c.method;
        site.sshFingerprint = c.fingerprint;
        site.anonymousFTP = c.anonymous;
        EXPECT_EQ(site.canStorePassword(), c.canStore)
            << c.mode.rawValue() << " " << c.method.value_or("-");
    }
}

TEST(SavedSite, SshHostIsTheCanonicalServerOfAValidSftpSite) {
    SavedSite site = sftpSite();
    site.host = "Files.Example.COM";
    ASSERT_TRUE(site.sshHost());
    EXPECT_EQ(site.sshHost()->address(), "files.example.com:22");
    // The long IPv6 form is shortened to ::1, and the brackets keep its colons apart from the one
    // before the port.
    site.host = "0:0:0:0:0:0:0:1";
    EXPECT_EQ(site.sshHost()->address(), "[::1]:22");
    site.port = 0;
    EXPECT_EQ(site.sshHost(), std::nullopt);
    // The port is made valid again so that the space in the host is the one thing wrong.
    site.port = 22;
    site.host = "bad host";
    EXPECT_EQ(site.sshHost(), std::nullopt);
    EXPECT_EQ(ftpSite().sshHost(), std::nullopt);
}

TEST(SavedSite, JsonKeepsFieldOrderAndLeavesOutAbsentFields) {
    SavedSite site = ftpSite("Uploads");
    site.id = siteID;
    site.originalID = siteID;
    // A flag that is false must still appear in the JSON, unlike sshMethod, sshFingerprint and
    // anonymousFTP, which have no value here and are left out.
    site.activeFTP = false;
    site.filenameEncoding = FTPFilenameEncoding::latin1;
    site.startingDirectory = "/pub";
    const std::string encoded = encodedSavedSite(site).dump();
    EXPECT_EQ(encoded, R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","name":"Uploads",)"
                       R"("originalID":"01234567-89AB-CDEF-0123-456789ABCDEF","activeFTP":false,)"
                       R"("filenameEncoding":"ISO-8859-1","startingDirectory":"/pub",)"
                       R"("mode":"FTP with TLS","host":"ftp.example.com","port":21,)"
                       R"("username":"bob"})");
    EXPECT_EQ(decodedSavedSite(nlohmann::ordered_json::parse(encoded)), site);
    // The form compared for changes sorts its keys.
    EXPECT_TRUE(site.sortedKeyEncoding().starts_with(R"({"activeFTP":false,"filenameEncoding")"));

    // Null optionals read as absent, unknown keys are ignored, lower-case ids parse.
    const auto decoded = decodedSavedSite(nlohmann::ordered_json::parse(
        R"({"id":"01234567-89ab-cdef-0123-456789abcdef","name":"n","sshMethod":null,)"
        R"("extra":1,"mode":"SFTP","host":"h","port":22,"username":"u"})"));
    EXPECT_EQ(decoded.id, siteID);
    EXPECT_EQ(decoded.sshMethod, std::nullopt);

    // Records of other kinds hold whole sites through the same coding.
    const nlohmann::ordered_json binding = {{"site", site}, {"activeFTP", true}};
    // The ordered type is needed for this comparison: plain nlohmann::json sorts its keys, and the
    // nested text would no longer match.
    EXPECT_EQ(binding.dump(), R"({"site":)" + encoded + R"(,"activeFTP":true})");
    EXPECT_EQ(binding["site"].get<SavedSite>(), site);

    // An absent flag and a false one are different copies.
    SavedSite unset = site;
    unset.activeFTP = std::nullopt;
    EXPECT_NE(unset.sortedKeyEncoding(), site.sortedKeyEncoding());
}

// Each pair swaps one fragment of a valid record, so a row has a single fault. The rows show that
// nothing is coerced: 22.5 is not cut to 22, "22" is not read as a number, 1 is not true, and the
// mode must match in letter case.
TEST(SavedSite, DecodingRefusesMissingAndMistypedFields) {
    const std::string valid = R"({"id":"01234567-89AB-CDEF-0123-456789ABCDEF","name":"n",)"
                              R"("mode":"SFTP","host":"h","port":22,"username":"u"})";
    const std::pair<std::string, std::string> changes[] = {
        {"\"id\":\"01234567-89AB-CDEF-0123-456789ABCDEF\",", ""},
        {"\"name\":\"n\",", ""},
        {"\"username\":\"u\"", "\"username\":null"},
        {"\"port\":22", "\"port\":22.5"},
        {"\"port\":22", "\"port\":\"22\""},
        {"\"mode\":\"SFTP\"", "\"mode\":\"sftp\""},
        {"\"name\":\"n\"", "\"name\":\"n\",\"anonymousFTP\":1"},
        {"\"name\":\"n\"", "\"name\":\"n\",\"filenameEncoding\":\"EBCDIC\""},
        {"\"name\":\"n\"", "\"name\":\"n\",\"originalID\":\"not a uuid\""},
    };
    // Without this check, a mistake in the base text could make the refusals below pass for the
    // wrong reason.
    EXPECT_NO_THROW(decodedSavedSite(nlohmann::ordered_json::parse(valid)));
    for (const auto& [from, to] : changes) {
        std::string text = valid;
        // The first text of a pair must occur in the valid record word for word; otherwise find
        // gives npos and replace throws std::out_of_range.
        text.replace(text.find(from), from.size(), to);
        EXPECT_THROW(decodedSavedSite(nlohmann::ordered_json::parse(text)), json::DecodingError)
            << text;
    }
}

// The length limit counts UTF-8 bytes and not characters. With é taking two bytes, 4,094 letters
// plus é make 4,096 bytes and pass, while 4,095 plus é make 4,097 and fail, though that is 4,096
// characters. The NUL row gives its length of 8 so that the string does not end at the NUL.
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
        const auto outcome = testing::outcomeOf([&] { sitePasswords::checkPassword(c.password); });
        // A default Outcome stands for a call that did not throw.
        EXPECT_EQ(outcome, c.valid ? testing::Outcome()
                                   : testing::Outcome(TervalaneError::Case::invalidCredential))
            << c.password.substr(0, 16);
    }
}

} // namespace
} // namespace tervalane
