#pragma once

#include <map>
#include <string>
#include <vector>

namespace halvex {

// One element of a feed reply as the kit's XML reader gives it.
struct HalvexXMLNode {
    std::string name; // as written: no namespace processing, case kept
    std::map<std::string, std::string> attributes;
    // The character data in document order, not trimmed; inside a
    // plain-content field also the text of the elements nested in it.
    std::string text;
    std::vector<HalvexXMLNode> children;

    friend bool operator==(const HalvexXMLNode&, const HalvexXMLNode&) = default;
};

} // namespace halvex
