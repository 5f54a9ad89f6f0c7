/*
 * Turns a version-check reply into a HalvexUpdate and answers the questions asked of it later.
 * parse reads the XML, picks the one child of the root that bears the family name, and reads its
 * fields in turn, throwing at the first bad one. A returned update therefore has a version its
 * policy can parse. The policy travels with the update, so systemRequirementsMet compares by the
 * same rules that parse applied.
 */
#include "kit/HalvexUpdateFeed.h"

#include "kit/HalvexAnnouncementContent.h"
#include "kit/HalvexError.h"
#include "kit/HalvexPublicFeeds.h"
#include "kit/HalvexXMLReader.h"
#include "platform/AsciiCase.h"
#include "platform/SystemVersion.h"
#include "platform/Unicode.h"
#include "platform/UrlParts.h"

#include <vector>

namespace halvex {

namespace {

constexpr const char* conflictingText = "The software update feed has conflicting fields.";

// Looks at direct children only and returns pointers into node.children, so the node must outlive
// the result and stay unchanged meanwhile.
std::vector<const HalvexXMLNode*> childrenNamed(const HalvexXMLNode& node, std::string_view name) {
    std::vector<const HalvexXMLNode*> found;
    for (const HalvexXMLNode& child : node.children)
        if (child.name == name)
            found.push_back(&child);
    return found;
}

// Absent reads as empty; repeated or holding elements is a conflict.
std::string field(const HalvexXMLNode& product, std::string_view name) {
    const std::vector<const HalvexXMLNode*> found = childrenNamed(product, name);
    if (found.empty())
        return {};
    if (found.size() != 1 || !found.front()->children.empty())
        throw HalvexError::invalid(conflictingText);
    return std::string(tervalane::unicode::trimmed(found.front()->text));
}

// https with a host and without credentials; under publicApp also on the
// maker's website.
std::optional<std::string> downloadAddress(const std::string& text, HalvexFeedPolicy policy) {
    // The scheme is lowercased only for the comparison; the address is returned with the spelling
    // it had in the feed.
    const auto parts = tervalane::UrlParts::parseReference(text);
    if (!parts || tervalane::ascii::lowercased(parts->scheme) != "https" || parts->host.empty() ||
        parts->percentEncodedUser || parts->percentEncodedPassword)
        return std::nullopt;
    if (policy == HalvexFeedPolicy::publicApp && !HalvexAnnouncementContent::trustedURL(text))
        return std::nullopt;
    return text;
}

} // namespace

HalvexUpdate HalvexUpdateFeed::parse(std::string_view body, const std::string& family,
                                     HalvexFeedPolicy policy) {
    const std::set<std::string> plainContent = policy == HalvexFeedPolicy::publicApp
                                                   ? std::set<std::string>{"releasenotes"}
                                                   : std::set<std::string>{};
    // products and product point into root, so root has to stay alive until the last field is
    // read.
    const HalvexXMLNode root = HalvexXMLReader::parse(body, maximumReplyBytes, false, plainContent);
    const std::vector<const HalvexXMLNode*> products = childrenNamed(root, family);
    if (products.size() != 1)
        throw HalvexError::service(
            "This product was not found unambiguously in the software update feed.");
    const HalvexXMLNode& product = *products.front();

    HalvexUpdate update;
    update.comparisonPolicy = policy;
    update.version = field(product, "version");
    if (!policy.versionComponents(update.version))
        throw HalvexError::invalid("The update version is invalid.");
    const std::string required = field(product, "requirements_mac_sysvers");
    const std::string minimum = field(product, "minimumSystemVersion");
    // requirements_mac_sysvers wins when both are given: "12.0" there and "11.0" in
    // minimumSystemVersion keeps "12.0". Both are read before the choice, so a repeated element
    // throws even when its value would not be used. If both are empty, there is no minimum.
    update.minimumSystemVersion = required.empty() ? minimum : required;
    if (!update.minimumSystemVersion.empty() &&
        !policy.versionComponents(update.minimumSystemVersion))
        throw HalvexError::invalid("The update system requirements are invalid.");
    const std::string address = field(product, "macpath");
    update.downloadURL = downloadAddress(address, policy);
    // Under publicApp a refused address fails the whole parse, while an absent one just leaves
    // downloadURL empty. Under another policy a refused address is dropped without an error, so
    // callers must expect an update with no download.
    if (policy == HalvexFeedPolicy::publicApp && !address.empty() && !update.downloadURL)
        throw HalvexError::invalid("The update feed did not contain a trusted download address.");
    update.releaseNotesHTML = field(product, "releasenotes");
    update.requirements = field(product, "requirements_mac");
    return update;
}

std::string HalvexUpdate::notes() const {
    return HalvexPublicFeeds::plainText(releaseNotesHTML);
}

bool HalvexUpdate::systemRequirementsMet() const {
    return systemRequirementsMet(tervalane::platform::systemVersionTriple());
}

bool HalvexUpdate::systemRequirementsMet(std::string_view systemVersion) const {
    if (minimumSystemVersion.empty())
        return true;
    // compare gives no order when it cannot compare the two, and that counts as not met. Equal
    // versions pass: 6.1.0 meets a minimum of 6.1.0, and 5.9.0 does not.
    const auto order = comparisonPolicy.compare(systemVersion, minimumSystemVersion);
    return order && *order != std::strong_ordering::less;
}

} // namespace halvex
