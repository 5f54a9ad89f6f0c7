#include "kit/HalvexError.h"
#include "kit/HalvexUsageInstallation.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace halvex {
namespace {

// Runs on a session bus without a Secret Service: no keyring, and no file in
// its place.
TEST(HalvexUsageInstallationWithoutSecretService, IsTheStorageErrorAndWritesNothing) {
    tervalane::testing::TemporaryFolder home;
    tervalane::testing::ScopedEnvironment environment;
    environment.home(home.path());
    auto preferences = std::make_shared<HalvexPreferences>("com.halvexsw.Tervalane");
    const HalvexUsageInstallationRecord record(
        preferences, HalvexUsageInstallationRecord::deviceStore("com.halvexsw.Tervalane"),
        "retail");
    try {
        record.installation();
        ADD_FAILURE() << "a record without a keyring";
    } catch (const HalvexError& error) {
        EXPECT_EQ(error, HalvexError::storage("Usage reporting storage is unavailable."));
    }
    EXPECT_FALSE(preferences->object(record.identifierKey()));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

} // namespace
} // namespace halvex
