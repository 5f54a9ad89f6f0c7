/*
 * Converts the folder collision policy to and from its stored text through one shared table, so
 * each text reads back as its policy.
 */
#include "transfer/DownloadFolderCollision.h"

#include <utility>

namespace tervalane {

namespace {

constexpr std::array<std::pair<DownloadFolderCollision, std::string_view>, 3> texts{{
    {DownloadFolderCollision::ask, "Stop for Review"},
    {DownloadFolderCollision::skip, "Skip"},
    {DownloadFolderCollision::keepBoth, "Keep Both"},
}};

} // namespace

std::string_view text(DownloadFolderCollision policy) {
    for (const auto& [candidate, text] : texts)
        if (candidate == policy)
            return text;
    // A value without a row gets the first text, so ask must stay first.
    return texts.front().second;
}

std::optional<DownloadFolderCollision> downloadFolderCollisionFromText(std::string_view text) {
    for (const auto& [policy, candidate] : texts)
        if (candidate == text)
            return policy;
    return std::nullopt;
}

DownloadFolderCollision downloadFolderCollisionSetting(std::optional<std::string_view> stored) {
    if (!stored)
        return DownloadFolderCollision::ask;
    // "Ask", a text of the file policy, has no row here and falls back to ask.
    return downloadFolderCollisionFromText(*stored).value_or(DownloadFolderCollision::ask);
}

} // namespace tervalane
