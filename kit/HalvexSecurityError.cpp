/*
 * Builds the text of a security error once, in the constructor, from its kind and status. Keyring
 * failures pick a sentence by status, random failures add their status to a fixed sentence, and
 * the other two kinds ignore it. The text is stored in the object, so what() can hand out a
 * pointer without allocating; that pointer lives as long as the error.
 */
#include "kit/HalvexSecurityError.h"

namespace halvex {

namespace {

std::string operationText(std::int32_t status) {
    const std::string code = std::to_string(status);
    switch (status) {
    case keychainStatus::missingPermission:
        return "This app installation is missing permission to use secure storage. Contact Halvex "
               "support with security error " +
               code + ".";
    case keychainStatus::interactionNotAllowed:
    case keychainStatus::authenticationFailed:
        return "Secure storage is locked or needs your authorization. Unlock your device and try "
               "again. (Security error " +
               code + ".)";
    case keychainStatus::notAvailable:
        return "The device’s secure storage is unavailable. Try again or contact Halvex support "
               "with security error " +
               code + ".";
    // internalFailure has no case of its own and lands here, so -2070 gives a text that ends in
    // "security error -2070."
    default:
        return "Secure storage could not be accessed. Try again or contact Halvex support with "
               "security error " +
               code + ".";
    }
}

std::string textFor(HalvexSecurityError::Case kind, std::int32_t status) {
    switch (kind) {
    case HalvexSecurityError::Case::operation:
        return operationText(status);
    case HalvexSecurityError::Case::random:
        return "The device could not generate a secure value. Try again or contact Halvex "
               "support with security error " +
               std::to_string(status) + ".";
    case HalvexSecurityError::Case::invalidConfiguration:
        return "Secure storage or sign-in has an invalid configuration.";
    case HalvexSecurityError::Case::hashing:
        return "The sign-in request could not be prepared securely.";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks a text.
    return {};
}

} // namespace

HalvexSecurityError::HalvexSecurityError(Case kind, std::int32_t status)
    : kind_(kind), status_(status), text_(textFor(kind, status)) {}

} // namespace halvex
