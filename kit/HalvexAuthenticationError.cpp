/*
 * Maps each sign-in failure kind to a fixed English sentence, built once at construction so that
 * what() can return a pointer into the stored string.
 */
#include "kit/HalvexAuthenticationError.h"

namespace halvex {

namespace {

const char* textFor(HalvexAuthenticationError::Case kind) {
    switch (kind) {
    case HalvexAuthenticationError::Case::callbackRejected:
        return "The sign-in response could not be verified. Start sign-in again.";
    case HalvexAuthenticationError::Case::unavailable:
        return "The system sign-in window could not be opened. Please try again.";
    case HalvexAuthenticationError::Case::alreadySigningIn:
        return "A sign-in request is already open. Complete or cancel it first.";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "";
}

} // namespace

HalvexAuthenticationError::HalvexAuthenticationError(Case kind)
    : kind_(kind), text_(textFor(kind)) {}

} // namespace halvex
