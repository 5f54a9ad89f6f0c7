#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace halvex {

// Keyring result codes carried by `HalvexSecurityError::operation`. The numbers
// are the ones support staff know; the keyring layer's statuses map onto them.
namespace keychainStatus {
constexpr std::int32_t missingPermission = -34018;
constexpr std::int32_t interactionNotAllowed = -25308;
constexpr std::int32_t authenticationFailed = -25293;
constexpr std::int32_t notAvailable = -25291;
// Any keyring failure without a more specific code.
constexpr std::int32_t internalFailure = -2070;
} // namespace keychainStatus

// The kit's security error: keyring and random-generator failures with their
// status, bad names or sizes, and a failed digest.
class HalvexSecurityError : public std::exception {
public:
    enum class Case { operation, random, invalidConfiguration, hashing };

    static HalvexSecurityError operation(std::int32_t status) { return {Case::operation, status}; }
    static HalvexSecurityError random(std::int32_t status) { return {Case::random, status}; }
    static HalvexSecurityError invalidConfiguration() { return {Case::invalidConfiguration, 0}; }
    static HalvexSecurityError hashing() { return {Case::hashing, 0}; }

    Case kind() const { return kind_; }
    // Only meaningful for `operation` and `random`; 0 otherwise.
    std::int32_t status() const { return status_; }
    const std::string& description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const HalvexSecurityError& a, const HalvexSecurityError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    HalvexSecurityError(Case kind, std::int32_t status);

    Case kind_;
    std::int32_t status_;
    std::string text_;
};

} // namespace halvex
