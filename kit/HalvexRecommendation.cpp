/*
 * Checks the fields of one recommendation and builds it from them. make() runs the text checks
 * first, then the resource name, then the page, and throws at the first failure, so an object it
 * returns has passed them all. The text checks decode the bytes first, and text that cannot be
 * decoded fails. The slug at the end of a product page obeys the same character rule as an id.
 */
#include "kit/HalvexRecommendation.h"

#include "kit/HalvexError.h"
#include "kit/HalvexWebsiteURL.h"
#include "platform/Unicode.h"
#include "platform/UrlParts.h"

#include <unicode/uchar.h>

namespace halvex {

namespace {

namespace unicode = tervalane::unicode;

const std::string invalidText = "A recommendation has an invalid name or description.";
const std::string invalidImage = "A recommendation must name a bundled image resource.";
const std::string untrustedPage = "A recommendation must use a trusted Halvex product page.";

// Letters, marks and numbers of any script, "-" and "_".
bool isIdentifierText(std::string_view text) {
    const auto scalars = unicode::decodeUtf8(text);
    if (!scalars || scalars->empty())
        return false;
    for (const char32_t scalar : *scalars) {
        // The macro gives a mask with one bit set for the scalar's general category, so a single
        // AND tests all three groups.
        const auto category = U_GET_GC_MASK(UChar32(scalar));
        if (!(category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) && scalar != U'-' &&
            scalar != U'_')
            return false;
    }
    return true;
}

bool hasControlOrFormat(const std::u32string& scalars) {
    for (const char32_t scalar : scalars)
        if (unicode::isControl(scalar) || unicode::isFormat(scalar))
            return true;
    return false;
}

// Something left once trimmed, at most limit user-perceived characters,
// nothing that hides or reorders text.
bool isDisplayText(std::string_view text, std::size_t limit) {
    const auto scalars = unicode::decodeUtf8(text);
    if (!scalars || unicode::trimmed(text).empty() || hasControlOrFormat(*scalars))
        return false;
    // There is one boundary more than there are characters: "abc" has 4, so 3 is compared with the
    // limit. The trim check above has already refused empty text.
    return unicode::graphemeBoundaries(text).size() - 1 <= limit;
}

// Accepts a plain file name only: path separators, ":" and the two dot names are refused, so the
// name cannot lead to another folder. The limit of 160 counts bytes.
bool isResourceName(std::string_view name) {
    const auto scalars = unicode::decodeUtf8(name);
    return scalars && !name.empty() && name.size() <= 160 && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos && !hasControlOrFormat(*scalars);
}

// A trusted page whose path is exactly "/products/" and a slug.
bool isProductPage(std::string_view url) {
    if (!HalvexWebsiteURL::isTrusted(url))
        return false;
    const auto parts = tervalane::UrlParts::parseReference(url);
    if (!parts)
        return false;
    std::vector<std::string_view> components;
    std::string_view path = parts->percentEncodedPath;
    // Empty components are skipped: "/products/abc" splits into "", "products" and "abc", and the
    // last two are kept.
    while (!path.empty()) {
        const auto slash = path.find('/');
        const auto component = path.substr(0, slash);
        if (!component.empty())
            components.push_back(component);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    // The path is still percent-encoded here, so a slug with an escape fails on its "%".
    return components.size() == 2 && components[0] == "products" && isIdentifierText(components[1]);
}

} // namespace

HalvexRecommendation HalvexRecommendation::make(std::string id, std::string title,
                                                std::string summary, std::string imageResourceName,
                                                std::string url,
                                                HalvexRecommendationArtworkBundle artworkBundle) {
    // The id is limited to 80 bytes, while the 100 and 240 of title and summary count
    // user-perceived characters.
    if (id.size() > 80 || !isIdentifierText(id) || !isDisplayText(title, 100) ||
        !isDisplayText(summary, 240))
        throw HalvexError::invalid(invalidText);
    if (!isResourceName(imageResourceName))
        throw HalvexError::invalid(invalidImage);
    if (!isProductPage(url))
        throw HalvexError::invalid(untrustedPage);
    // The arguments are moved from only now, after the checks have read them.
    HalvexRecommendation recommendation;
    recommendation.id_ = std::move(id);
    recommendation.title_ = std::move(title);
    recommendation.summary_ = std::move(summary);
    recommendation.imageResourceName_ = std::move(imageResourceName);
    recommendation.artworkBundle_ = artworkBundle;
    recommendation.url_ = std::move(url);
    return recommendation;
}

} // namespace halvex
