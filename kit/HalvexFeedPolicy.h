#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace halvex {

// Which generation of the maker's feed conventions a service follows.
class HalvexFeedPolicy {
public:
    enum class Case { legacyDesktop, publicApp };

    static const HalvexFeedPolicy legacyDesktop;
    static const HalvexFeedPolicy publicApp;

    constexpr HalvexFeedPolicy(Case kind) : kind_(kind) {}
    constexpr Case kind() const { return kind_; }

    // The platform named to the maker's feeds under either policy.
    static constexpr std::string_view platformName = "Linux";

    // The public syntax: 1 to 4 dot-separated runs of ASCII digits, each
    // fitting 64 bits, at most 40 characters in all. The legacy one is
    // HalvexVersion::components. None for a text the syntax refuses.
    std::optional<std::vector<std::int64_t>> versionComponents(std::string_view text) const;

    // Whether a is older, the same or newer than b, missing components
    // reading as 0 (1.2 is 1.2.0); none when either does not parse.
    std::optional<std::strong_ordering> compare(std::string_view a, std::string_view b) const;

    friend constexpr bool operator==(HalvexFeedPolicy, HalvexFeedPolicy) = default;

private:
    Case kind_;
};

inline constexpr HalvexFeedPolicy HalvexFeedPolicy::legacyDesktop{Case::legacyDesktop};
inline constexpr HalvexFeedPolicy HalvexFeedPolicy::publicApp{Case::publicApp};

} // namespace halvex

template <> struct std::hash<halvex::HalvexFeedPolicy> {
    std::size_t operator()(halvex::HalvexFeedPolicy policy) const noexcept {
        return std::hash<int>()(int(policy.kind()));
    }
};
