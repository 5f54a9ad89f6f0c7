#pragma once

#include <optional>
#include <string_view>

namespace tervalane {

// When an existing local file may be replaced by a download; stored as its text.
enum class FileReplacementRule {
    always,               // "Replace"
    newer,                // "Replace If Newer"
    differentSize,        // "Replace If Size Differs"
    newerOrDifferentSize, // "Replace If Newer or Size Differs"
};

std::string_view text(FileReplacementRule rule);
std::optional<FileReplacementRule> fileReplacementRuleFromText(std::string_view text);

} // namespace tervalane
