#pragma once

#include <string>

namespace halvex {

// The descriptor of the running product.
struct HalvexProduct {
    std::string displayName;
    std::string version;
    // "retail" and "development" are the maker's own editions, "appstore"
    // leaves updates to the store; any other text is another distributor's.
    // Compared exactly.
    std::string distributionChannel;
    bool allowsProductRecommendations = false;
};

} // namespace halvex
