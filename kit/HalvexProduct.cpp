/*
 * Derives the store page address and the channel rules from the descriptor's own fields, changing
 * none of them.
 */
#include "kit/HalvexProduct.h"

namespace halvex {

std::optional<std::string> HalvexProduct::appStoreProductURL() const {
    if (!appStoreIdentifier)
        return std::nullopt;
    // Identifier 123 gives a path ending in "/app/id123".
    return "https://" TERVALANE_APP_STORE_HOST "/app/id" + std::to_string(*appStoreIdentifier);
}

bool HalvexProduct::isAppStoreDistribution() const {
    return distributionChannel == "appstore";
}

bool HalvexProduct::permitsExternalProductRecommendations() const {
    return allowsProductRecommendations &&
           (distributionChannel == "retail" || distributionChannel == "development");
}

} // namespace halvex
