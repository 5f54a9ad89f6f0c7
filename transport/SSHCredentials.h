#pragma once

#include "platform/SecretText.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane {

class CancellationToken;

// One keyboard-interactive prompt.
struct SSHQuestion {
    std::string text;  // as shown to the user
    bool echo = false; // the answer may be shown while typed

    friend bool operator==(const SSHQuestion&, const SSHQuestion&) = default;
};

// The answers of one round, one per prompt, each wiped from memory when it goes.
using SSHAnswers = std::vector<SecretText>;

// Answers one round of keyboard-interactive prompts on the transfer thread;
// returning nothing cancels the sign-in.
using SSHResponder =
    std::function<std::optional<SSHAnswers>(const std::vector<SSHQuestion>&, CancellationToken&)>;

// A private-key file chosen by the user for public-key sign-in. Linux has no
// security-scoped access to hold, so the path is all there is.
class SSHKeyFile {
public:
    explicit SSHKeyFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The pinned host key and the sign-in method of an SFTP connection: a key
// file, the SSH agent, a keyboard-interactive responder, or (with none of
// them) the connection's password. Throws TervalaneError.
class SSHCredentials {
public:
    // invalidCredential when more than one sign-in method is given (checked
    // before the fingerprint), else the errors of normalizedFingerprint.
    explicit SSHCredentials(std::string_view fingerprint,
                            std::shared_ptr<const SSHKeyFile> key = nullptr, bool useAgent = false,
                            SSHResponder responder = {});

    // The 44-character padded Base64 form of a SHA-256 fingerprint, accepting
    // surrounding white space, an "SHA256:" prefix and the unpadded 43
    // characters SSH tools print; unknownHostKey for anything else.
    static std::string normalizedFingerprint(std::string_view text);

    const std::string& pin() const { return pin_; }
    const std::shared_ptr<const SSHKeyFile>& key() const { return key_; }
    bool useAgent() const { return useAgent_; }
    const SSHResponder& responder() const { return responder_; }

private:
    std::string pin_;
    std::shared_ptr<const SSHKeyFile> key_;
    bool useAgent_;
    SSHResponder responder_;
};

} // namespace tervalane
