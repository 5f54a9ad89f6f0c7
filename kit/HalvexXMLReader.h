#pragma once

#include "kit/HalvexXMLNode.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace halvex {

// Reads a small, plain UTF-8 reply of the maker's web service: no document
// type, no entity declaration, no external entity, at most `limit` bytes,
// 4,096 elements and 16 levels. Keeps nothing between calls; any thread.
class HalvexXMLReader {
public:
    HalvexXMLReader() = delete;

    static constexpr std::size_t maximumElements = 4096;
    static constexpr std::size_t maximumDepth = 16;

    // Strict refuses CDATA and comments inside elements. Inside an element
    // whose lower-cased name is one of plainContentFields (lower case),
    // nested elements collapse into their parent's text, each followed by a
    // line feed, and "script" and "style" elements vanish with their text.
    // Throws HalvexError (invalid): "The XML response is invalid." before
    // parsing, "The XML response could not be verified." for anything found
    // while parsing. Never a partial tree.
    static HalvexXMLNode parse(std::string_view bytes, std::size_t limit, bool strict,
                               const std::set<std::string>& plainContentFields);
};

} // namespace halvex
