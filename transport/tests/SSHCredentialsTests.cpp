/*
 * Tests the value types that say which SSH server is expected and how to sign in to it:
 * SSHCredentials, SSHHostKey and SSHHost. Different spellings of a fingerprint are reduced to one
 * padded Base64 form, so pins compare as plain strings, and the expectations build on `padded` and
 * `unpadded`. Constructors validate and throw, and thrownCase turns the exception into its case,
 * whereas a fingerprint decoded from JSON is taken unchecked.
 */
#include "ErrorMatchers.h"
#include "platform/Base64.h"
#include "transport/Connection.h"
#include "transport/SSHHost.h"
#include "transport/SSHHostKey.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;
using namespace std::string_view_literals;
using testing::thrownCase;

// The Base64 of 32 bytes 0x00..0x1F: 43 characters and one "=".
const std::string padded = base64::encode([] {
    Bytes digest;
    for (std::uint8_t i = 0; i < 32; ++i)
        digest.push_back(i);
    return digest;
}());
// Has to follow `padded`, since globals in one file are initialized from top to bottom.
const std::string unpadded = padded.substr(0, 43);

TEST(SSHCredentials, NormalizesFingerprints) {
    // Surrounding whitespace, the exact prefix "SHA256:" and a missing "=" are all tolerated, and
    // each spelling gives the padded form.
    for (const std::string& accepted :
         {padded, unpadded, "  SHA256:" + unpadded + "\n", "SHA256:" + padded, "\t" + padded})
        EXPECT_EQ(SSHCredentials::normalizedFingerprint(accepted), padded) << accepted;

    std::string nonCanonical = padded;
    // Forty-two characters carry 252 of the digest's 256 bits, so the 43rd has four real bits and
    // two spare ones. Here it is '8' (60, binary 111100) and becomes '9' (61, binary 111101),
    // which stands for the same bytes if the spare bits are ignored. Refusing it keeps one
    // spelling for each digest.
    nonCanonical[42] = static_cast<char>(nonCanonical[42] + 1); // sets an unused bit
    // Thirty-three bytes also encode to 44 characters, the length of a valid padded pin, so length
    // alone cannot decide. '-' and '_' belong to the URL-safe Base64 alphabet, and the prefix is
    // case-sensitive.
    const std::string refused[] = {
        "",
        "sha256:" + unpadded,
        base64::encode(Bytes(31, 1)), // ends in "==", 31 bytes
        base64::encode(Bytes(33, 1)),
        unpadded.substr(0, 42) + "-",
        unpadded.substr(0, 42) + "_",
        nonCanonical,
        "SHA256:" + unpadded.substr(0, 20) + " " + unpadded.substr(20),
        "MD5:" + unpadded,
    };
    for (const std::string& text : refused)
        EXPECT_EQ(thrownCase([&] { SSHCredentials::normalizedFingerprint(text); }),
                  Case::unknownHostKey)
            << text;
}

TEST(SSHCredentials, AllowsAtMostOneSignInMethod) {
    const auto key = std::make_shared<const SSHKeyFile>("/home/ann/.ssh/id_ed25519");
    const SSHResponder responder = [](const std::vector<SSHQuestion>&, CancellationToken&) {
        return std::optional<SSHAnswers>();
    };
    EXPECT_EQ(SSHCredentials(padded, key).key()->path(), "/home/ann/.ssh/id_ed25519");
    EXPECT_TRUE(SSHCredentials(unpadded, nullptr, true).useAgent());
    EXPECT_TRUE(SSHCredentials(padded, nullptr, false, responder).responder());
    EXPECT_EQ(SSHCredentials(" " + unpadded).pin(), padded);

    // Several methods are refused before the fingerprint is looked at.
    EXPECT_EQ(thrownCase([&] { SSHCredentials("bad", key, true); }), Case::invalidCredential);
    EXPECT_EQ(thrownCase([&] { SSHCredentials(padded, nullptr, true, responder); }),
              Case::invalidCredential);
    // With no second method in the way, the same text now reaches the fingerprint check.
    EXPECT_EQ(thrownCase([&] { SSHCredentials("bad"); }), Case::unknownHostKey);
}

