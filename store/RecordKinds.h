#pragma once

#include "platform/Uuid.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

// The kinds of the workspace records. The writer of a kind is the only code
// that interprets its payloads; the store compares kinds byte for byte.
namespace tervalane::recordKind {

inline constexpr std::string_view site = "site";
inline constexpr std::string_view recent = "recent";
inline constexpr std::string_view sshTrust = "ssh-trust";
inline constexpr std::string_view grant = "grant";
inline constexpr std::string_view localPlace = "local-place";
inline constexpr std::string_view download = "download";
inline constexpr std::string_view queueEntry = "queue-entry";
inline constexpr std::string_view queueControl = "queue-control";
inline constexpr std::string_view upload = "upload";
inline constexpr std::string_view edit = "edit";
inline constexpr std::string_view uploadReplacement = "upload-replacement";

// The items of one upload batch are a kind of their own, so the batch's items
// can be cleared in one statement.
inline std::string uploadItems(const Uuid& batch) {
    return "upload-items." + batch.text();
}

// The id of item number within its batch's kind: eight decimal digits with
// leading zeros, so ids sort in item order.
inline std::string uploadItemID(std::uint32_t number) {
    if (number > 99'999'999)
        throw std::out_of_range("an upload item number has at most eight digits");
    char text[9];
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(number));
    return text;
}

} // namespace tervalane::recordKind
