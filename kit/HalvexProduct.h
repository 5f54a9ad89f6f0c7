#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace halvex {

// The descriptor of the running product, handed to every service of the kit.
// A value: callers keep it const once built. Every field has a default so
// that callers name only what they set.
struct HalvexProduct {
    std::string bundleIdentifier{};
    std::string displayName{};
    // The key by which the maker's web service knows the product.
    std::string sku{};
    std::string family{}; // lower case
    std::string version{};
    std::string buildNumber{}; // may be empty
    std::string helpURL{};
    std::string productURL{};
    bool isPrerelease = false;
    std::optional<tervalane::Date> buildDate{};
    // "retail" and "development" are the maker's own editions, "appstore"
    // leaves updates to the store; any other text is another distributor's.
    // Compared exactly.
    std::string distributionChannel{};
    // Never 0 when present: a bundle that says 0 has none.
    std::optional<std::uint64_t> appStoreIdentifier{};
    bool allowsProductRecommendations = false;

    // The product's page on the App Store's web host; none without an
    // identifier.
    std::optional<std::string> appStoreProductURL() const;
    bool isAppStoreDistribution() const;
    // Only the maker's own editions may recommend other products.
    bool permitsExternalProductRecommendations() const;

    friend bool operator==(const HalvexProduct&, const HalvexProduct&) = default;
};

} // namespace halvex
