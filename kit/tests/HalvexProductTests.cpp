/*
 * These tests check what follows from a product description: its App Store address, whether its
 * channel allows recommendations of other products, and when two descriptions are equal. A small
 * helper builds the description, and each test varies one field from there.
 */
#include "kit/HalvexProduct.h"
#include "platform/UrlParts.h"

#include <gtest/gtest.h>

using namespace halvex;

namespace {

// Leaves the App Store identifier and the build date unset, which the address and equality tests
// rely on.
HalvexProduct product(std::string channel, bool recommendations) {
    return {.displayName = "Tervalane",
            .version = "1.0.1",
            .distributionChannel = std::move(channel),
            .allowsProductRecommendations = recommendations};
}

} // namespace

TEST(HalvexProduct, AppStoreAddressOnlyWithAnIdentifier) {
    HalvexProduct described = product("appstore", false);
    EXPECT_EQ(described.appStoreProductURL(), std::nullopt);

    described.appStoreIdentifier = 1234567;
    const std::optional<std::string> address = described.appStoreProductURL();
    // Stops the test before the empty optional would be dereferenced.
    ASSERT_TRUE(address);
    const auto parts = tervalane::UrlParts::parseReference(*address);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, TERVALANE_APP_STORE_HOST);
    EXPECT_EQ(parts->percentEncodedPath, "/app/id1234567");
}

TEST(HalvexProduct, ChannelsAreComparedExactly) {
    struct Case {
        std::string channel;
        bool appStore;
        bool recommends; // with recommendations allowed
    };
    // Case and trailing blanks count, so "Retail" and "retail " are unknown channels. An unknown
    // channel such as "partner" is not the App Store, yet gets no recommendations either.
    for (const Case& c : std::initializer_list<Case>{{"appstore", true, false},
                                                     {"AppStore", false, false},
                                                     {"retail", false, true},
                                                     {"development", false, true},
                                                     {"retail ", false, false},
                                                     {"Retail", false, false},
                                                     {"partner", false, false}}) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(product(c.channel, true).isAppStoreDistribution(), c.appStore);
        EXPECT_EQ(product(c.channel, true).permitsExternalProductRecommendations(), c.recommends);
        // With the product's own permission off, the channel makes no difference.
        EXPECT_FALSE(product(c.channel, false).permitsExternalProductRecommendations());
    }
}

TEST(HalvexProduct, EqualityCoversEveryField) {
    const HalvexProduct unknownDate = product("retail", true);
    HalvexProduct dated = unknownDate;
    EXPECT_EQ(dated, unknownDate);
    // A known date differs from an unknown one, even with all other fields equal.
    dated.buildDate = tervalane::Date::fromUnixSeconds(1'700'000'000);
    EXPECT_NE(dated, unknownDate);

    HalvexProduct identified = unknownDate;
    identified.appStoreIdentifier = 1;
    EXPECT_NE(identified, unknownDate);
}
