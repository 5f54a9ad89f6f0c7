/*
 * Keeps the texts, symbol and path of each website page in one constant table and answers the
 * accessors from it. The enumerator's numeric value selects the row, so the enum and the table
 * must stay in the same order. Availability is the one answer that also depends on the product.
 */
#include "kit/HalvexWebsiteDestination.h"

#include "kit/HalvexWebsiteURL.h"

namespace halvex {

namespace {

struct Row {
    std::string_view rawValue;
    std::string_view menuTitle;
    std::string_view symbol;
    std::string_view path;
};

// Indexed by Case.
constexpr std::array<Row, 7> rows = {{
    {"website", "Halvex Website", "globe", "/"},
    {"products", "Other Halvex Apps", "square.grid.2x2", "/products/"},
    {"account", "Halvex Account…", "person.crop.circle", "/account/"},
    {"createAccount", "Create Halvex Account…", "person.crop.circle.badge.plus",
     "/account/create.php"},
    {"privacyPolicy", "Privacy Policy", "hand.raised", "/privacy.php"},
    {"emailSubscriptions", "Email Subscriptions…", "envelope", "/account/unsubscribe.php"},
    {"deleteAccount", "Delete Halvex Account…", "person.crop.circle.badge.minus",
     "/account/delete.php"},
}};

// The cast is the whole lookup, without a range check: Case::account has the value 2 and so reads
// the third row, whose path is "/account/".
const Row& rowOf(HalvexWebsiteDestination destination) {
    return rows[static_cast<std::size_t>(destination.kind())];
}

} // namespace

// This list is written out by hand, and fromRawValue() searches only it, so a new enumerator needs
// an entry here as well as a table row.
const std::array<HalvexWebsiteDestination, 7>& HalvexWebsiteDestination::allCases() {
    static constexpr std::array<HalvexWebsiteDestination, 7> cases = {
        Case::website,       Case::products,           Case::account,      Case::createAccount,
        Case::privacyPolicy, Case::emailSubscriptions, Case::deleteAccount};
    return cases;
}

std::optional<HalvexWebsiteDestination>
HalvexWebsiteDestination::fromRawValue(std::string_view text) {
    for (const HalvexWebsiteDestination destination : allCases())
        if (destination.rawValue() == text)
            return destination;
    return std::nullopt;
}

std::string_view HalvexWebsiteDestination::rawValue() const {
    return rowOf(*this).rawValue;
}

std::string_view HalvexWebsiteDestination::menuTitle() const {
    return rowOf(*this).menuTitle;
}

std::string_view HalvexWebsiteDestination::menuSymbolName() const {
    return rowOf(*this).symbol;
}

std::string HalvexWebsiteDestination::url() const {
    // Each path in the table starts with a slash, so host and path join without a separator.
    return "https://" + std::string(HalvexWebsiteURL::webHost()) + std::string(rowOf(*this).path);
}

bool HalvexWebsiteDestination::isAvailable(const HalvexProduct& product) const {
    if (kind_ == Case::products || kind_ == Case::emailSubscriptions)
        return product.permitsExternalProductRecommendations();
    return true;
}

} // namespace halvex
