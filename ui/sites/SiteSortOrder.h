#pragma once

#include "store/SavedSite.h"

#include <array>
#include <string>
#include <string_view>

namespace tervalane {

// How the Sites list is sorted, stored by its raw value.
class SiteSortOrder {
public:
    enum class Case { name, server, protocolName, username };

    constexpr SiteSortOrder(Case kind) : kind_(kind) {}
    static const std::array<SiteSortOrder, 4>& allCases();
    // Any other text reads as name.
    static SiteSortOrder fromStored(std::string_view text);
    // Exactly one of the four raw values.
    static bool isRawValue(std::string_view text);

    Case kind() const { return kind_; }
    std::string_view rawValue() const;
    // Its title in the sort menu.
    std::string_view title() const;

    // The list's order: the order's key, then name, host, username, port
    // and id, each as a file manager compares them; texts that differ only
    // in case or width still get a fixed order. Descending is the exact
    // reverse; two different sites are never equal.
    bool precedes(const SavedSite& a, const SavedSite& b, bool ascending) const;

    friend bool operator==(SiteSortOrder, SiteSortOrder) = default;

private:
    Case kind_;
};

} // namespace tervalane
