#pragma once

#include "kit/HalvexProduct.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

// A page of the maker's website that the kit links to.
class HalvexWebsiteDestination {
public:
    enum class Case {
        website,
        products,
        account,
        createAccount,
        privacyPolicy,
        emailSubscriptions,
        deleteAccount
    };

    constexpr HalvexWebsiteDestination(Case kind) : kind_(kind) {}

    // In menu order.
    static const std::array<HalvexWebsiteDestination, 7>& allCases();
    // Exactly one of the raw values; no other text.
    static std::optional<HalvexWebsiteDestination> fromRawValue(std::string_view text);
    constexpr Case kind() const { return kind_; }

    std::string_view rawValue() const;
    std::string_view menuTitle() const;
    // A system symbol name.
    std::string_view menuSymbolName() const;
    // https on the maker's web host.
    std::string url() const;
    // The product pages and the mailing list only where the product may
    // recommend other products.
    bool isAvailable(const HalvexProduct& product) const;

    friend constexpr bool operator==(HalvexWebsiteDestination, HalvexWebsiteDestination) = default;

private:
    Case kind_;
};

} // namespace halvex

template <> struct std::hash<halvex::HalvexWebsiteDestination> {
    std::size_t operator()(halvex::HalvexWebsiteDestination value) const noexcept {
        return std::hash<std::string_view>()(value.rawValue());
    }
};
