/*
 * Runs a list of cipher and MAC pairs against an OpenSSH server of their own and sends the same
 * bytes through the bridge up and down again. The upload is checked on the server's disk before
 * the download reads that file, so a failure shows which direction broke.
 */
#include "BridgeTestSupport.h"
#include "testing/OpenSshServer.h"

#include <gtest/gtest.h>

using namespace tervalane::bridge_testing;
using namespace tervalane::testing;

// Each cipher and MAC kind the network library offers carries a file both
// ways intact. The library encrypts the middle blocks of a packet in one
// call; an odd size leaves a short last block.
TEST(Ciphers, EachCarriesAFileBothWaysIntact) {
    struct Case {
        const char* cipher;
        const char* mac;
    };
    // The GCM and ChaCha20-Poly1305 ciphers authenticate packets themselves, so they name no
    // separate MAC.
    const Case cases[] = {
        {"aes128-gcm@openssh.com", ""},
        {"aes256-gcm@openssh.com", ""},
        {"chacha20-poly1305@openssh.com", ""},
        {"aes128-ctr", "hmac-sha2-256"},
        {"aes256-ctr", "hmac-sha2-512-etm@openssh.com"},
        {"aes256-cbc", "hmac-sha2-256-etm@openssh.com"},
        {"aes128-cbc", "hmac-sha1"},
    };
    // 300001 is 18750 blocks of 16 bytes and one byte more.
    const std::string contents = patternedBytes(300001);
    TemporaryFolder local;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cipher);
        OpenSshServer server(SshKeyType::ed25519, c.cipher, c.mac);
        Target target = sftpTarget(server, server.port(), server.hostKey().fingerprint);
        // With a client key, the password argument carries the key's passphrase.
        target.password = testClientKey().passphrase;
        target.keyPath = testClientKey().privatePath;
        Record record = target.record();
        const std::string file = target.url("data.bin");

        LocalFile source(local, std::string("source ") + c.cipher, contents);
        Result sent = tvl_upload(file.c_str(), target.user.c_str(), target.password.c_str(), 0,
                                 source.fd(), (int64_t)contents.size(), record.get());
        ASSERT_EQ(sent.code, 0) << server.log();
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents in full.
        EXPECT_TRUE(readTextFile(server.rootFile("data.bin")) == contents);

        LocalFile fetched(local, std::string("fetched ") + c.cipher);
        Result received = tvl_download(file.c_str(), target.user.c_str(), target.password.c_str(),
                                       0, fetched.fd(), (int64_t)contents.size(), record.get());
        ASSERT_EQ(received.code, 0) << server.log();
        EXPECT_TRUE(fetched.contents() == contents);
    }
}
