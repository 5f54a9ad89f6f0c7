/*
 * Splits a file name at its extension, builds the numbered suffix and trims the base to a byte
 * budget, the pieces a copy name is assembled from.
 */
#include "transport/CopyName.h"

#include "platform/Unicode.h"

namespace tervalane::copyName {

std::size_t extensionStart(std::string_view name) {
    const std::size_t point = name.rfind('.');
    if (point == std::string_view::npos || point == 0 || point + 1 == name.size())
        return std::string_view::npos;
    return point;
}

std::string numberSuffix(int number) {
    return " (" + std::to_string(number) + ")";
}

std::string_view wholeCharacterPrefix(std::string_view base, std::size_t room) {
    if (base.size() <= room)
        return base;
    // With "aéb" and room 2 the boundary at 3 stops the loop, leaving "a"; a first character that
    // does not fit leaves nothing.
    std::size_t end = 0;
    for (const std::size_t boundary : unicode::graphemeBoundaries(base)) {
        if (boundary > room)
            break;
        end = boundary;
    }
    return base.substr(0, end);
}

} // namespace tervalane::copyName
