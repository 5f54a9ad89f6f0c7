/*
 * Turns the XML of a news reply into at most one checked announcement. parse() picks the notice
 * element from the tree, reads its fields through field(), which enforces the same shape for each,
 * and passes title and link to HalvexAnnouncementContent. A malformed identifier, message or field
 * throws, whereas an unacceptable link only leads to a search of the message for a better one.
 */
#include "kit/HalvexAnnouncementFeed.h"

#include "kit/HalvexAnnouncementContent.h"
#include "kit/HalvexError.h"
#include "kit/HalvexXMLReader.h"
#include "platform/Unicode.h"

#include <charconv>
#include <memory>
#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <vector>

namespace halvex {

namespace {

constexpr const char* conflictingText = "The announcement feed contains conflicting notices.";
constexpr const char* invalidFieldText = "The announcement feed has an invalid field.";
constexpr const char* invalidIdentifierText = "The announcement identifier is invalid.";
constexpr const char* emptyText = "The announcement is empty.";

constexpr std::string_view noticeName = "latestnotice";

// The pointers refer into node's own children, so the tree must outlive them and stay unchanged.
std::vector<const HalvexXMLNode*> childrenNamed(const HalvexXMLNode& node, std::string_view name) {
    std::vector<const HalvexXMLNode*> found;
    for (const HalvexXMLNode& child : node.children)
        if (child.name == name)
            found.push_back(&child);
    return found;
}

// A field appears at most once, holds no elements, and reads trimmed; an
// absent optional field reads as empty.
std::string field(const HalvexXMLNode& notice, std::string_view name, bool required) {
    const std::vector<const HalvexXMLNode*> found = childrenNamed(notice, name);
    if (found.empty() && !required)
        return {};
    // A missing required field also ends here, since its count is 0 and not 1.
    if (found.size() != 1 || !found.front()->children.empty())
        throw HalvexError::invalid(invalidFieldText);
    return std::string(tervalane::unicode::trimmed(found.front()->text));
}

std::int64_t identifier(const std::string& text) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes ASCII digits only, but also a leading minus sign.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    // "007" reads as 7, while "+7", "-7", "0" and a number too large for 64 bits are all refused.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (!digits || error != std::errc() || stop != end || value <= 0)
        throw HalvexError::invalid(invalidIdentifierText);
    return value;
}

// Compiled once, on first use. A failed compile is kept as null, and trustedHref then finds no
// link for the rest of the process. The pattern can be shared between threads because each search
// makes its own matcher.
const icu::RegexPattern* hrefPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString(u"(?i)href\\s*=\\s*[\"']([^\"']+)[\"']"), 0, where, status));
        if (U_FAILURE(status))
            compiled.reset();
        return compiled;
    }();
    return pattern.get();
}

// The first link in the body that the trusted check accepts, its escaped
// ampersands read as plain ones.
std::optional<std::string> trustedHref(const std::string& body) {
    const icu::RegexPattern* pattern = hrefPattern();
    if (!pattern)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it must stay alive and unchanged
    // until the search is over.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(body);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        throw std::bad_alloc();
    // A refused link does not end the search; the next href in the body is tried.
    while (matcher->find(status) && U_SUCCESS(status)) {
        icu::UnicodeString link = matcher->group(1, status);
        if (U_FAILURE(status))
            break;
        link.findAndReplace(u"&amp;", u"&");
        std::string text;
        link.toUTF8String(text);
        if (auto trusted = HalvexAnnouncementContent::trustedURL(text))
            return trusted;
    }
    return std::nullopt;
}

} // namespace

std::optional<HalvexAnnouncement> HalvexAnnouncementFeed::parse(std::string_view body,
                                                                HalvexFeedPolicy policy) {
    const bool publicApp = policy == HalvexFeedPolicy::publicApp;
    const HalvexXMLNode document = HalvexXMLReader::parse(
        body, maximumFeedBytes, false,
        publicApp ? std::set<std::string>{"message"} : std::set<std::string>{});

    // Under the public policy the notice may be the root element itself. Otherwise only direct
    // children of the root are looked at, not deeper levels.
    std::vector<const HalvexXMLNode*> candidates;
    if (publicApp && document.name == noticeName)
        candidates.push_back(&document);
    else
        candidates = childrenNamed(document, noticeName);
    if (candidates.size() > 1)
        throw HalvexError::invalid(conflictingText);
    // A reply without a notice is a normal answer, not an error.
    if (candidates.empty())
        return std::nullopt;
    const HalvexXMLNode& notice = *candidates.front();

    HalvexAnnouncement announcement;
    announcement.identifier = identifier(field(notice, "UUID", true));
    announcement.messageHTML = field(notice, "message", true);
    if (announcement.messageHTML.empty())
        throw HalvexError::invalid(emptyText);
    // A missing title gives "From Halvex" only under the public policy. A title that is present
    // but cleans to nothing, such as the text "<b></b>", gets the general fallback under either
    // policy.
    const std::string title = field(notice, "title", false);
    announcement.title =
        publicApp && title.empty() ? "From Halvex" : HalvexAnnouncementContent::title(title);
    // An absent or refused url field does not throw. The first accepted href of the message takes
    // its place, and the link stays empty if there is none.
    announcement.link = HalvexAnnouncementContent::trustedURL(field(notice, "url", false));
    if (!announcement.link)
        announcement.link = trustedHref(announcement.messageHTML);
    return announcement;
}

} // namespace halvex
