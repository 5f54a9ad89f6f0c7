#pragma once

#include "platform/Date.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tervalane {

// When an existing file may be replaced by an incoming one of the same name;
// stored as its text. Downloads, uploads and folder syncs all decide by it:
// for a download the incoming file is the server's, for an upload the local one.
enum class FileReplacementRule {
    always,               // "Replace"
    newer,                // "Replace If Newer"
    differentSize,        // "Replace If Size Differs"
    newerOrDifferentSize, // "Replace If Newer or Size Differs"
};

std::string_view text(FileReplacementRule rule);
std::optional<FileReplacementRule> fileReplacementRuleFromText(std::string_view text);

// Whether the existing file may be replaced. Newer means strictly later, with
// no tolerance; a rule that needs a fact it lacks throws
// TervalaneError.unknownComparison, except that a fact which already decides
// "replace" makes the missing one irrelevant.
bool permits(FileReplacementRule rule, std::optional<std::int64_t> incomingSize,
             std::optional<std::int64_t> existingSize, std::optional<Date> incomingTime,
             std::optional<Date> existingTime);

} // namespace tervalane
