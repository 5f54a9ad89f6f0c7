/*
 * Creates key pairs by running ssh-keygen, then reads back the public key and its fingerprint in
 * the forms that clients and known_hosts files need. The shared client keys are generated on first
 * use and live in one folder that lasts until the process exits.
 */
#include "testing/SshKeys.h"

#include "testing/ChildProcess.h"
#include "testing/TemporaryFolder.h"

#include <sstream>
#include <stdexcept>

namespace tervalane::testing {
namespace {

const TemporaryFolder& keyFolder() {
    // First used while a key is being initialised, so the folder is complete before that key and
    // is destroyed after it.
    static TemporaryFolder folder;
    return folder;
}

} // namespace

SshKey generateSshKey(const std::string& privatePath, const std::string& passphrase,
                      SshKeyType type) {
    // The empty -C leaves the comment blank, and -N supplies the passphrase so that ssh-keygen
    // does not prompt.
    runRequiredCommand({"ssh-keygen", "-q", "-t", type == SshKeyType::rsa ? "rsa" : "ed25519", "-N",
                        passphrase, "-C", "", "-f", privatePath},
                       "ssh-keygen");
    SshKey key;
    key.privatePath = privatePath;
    key.publicPath = privatePath + ".pub";
    key.passphrase = passphrase;
    std::istringstream publicLine(readTextFile(key.publicPath));
    std::string keyName;
    std::string blob;
    // Only the first two fields are kept, the key type and the Base64 blob; a comment after them
    // would be dropped.
    publicLine >> keyName >> blob;
    key.publicKey = keyName + " " + blob;
    // "256 SHA256:<43 characters> (ED25519)"; libcurl pins the padded form.
    std::istringstream listed(
        runRequiredCommand({"ssh-keygen", "-l", "-E", "sha256", "-f", key.publicPath}, "ssh-keygen")
            .output);
    std::string bits;
    std::string digest;
    listed >> bits >> digest;
    const std::string prefix = "SHA256:";
    if (digest.rfind(prefix, 0) != 0 || digest.size() != prefix.size() + 43)
        throw std::runtime_error("unexpected fingerprint from ssh-keygen: " + digest);
    // A SHA-256 digest has 32 bytes, which Base64 writes as 43 characters plus one "=". ssh-keygen
    // omits that padding, so it is added back.
    key.fingerprint = digest.substr(prefix.size()) + "=";
    return key;
}

const SshKey& testClientKey() {
    static const SshKey key = generateSshKey(keyFolder().file("client_ed25519"));
    return key;
}

const SshKey& testProtectedClientKey() {
    static const SshKey key =
        generateSshKey(keyFolder().file("protected_ed25519"), "correct horse battery");
    return key;
}

const SshKey& testRsaClientKey() {
    static const SshKey key = generateSshKey(keyFolder().file("client_rsa"), "", SshKeyType::rsa);
    return key;
}

std::string knownHostsLine(const std::string& host, int port, const SshKey& hostKey) {
    return "[" + host + "]:" + std::to_string(port) + " " + hostKey.publicKey + "\n";
}

} // namespace tervalane::testing
