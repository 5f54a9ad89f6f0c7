#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvex {

// The older desktop feeds' lenient version syntax.
class HalvexVersion {
public:
    HalvexVersion() = delete;

    static constexpr std::int64_t maximumComponent = 1'000'000;

    // 1 to 8 dot-separated segments, of which only the first three count,
    // each by its leading run of ASCII digits (at most maximumComponent);
    // missing components are 0: "1.2.3b4" is 1, 2, 3 and "2" is 2, 0, 0.
    static std::optional<std::array<std::int64_t, 3>> components(std::string_view text);
};

} // namespace halvex
