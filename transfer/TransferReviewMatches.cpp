/*
 * Decides whether a row is unchanged since its review was opened. The cheap comparisons come
 * first, so records are encoded only when ID and state agree.
 */
#include "transfer/TransferReviewMatches.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tervalane {

namespace {

std::optional<std::string> sortedEncoding(const TransferRecord& record) {
    try {
        // nlohmann::json keeps its object keys sorted.
        return nlohmann::json(nlohmann::ordered_json(record)).dump();
    } catch (const std::exception&) {
        // dump() throws on text that is not valid UTF-8; even two identical records then do not
        // match.
        return std::nullopt;
    }
}

} // namespace

bool transferReviewMatches(const DownloadJob& reviewed, const DownloadJob& current) {
    if (reviewed.id() != current.id() || reviewed.state != current.state)
        return false;
    const std::optional<std::string> before = sortedEncoding(reviewed.record);
    const std::optional<std::string> now = sortedEncoding(current.record);
    return before && now && *before == *now;
}

} // namespace tervalane
