/*
 * Keeps the replacement rules and their stored texts in one table, and decides from sizes and
 * times whether an incoming file may take an existing one's place.
 */
#include "transfer/core/FileReplacementRule.h"

#include "transport/TervalaneError.h"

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
    // Reached only by a value outside the enumeration, which then reads as the rule that always
    // replaces.
    return "Replace";
}

// The match is exact, letter case included; other text, even an empty one, gives nullopt and no
// default rule.
std::optional<FileReplacementRule> fileReplacementRuleFromText(std::string_view text) {
    for (const auto& [rule, candidate] : ruleTexts)
        if (candidate == text)
            return rule;
    return std::nullopt;
}

bool permits(FileReplacementRule rule, std::optional<std::int64_t> incomingSize,
             std::optional<std::int64_t> existingSize, std::optional<Date> incomingTime,
             std::optional<Date> existingTime) {
    // Stays empty unless both times are given, so a missing time is told apart from "not newer".
    // The sizes below work the same way.
    std::optional<bool> newer;
    if (incomingTime && existingTime)
        newer = *incomingTime > *existingTime;
    std::optional<bool> sizesDiffer;
    if (incomingSize && existingSize)
        sizesDiffer = *incomingSize != *existingSize;

    const auto known = [](const std::optional<bool>& fact) {
        if (!fact)
            throw TervalaneError(TervalaneError::Case::unknownComparison);
        return *fact;
    };
    switch (rule) {
    case FileReplacementRule::always:
        return true;
    case FileReplacementRule::newer:
        return known(newer);
    case FileReplacementRule::differentSize:
        return known(sizesDiffer);
    case FileReplacementRule::newerOrDifferentSize:
        // With no times, sizes 10 and 12 return true here, while sizes 10 and 10 go on to
        // known(newer), which throws.
        if (newer == true || sizesDiffer == true)
            return true;
        return known(newer) || known(sizesDiffer);
    }
    return false;
}

} // namespace tervalane