TEST(SSHHostKey, ValidatesDisplaysAndCodes) {
    const SSHHostKey key(unpadded, "ssh-ed25519");
    EXPECT_EQ(key.fingerprint(), padded);
    EXPECT_EQ(key.displayFingerprint(), "SHA256:" + unpadded);
    // A given name needs 1 to 128 characters, with no space and no byte outside ASCII. Leaving the
    // argument out differs from passing an empty name: SSHHostKey(padded) below is valid.
    for (const std::string& algorithm : {std::string(), std::string("ssh ed25519"),
                                         std::string(129, 'a'), std::string("r\xC3\xA9")})
        EXPECT_EQ(thrownCase([&] { SSHHostKey(padded, algorithm); }), Case::unknownHostKey);
    EXPECT_NO_THROW(SSHHostKey(padded, std::string(128, 'a')));

    // ordered_json keeps insertion order, so the dump can be compared as text. Without an
    // algorithm its key is left out, not written as null.
    EXPECT_EQ(nlohmann::ordered_json(SSHHostKey(padded)).dump(),
              R"({"fingerprint":")" + padded + R"("})");
    EXPECT_EQ(nlohmann::ordered_json(key).dump(),
              R"({"fingerprint":")" + padded + R"(","algorithm":"ssh-ed25519"})");
    EXPECT_EQ(nlohmann::ordered_json(key).get<SSHHostKey>(), key);
    EXPECT_NE(SSHHostKey(padded), key);
    // Stored values are taken as they are.
    EXPECT_EQ(nlohmann::json::parse(R"({"fingerprint":"x"})").get<SSHHostKey>().fingerprint(), "x");
    EXPECT_THROW(nlohmann::json::parse(R"({"algorithm":"x"})").get<SSHHostKey>(),
                 json::DecodingError);
}

TEST(SSHHostKey, ReadsTheAlgorithmOfAKeyBlob) {
    // Builds the start of a key blob: a four-byte big-endian length, then the bytes it should
    // count. The length is passed separately so that it can be wrong, as in blob(12,
    // "ssh-ed25519"), which promises twelve bytes and has eleven.
    const auto blob = [](std::uint32_t length, std::string_view rest) {
        Bytes bytes{static_cast<std::uint8_t>(length >> 24),
                    static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 8),
                    static_cast<std::uint8_t>(length)};
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    };
    // The sv suffix keeps the zero bytes after the name, which a conversion from a plain C string
    // would cut off. Just the first 11 bytes are the name; what follows is ignored.
    EXPECT_EQ(SSHHostKey::algorithm(blob(11, "ssh-ed25519\0\0\0\x20"sv)), "ssh-ed25519");
    EXPECT_EQ(SSHHostKey::algorithm(blob(128, std::string(128, 'a'))), std::string(128, 'a'));
    // blob(7, "ssh rsa") has the right length and fails for its space, while Bytes{0, 0, 7} is too
    // short to hold even the length field.
    for (const Bytes& bad : {blob(0, "x"), blob(129, std::string(129, 'a')),
                             blob(12, "ssh-ed25519"), blob(7, "ssh rsa"), Bytes{0, 0, 7}, Bytes{}})
        EXPECT_EQ(thrownCase([&] { SSHHostKey::algorithm(bad); }), Case::unknownHostKey);
}

TEST(SSHHost, ValidatesAndMatchesSftpConnections) {
    const SSHHost host(" Files.LAN ", 22);
    EXPECT_EQ(host.host(), "files.lan");
    EXPECT_EQ(host.address(), "files.lan:22");
    // The address is shortened from 0:0::1 to ::1, and the brackets keep its colons apart from the
    // one before the port.
    EXPECT_EQ(SSHHost("0:0::1", 2222).id(), "[::1]:2222");
    EXPECT_EQ(thrownCase([] { SSHHost("files", 0); }), Case::invalidPort);
    EXPECT_EQ(thrownCase([] { SSHHost("files", 65536); }), Case::invalidPort);
    EXPECT_EQ(thrownCase([] { SSHHost("fi les", 22); }), Case::invalidHost);

    const auto connection = [](TransferProtocol transport, std::string_view name,
                               std::int64_t port) {
        return Connection(transport, name, port, "ann", "", true, SSHCredentials(padded), false,
                          FTPFilenameEncoding::utf8);
    };
    EXPECT_TRUE(host.matches(connection(TransferProtocol::sftp, "FILES.lan", 22)));
    // Each of these three changes one thing: the port, the protocol, then the name.
    EXPECT_FALSE(host.matches(connection(TransferProtocol::sftp, "files.lan", 2222)));
    EXPECT_FALSE(host.matches(connection(TransferProtocol::ftp, "files.lan", 22)));
    EXPECT_FALSE(host.matches(connection(TransferProtocol::sftp, "other.lan", 22)));

    EXPECT_EQ(nlohmann::ordered_json(host).dump(), R"({"host":"files.lan","port":22})");
    EXPECT_EQ(nlohmann::ordered_json(host).get<SSHHost>(), host);
    // A port stored as text is an error and is not converted.
    EXPECT_THROW(nlohmann::json::parse(R"({"host":"h","port":"22"})").get<SSHHost>(),
                 json::DecodingError);
}

} // namespace
} // namespace tervalane
