#pragma once

#include <string>

namespace tervalane::testing {

// An Ed25519 key pair made with ssh-keygen.
struct SshKey {
    std::string privatePath;
    std::string publicPath;
    std::string publicKey;   // the public file's "ssh-ed25519 AAAA…" text, without a comment
    std::string fingerprint; // SHA-256 of the key blob, 44 Base64 characters ending in "="
    std::string passphrase;  // empty for an unprotected key
};

SshKey generateSshKey(const std::string& privatePath, const std::string& passphrase = "");

// Client keys made once per test process: one without and one with a
// passphrase. The servers of this library accept both for
// LoopbackServer::account().user.
const SshKey& testClientKey();
const SshKey& testProtectedClientKey();

// A known_hosts line for a server on host:port, as OpenSSH's clients match it.
std::string knownHostsLine(const std::string& host, int port, const SshKey& hostKey);

} // namespace tervalane::testing
