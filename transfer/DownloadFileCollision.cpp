/*
 * Converts the file collision policy to and from its stored text, using one table for both
 * directions so the two can't drift apart.
 */
#include "transfer/DownloadFileCollision.h"

#include <utility>

namespace tervalane {

namespace {

constexpr std::array<std::pair<DownloadFileCollision, std::string_view>, 4> texts{{
    {DownloadFileCollision::ask, "Ask"},
    {DownloadFileCollision::skip, "Skip"},
    {DownloadFileCollision::keepBoth, "Keep Both"},
    {DownloadFileCollision::replace, "Replace (Keep Backup)"},
}};

} // namespace

std::string_view text(DownloadFileCollision policy) {
    for (const auto& [candidate, text] : texts)
        if (candidate == policy)
            return text;
    // Reached only by a value without a row; the first row must therefore stay ask.
    return texts.front().second;
}

std::optional<DownloadFileCollision> downloadFileCollisionFromText(std::string_view text) {
    for (const auto& [policy, candidate] : texts)
        if (candidate == text)
            return policy;
    return std::nullopt;
}

DownloadFileCollision downloadFileCollisionSetting(std::optional<std::string_view> stored) {
    if (!stored)
        return DownloadFileCollision::ask;
    // "replace" matches no row, as the comparison is exact, so it reads as ask.
    return downloadFileCollisionFromText(*stored).value_or(DownloadFileCollision::ask);
}

} // namespace tervalane
