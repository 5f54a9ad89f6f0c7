#pragma once

#include "kit/HalvexFeedPolicy.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// One available update as the version-check feed describes it.
struct HalvexUpdate {
    std::string version{};
    std::string releaseNotesHTML{}; // may be empty
    std::string requirements{};     // may be empty
    // The lowest system version that runs the update; empty for none.
    std::string minimumSystemVersion{};
    // Always https with a host and without user or password.
    std::optional<std::string> downloadURL{};
    HalvexFeedPolicy comparisonPolicy = HalvexFeedPolicy::publicApp;

    // The release notes as plain text.
    std::string notes() const;
    // Whether this computer's system version (the kernel release's first
    // three numbers) reaches the minimum; a minimum that does not parse is
    // never met.
    bool systemRequirementsMet() const;
    bool systemRequirementsMet(std::string_view systemVersion) const;

    friend bool operator==(const HalvexUpdate&, const HalvexUpdate&) = default;
};

} // namespace halvex
