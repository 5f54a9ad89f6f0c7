#pragma once

#include <string>

namespace tervalane::testing {

enum class SshKeyType { ed25519, rsa };

// A key pair made with ssh-keygen.
struct SshKey {
    std::string privatePath;
    std::string publicPath;
    std::string publicKey;   // the public file's "ssh-ed25519 AAAA…" text, without a comment
    std::string fingerprint; // SHA-256 of the key blob, 44 Base64 characters ending in "="
    std::string passphrase;  // empty for an unprotected key
};

// RSA keys are 3072 bits, ssh-keygen's default.
SshKey generateSshKey(const std::string& privatePath, const std::string& passphrase = "",
                      SshKeyType type = SshKeyType::ed25519);

// Client keys made once per test process: Ed25519 without and with a
// passphrase, and RSA without. The servers of this library accept them for
// LoopbackServer::account().user.
const SshKey& testClientKey();
const SshKey& testProtectedClientKey();
const SshKey& testRsaClientKey();

// A known_hosts line for a server on host:port, as OpenSSH's clients match it.
std::string knownHostsLine(const std::string& host, int port, const SshKey& hostKey);

} // namespace tervalane::testing
