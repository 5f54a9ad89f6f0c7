/*
 * Computes modes from an edit made of a mask and bits: the mask picks the bits to change, and bits
 * gives their new values. Bits outside the mask stay as they are in each mode. Nothing here keeps
 * state.
 */
#include "ui/permissions/PermissionEditing.h"

#include <algorithm>
#include <cstdio>

namespace tervalane::PermissionEditing {

std::vector<std::int64_t> editedModes(const std::vector<std::int64_t>& modes,
                                      const RemoteMode::Edit& edit) {
    std::vector<std::int64_t> edited;
    edited.reserve(modes.size());
    // With mask 0777 and bits 0644, mode 04755 becomes 04644: the special bit is outside the mask
    // and stays.
    for (std::int64_t mode : modes)
        edited.push_back((edit.bits & edit.mask) | (mode & ~edit.mask));
    return edited;
}

std::int64_t modifiedCount(const std::vector<std::int64_t>& modes, const RemoteMode::Edit& edit) {
    return std::ranges::count_if(
        modes, [&](std::int64_t mode) { return ((edit.bits ^ mode) & edit.mask) != 0; });
}

BitState bitState(const std::vector<std::int64_t>& edited, std::int64_t bit) {
    const auto having = std::ranges::count_if(edited, [&](std::int64_t m) { return m & bit; });
    // Tested first, since an empty list would otherwise count as on: zero of zero.
    if (having == 0)
        return BitState::off;
    return having == static_cast<std::int64_t>(edited.size()) ? BitState::on : BitState::mixed;
}

std::string placeholder(const std::vector<std::int64_t>& edited) {
    if (edited.empty() ||
        std::ranges::any_of(edited, [&](std::int64_t m) { return m != edited.front(); }))
        return "Mixed";
    char text[8];
    // The mask limits the text to four digits, which fit the buffer with the terminator.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(edited.front() & 07777));
    return text;
}

bool invalidOctal(std::string_view text) {
    if (text.empty())
        return false;
    return (text.size() != 3 && text.size() != 4) ||
           std::ranges::any_of(text, [](char c) { return c < '0' || c > '7'; });
}

RemoteMode::Edit octalEdit(std::string_view text, const RemoteMode::Edit& previous) {
    if (text.empty())
        return {};
    if (invalidOctal(text))
        return previous;
    // For "755" the value runs 7, 61, 493, which is 0755.
    std::int64_t value = 0;
    for (char digit : text)
        value = value * 8 + (digit - '0');
    return {.mask = text.size() == 3 ? 0777 : 07777, .bits = value};
}

RemoteMode::Edit clickedEdit(const RemoteMode::Edit& edit, std::int64_t bit, BitState shown) {
    // Clearing a bit still adds it to the mask below, which is what forces it off on the targets.
    const std::int64_t bits = shown == BitState::on ? edit.bits & ~bit : edit.bits | bit;
    return {.mask = edit.mask | bit, .bits = bits};
}

} // namespace tervalane::PermissionEditing
