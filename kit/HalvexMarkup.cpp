#include "kit/HalvexMarkup.h"

#include "platform/AsciiCase.h"

#include <array>
#include <optional>
#include <utility>

namespace halvex::markup {

namespace {

constexpr std::array<std::string_view, 2> blockNames = {"script", "style"};

// Where a case-insensitive match of the lower-case ASCII `name` that starts
// at `at` ends, folding as ICU does: the long s stands for "s", the two
// "st" ligatures for "st".
std::optional<std::size_t> foldedMatchEnd(std::string_view text, std::size_t at,
                                          std::string_view name) {
    // Both names begin with "s": a cheap test first, for text full of "<".
    if (at >= text.size() ||
        (tervalane::ascii::lowercase(text[at]) != 's' && text[at] != '\xC5' && text[at] != '\xEF'))
        return std::nullopt;
    std::size_t matched = 0;
    while (matched < name.size()) {
        const std::string_view rest = text.substr(at);
        std::string_view folded;
        std::size_t length = 1;
        if (rest.empty())
            return std::nullopt;
        if (rest.starts_with("\xC5\xBF")) {
            folded = "s";
            length = 2;
        } else if (rest.starts_with("\xEF\xAC\x85") || rest.starts_with("\xEF\xAC\x86")) {
            folded = "st";
            length = 3;
        } else {
            const char lowered = tervalane::ascii::lowercase(rest.front());
            folded = std::string_view(&lowered, 1);
            if (name[matched] != lowered)
                return std::nullopt;
            ++matched;
            ++at;
            continue;
        }
        if (name.substr(matched, folded.size()) != folded)
            return std::nullopt;
        matched += folded.size();
        at += length;
    }
    return at;
}

// The first "</name>" at or after `from`, and where it ends.
std::optional<std::pair<std::size_t, std::size_t>>
closingTag(std::string_view text, std::size_t from, std::string_view name) {
    for (std::size_t at = text.find("</", from); at != std::string_view::npos;
         at = text.find("</", at + 1)) {
        const auto nameEnd = foldedMatchEnd(text, at + 2, name);
        if (nameEnd && *nameEnd < text.size() && text[*nameEnd] == '>')
            return std::pair{at, *nameEnd + 1};
    }
    return std::nullopt;
}

} // namespace

std::string withoutScriptAndStyleBlocks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Searches only move forward: once no closing tag of a name follows a
    // position, none follows any later one, and the same holds for ">".
    std::array<bool, blockNames.size()> unclosed{};
    std::size_t copied = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        for (std::size_t n = 0; n < blockNames.size(); ++n) {
            if (unclosed[n])
                continue;
            const auto nameEnd = foldedMatchEnd(text, at + 1, blockNames[n]);
            if (!nameEnd)
                continue;
            const std::size_t opened = text.find('>', *nameEnd);
            if (opened == std::string_view::npos) {
                out.append(text.substr(copied));
                return out;
            }
            const auto closed = closingTag(text, opened + 1, blockNames[n]);
            if (!closed) {
                unclosed[n] = true;
                break;
            }
            out.append(text.substr(copied, at - copied));
            copied = closed->second;
            at = copied - 1;
            break;
        }
    }
    out.append(text.substr(copied));
    return out;
}

std::string replacingTags(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', copied)) {
        const std::size_t closed = text.find('>', at);
        // Without a ">" after this "<", no later "<" has one either.
        if (closed == std::string_view::npos)
            break;
        out.append(text.substr(copied, at - copied));
        out.append(replacement);
        copied = closed + 1;
    }
    out.append(text.substr(copied));
    return out;
}

std::string decodingBasicEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> entities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"},   {"&gt;", ">"}, {"&quot;", "\""},
        {"&#39;", "'"},  {"&apos;", "'"}, {"&amp;", "&"}};
    std::string result(text);
    for (const auto& [entity, replacement] : entities) {
        std::string next;
        next.reserve(result.size());
        std::size_t copied = 0;
        for (std::size_t at = result.find(entity); at != std::string::npos;
             at = result.find(entity, copied)) {
            next.append(result, copied, at - copied);
            next.append(replacement);
            copied = at + entity.size();
        }
        next.append(result, copied);
        result = std::move(next);
    }
    return result;
}

} // namespace halvex::markup
