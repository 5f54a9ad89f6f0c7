#pragma once

#include "platform/Uuid.h"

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

} // namespace tervalane::recordKind
