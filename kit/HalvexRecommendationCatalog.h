#pragma once

#include "kit/HalvexProduct.h"
#include "kit/HalvexRecommendation.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace halvex {

// The catalog of the maker's other products that ships in the kit's resource
// bundle as Recommendations/Catalog.json, read and checked once per process.
class HalvexRecommendationCatalog {
public:
    HalvexRecommendationCatalog() = delete;

    static constexpr std::size_t largestFile = 131'072;
    static constexpr std::size_t largestCount = 64;

    struct Item {
        HalvexRecommendation recommendation;
        // The product families this entry is not shown to.
        std::set<std::string> families;
    };

    // The recommendations for the running product, from the kit's bundle;
    // none, without reading anything, for a product that may not recommend.
    // Throws the catalog's load error, the same one on every call.
    static std::vector<HalvexRecommendation> recommendations(const HalvexProduct& product);
    // Those of the items not excluded for the product's family (any case).
    static std::vector<HalvexRecommendation> recommendations(const HalvexProduct& product,
                                                             const std::vector<Item>& items);

    // Reads the catalog of a bundle. Throws HalvexError (invalid) with the
    // catalog's texts or a recommendation's rule, a JSON decoding error, or
    // std::system_error when the file cannot be read.
    static std::vector<Item> load(const std::optional<std::filesystem::path>& bundle);
};

} // namespace halvex
