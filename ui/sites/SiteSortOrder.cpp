/*
 * Maps the four sort orders to their stored texts and menu titles, and compares two sites under
 * one of them. precedes() turns each site into six texts, most significant first, and the first
 * pair that differs decides. compareTexts() settles a pair by the file manager's order and falls
 * back on tieBreak() when that calls two different texts equal.
 */
#include "ui/sites/SiteSortOrder.h"

#include "platform/Unicode.h"

#include <memory>
#include <unicode/coll.h>
#include <unicode/stringpiece.h>

namespace tervalane {

namespace {

// The tie-break of two texts the file manager's order calls equal: a
// comparison that also weighs case and width, then the bytes.
int tieBreak(std::string_view a, std::string_view b) {
    // Made once per thread at first use, since creating a collator is costly. If ICU reports a
    // failure it stays null, and the byte comparison at the end decides alone.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(
            icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        else
            made->setStrength(icu::Collator::TERTIARY);
        return made;
    }();
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compareUTF8(
            icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL)
            return result;
    }
    // Reached without a collator, after a failed comparison, or when even case and width show no
    // difference. The caller passes only texts that differ, so the result here is not 0.
    return a.compare(b);
}

// Returns 0 only for identical texts, which is what lets precedes() move on to the next key
// without losing a difference.
int compareTexts(std::string_view a, std::string_view b) {
    const int primary = unicode::localizedStandardCompare(a, b);
    return primary != 0 || a == b ? primary : tieBreak(a, b);
}

} // namespace

const std::array<SiteSortOrder, 4>& SiteSortOrder::allCases() {
    static const std::array<SiteSortOrder, 4> cases{
        SiteSortOrder(Case::name), SiteSortOrder(Case::server), SiteSortOrder(Case::protocolName),
        SiteSortOrder(Case::username)};
    return cases;
}

bool SiteSortOrder::isRawValue(std::string_view text) {
    for (SiteSortOrder order : allCases())
        if (order.rawValue() == text)
            return true;
    return false;
}

SiteSortOrder SiteSortOrder::fromStored(std::string_view text) {
    for (SiteSortOrder order : allCases())
        if (order.rawValue() == text)
            return order;
    return Case::name;
}

std::string_view SiteSortOrder::rawValue() const {
    switch (kind_) {
    case Case::name:
        return "name";
    case Case::server:
        return "server";
    case Case::protocolName:
        return "protocolName";
    case Case::username:
        return "username";
    }
    return "name";
}

std::string_view SiteSortOrder::title() const {
    switch (kind_) {
    case Case::name:
        return "Name";
    case Case::server:
        return "Server";
    case Case::protocolName:
        return "Protocol";
    case Case::username:
        return "Username";
    }
    return "Name";
}

// Sorting by server, two sites on the same host tie on the first key and are then ordered by name.
// The chosen key may appear twice in the array, as host does here; the second comparison ties
// again and changes nothing.
bool SiteSortOrder::precedes(const SavedSite& a, const SavedSite& b, bool ascending) const {
    const auto keys = [this](const SavedSite& site) {
        std::string primary;
        switch (kind_) {
        case Case::name:
            primary = site.name;
            break;
        case Case::server:
            primary = site.host;
            break;
        case Case::protocolName:
            primary = std::string(site.mode.rawValue());
            break;
        case Case::username:
            primary = site.username;
            break;
        }
        return std::array<std::string, 6>{
            primary,       site.name, site.host, site.username, std::to_string(site.port),
            site.id.text()};
    };
    const std::array<std::string, 6> left = keys(a);
    const std::array<std::string, 6> right = keys(b);
    for (std::size_t index = 0; index < left.size(); ++index) {
        const int order = compareTexts(left[index], right[index]);
        // Descending flips the test on the first difference rather than negating the final answer,
        // so equal sites don't end up preceding each other.
        if (order != 0)
            return ascending ? order < 0 : order > 0;
    }
    // A site compared with itself gets here and precedes neither way, as sorting algorithms
    // require.
    return false;
}

} // namespace tervalane
