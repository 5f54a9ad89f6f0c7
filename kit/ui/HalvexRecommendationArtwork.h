#pragma once

#include "kit/HalvexRecommendation.h"

#include <QImage>
#include <filesystem>
#include <optional>

namespace halvex {

// Finds, checks and caches the picture of a recommendation for the banner.
// Pictures from the kit's bundle are PNG files that pass the kit's PNG check;
// others are any format Qt reads. At most 64 keys are cached, and the cache
// is emptied whole before a 65th is stored; a missing picture is logged once
// per key and process.
//
// Main thread only.
class HalvexRecommendationArtwork {
public:
    HalvexRecommendationArtwork() = delete;

    static constexpr std::size_t cacheLimit = 64;

    // The folder that stands for the application's own resources:
    // share/tervalane under the install prefix.
    static const std::optional<std::filesystem::path>& applicationBundle();

    // None when there is no picture; never throws.
    static std::optional<QImage> image(const HalvexRecommendation& recommendation,
                                       const std::optional<std::filesystem::path>& bundle);
    static std::optional<std::filesystem::path>
    resourceURL(const HalvexRecommendation& recommendation,
                const std::optional<std::filesystem::path>& bundle);
};

} // namespace halvex
