#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvex {

// The check every picture from the kit's bundle passes before it is decoded:
// 45 bytes to 2 MiB, the PNG signature, an IHDR chunk of 13 bytes first, a
// square size of 16 to 2,048 pixels, and an empty IEND chunk last.
class HalvexRecommendationPNG {
public:
    HalvexRecommendationPNG() = delete;

    static constexpr std::size_t largestFile = 2'097'152;

    // The file's bytes when they pass, read with a bound of one byte over the
    // limit; none otherwise, also when the file cannot be read.
    static std::optional<std::string> checkedBytes(const std::filesystem::path& file);
};

} // namespace halvex
