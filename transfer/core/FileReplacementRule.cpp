#include "transfer/core/FileReplacementRule.h"

#include <array>
#include <utility>

namespace tervalane {

namespace {

constexpr std::array<std::pair<FileReplacementRule, std::string_view>, 4> ruleTexts = {{
    {FileReplacementRule::always, "Replace"},
    {FileReplacementRule::newer, "Replace If Newer"},
    {FileReplacementRule::differentSize, "Replace If Size Differs"},
    {FileReplacementRule::newerOrDifferentSize, "Replace If Newer or Size Differs"},
}};

} // namespace

std::string_view text(FileReplacementRule rule) {
    for (const auto& [candidate, text] : ruleTexts)
        if (candidate == rule)
            return text;
    return "Replace";
}

std::optional<FileReplacementRule> fileReplacementRuleFromText(std::string_view text) {
    for (const auto& [rule, candidate] : ruleTexts)
        if (candidate == text)
            return rule;
    return std::nullopt;
}

} // namespace tervalane
