/*
 * Pins the user-visible text of each kind of security error and the rule for comparing two errors.
 * The texts carry the status number where there is one, so support can identify the cause.
 */
#include "kit/HalvexSecurityError.h"

#include <gtest/gtest.h>

namespace halvex {
namespace {

TEST(HalvexSecurityError, Descriptions) {
    // Among the operation errors, -34018 and -25291 have texts of their own, and -25308 and -25293
    // share one that differs only in the number. Other statuses fall back to a general text, as
    // -2070 does, and so does 0, which gets no special treatment. Random errors have one text for
    // any status shown here.
    const struct {
        HalvexSecurityError error;
        std::string text;
    } cases[] = {
        {HalvexSecurityError::operation(-34018),
         "This app installation is missing permission to use secure storage. Contact Halvex "
         "support with security error -34018."},
        {HalvexSecurityError::operation(-25308),
         "Secure storage is locked or needs your authorization. Unlock your device and try again. "
         "(Security error -25308.)"},
        {HalvexSecurityError::operation(-25293),
         "Secure storage is locked or needs your authorization. Unlock your device and try again. "
         "(Security error -25293.)"},
        {HalvexSecurityError::operation(-25291),
         "The device’s secure storage is unavailable. Try again or contact Halvex support with "
         "security error -25291."},
        {HalvexSecurityError::operation(-2070),
         "Secure storage could not be accessed. Try again or contact Halvex support with security "
         "error -2070."},
        {HalvexSecurityError::operation(0),
         "Secure storage could not be accessed. Try again or contact Halvex support with security "
         "error 0."},
        {HalvexSecurityError::random(5),
         "The device could not generate a secure value. Try again or contact Halvex support with "
         "security error 5."},
        {HalvexSecurityError::random(-1),
         "The device could not generate a secure value. Try again or contact Halvex support with "
         "security error -1."},
        {HalvexSecurityError::invalidConfiguration(),
         "Secure storage or sign-in has an invalid configuration."},
        {HalvexSecurityError::hashing(), "The sign-in request could not be prepared securely."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        // Both accessors must give the same words, so code that catches std::exception shows the
        // same message. The comparison is by content, not by pointer.
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
}

// The status alone doesn't identify an error: 5 from an operation and 5 from the random source are
// different. Kinds without a status are equal to themselves.
TEST(HalvexSecurityError, EqualOnlyWithSameCaseAndStatus) {
    EXPECT_EQ(HalvexSecurityError::operation(-25308), HalvexSecurityError::operation(-25308));
    EXPECT_NE(HalvexSecurityError::operation(-25308), HalvexSecurityError::operation(-25293));
    EXPECT_NE(HalvexSecurityError::operation(5), HalvexSecurityError::random(5));
    EXPECT_EQ(HalvexSecurityError::random(5), HalvexSecurityError::random(5));
    EXPECT_EQ(HalvexSecurityError::hashing(), HalvexSecurityError::hashing());
    EXPECT_NE(HalvexSecurityError::hashing(), HalvexSecurityError::invalidConfiguration());
}

} // namespace
} // namespace halvex
