#include "kit/HalvexWebsiteDestination.h"
#include "kit/HalvexWebsiteURL.h"

#include <gtest/gtest.h>

using namespace halvex;
using Destination = HalvexWebsiteDestination;

TEST(HalvexWebsiteDestination, RawValuesMatchExactly) {
    std::vector<std::string_view> raw;
    for (const Destination destination : Destination::allCases()) {
        raw.push_back(destination.rawValue());
        EXPECT_EQ(Destination::fromRawValue(destination.rawValue()), destination);
    }
    EXPECT_EQ(raw, (std::vector<std::string_view>{"website", "products", "account", "createAccount",
                                                  "privacyPolicy", "emailSubscriptions",
                                                  "deleteAccount"}));
    for (const char* text : {"Website", "WEBSITE", "website ", "privacypolicy", ""})
        EXPECT_EQ(Destination::fromRawValue(text), std::nullopt) << text;
}

TEST(HalvexWebsiteDestination, AddressesAreTrustedPagesOfTheWebHost) {
    const std::string home = "https://" TERVALANE_HALVEX_HOST;
    EXPECT_EQ(Destination(Destination::Case::website).url(), home + "/");
    EXPECT_EQ(Destination(Destination::Case::emailSubscriptions).url(),
              home + "/account/unsubscribe.php");
    EXPECT_EQ(Destination(Destination::Case::createAccount).menuTitle(), "Create Halvex Account…");
    for (const Destination destination : Destination::allCases())
        EXPECT_TRUE(HalvexWebsiteURL::isTrusted(destination.url())) << destination.url();
}

TEST(HalvexWebsiteDestination, ProductPagesNeedRecommendations) {
    struct Case {
        bool allowed;
        std::string channel;
        bool available;
    };
    for (const Case& c : std::initializer_list<Case>{{true, "retail", true},
                                                     {true, "development", true},
                                                     {true, "appstore", false},
                                                     {true, "partner", false},
                                                     {false, "retail", false},
                                                     {false, "development", false}}) {
        SCOPED_TRACE(c.channel + (c.allowed ? " allowed" : " not allowed"));
        const HalvexProduct product{.distributionChannel = c.channel,
                                    .allowsProductRecommendations = c.allowed};
        for (const Destination destination : Destination::allCases()) {
            const bool gated = destination.kind() == Destination::Case::products ||
                               destination.kind() == Destination::Case::emailSubscriptions;
            EXPECT_EQ(destination.isAvailable(product), gated ? c.available : true)
                << destination.rawValue();
        }
    }
}

TEST(HalvexWebsiteURL, TrustsOnlyPlainHttpsOnTheMakersHosts) {
    const std::optional<std::string> domain = "halvexsw.com";
    struct Case {
        const char* url;
        bool trusted;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://www.halvexsw.com/", true},
             {"https://www.halvexsw.com/products/tervalane/index.html", true},
             {"https://www.halvexsw.com", true},
             {"HTTPS://WWW.HalvexSW.com/Account/", true},
             {"https://halvexsw.com/privacy.php", true},
             {"https://www.halvexsw.com:443/", true},
             {"http://www.halvexsw.com/", false},
             {"https://www.halvexsw.com:8443/", false},
             {"https://www.halvexsw.com:/", true},
             {"https://user@www.halvexsw.com/", false},
             {"https://user:secret@www.halvexsw.com/", false},
             {"https://:secret@www.halvexsw.com/", false},
             {"https://www.halvexsw.com/?", false},
             {"https://www.halvexsw.com/?page=1", false},
             {"https://www.halvexsw.com/#", false},
             {"https://www.halvexsw.com/#top", false},
             {"https://www.example.com/", false},
             {"https://evilhalvexsw.com/", false},
             {"https://www.halvexsw.com.example.com/", false},
             {"https:///privacy.php", false},
             {"//www.halvexsw.com/", false},
             {"/privacy.php", false},
             {"www.halvexsw.com/privacy.php", false},
             {"https://www.halvexsw.com/a b", false},
         }) {
        EXPECT_EQ(HalvexWebsiteURL::isTrusted(c.url, "www.halvexsw.com", domain), c.trusted)
            << c.url;
    }
}

TEST(HalvexWebsiteURL, ABareDomainIsNeverATopLevelDomain) {
    EXPECT_EQ(HalvexWebsiteURL::derivedBareDomain("www.halvexsw.com"), "halvexsw.com");
    EXPECT_EQ(HalvexWebsiteURL::derivedBareDomain("web.eu.halvexsw.com"), "eu.halvexsw.com");
    EXPECT_EQ(HalvexWebsiteURL::derivedBareDomain("halvexsw.com"), std::nullopt);
    EXPECT_EQ(HalvexWebsiteURL::derivedBareDomain("localhost"), std::nullopt);

    const auto domain = HalvexWebsiteURL::derivedBareDomain("halvexsw.com");
    EXPECT_TRUE(HalvexWebsiteURL::isTrusted("https://halvexsw.com/", "halvexsw.com", domain));
    EXPECT_FALSE(HalvexWebsiteURL::isTrusted("https://com/", "halvexsw.com", domain));
}
