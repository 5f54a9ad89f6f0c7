#pragma once

#include "platform/Bytes.h"
#include "platform/JsonCoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// A trusted server key: its normalised SHA-256 fingerprint and, when known,
// its algorithm name as the server presents it (for example "ssh-ed25519").
class SSHHostKey {
public:
    // unknownHostKey for a bad fingerprint or an algorithm that is not 1 to 128
    // printable ASCII bytes without blanks.
    SSHHostKey(std::string_view fingerprint, std::optional<std::string> algorithm = {});

    // Values as stored, without validation; they are validated again where
    // they become credentials.
    static SSHHostKey decoded(std::string fingerprint, std::optional<std::string> algorithm);

    // The algorithm name at the start of an SSH public-key blob.
    static std::string algorithm(const Bytes& keyBlob);

    const std::string& fingerprint() const { return fingerprint_; }
    const std::optional<std::string>& algorithm() const { return algorithm_; }
    // "SHA256:" and the fingerprint without padding, as SSH tools show it.
    std::string displayFingerprint() const;

    friend bool operator==(const SSHHostKey&, const SSHHostKey&) = default;

private:
    SSHHostKey() = default;
    std::string fingerprint_;
    std::optional<std::string> algorithm_;
};

} // namespace tervalane

template <> struct nlohmann::adl_serializer<tervalane::SSHHostKey> {
    template <typename Json> static void to_json(Json& json, const tervalane::SSHHostKey& key) {
        json = Json::object();
        json["fingerprint"] = key.fingerprint();
        if (key.algorithm())
            json["algorithm"] = *key.algorithm();
    }
    template <typename Json> static tervalane::SSHHostKey from_json(const Json& json) {
        return tervalane::SSHHostKey::decoded(tervalane::json::requiredString(json, "fingerprint"),
                                              tervalane::json::optionalString(json, "algorithm"));
    }
};

template <> struct std::hash<tervalane::SSHHostKey> {
    std::size_t operator()(const tervalane::SSHHostKey& key) const noexcept {
        const std::size_t a = std::hash<std::string>()(key.fingerprint());
        const std::size_t b = key.algorithm() ? std::hash<std::string>()(*key.algorithm()) : 0;
        return a ^ (b + 0x9E3779B97F4A7C15ull + (a << 6) + (a >> 2));
    }
};
