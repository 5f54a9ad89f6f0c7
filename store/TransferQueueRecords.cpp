#include "store/TransferQueueRecords.h"

namespace tervalane {

namespace {

constexpr std::string_view prefix = "tervalane-transfer:";

} // namespace

std::string_view text(TransferQueueID::Direction direction) {
    return direction == TransferQueueID::Direction::download ? "download" : "upload";
}

std::optional<TransferQueueID::Direction> directionFromText(std::string_view text) {
    if (text == "download")
        return TransferQueueID::Direction::download;
    if (text == "upload")
        return TransferQueueID::Direction::upload;
    return std::nullopt;
}

std::string TransferQueueID::rawValue() const {
    return std::string(prefix) + std::string(text(direction)) + ":" + id.text();
}

std::optional<TransferQueueID> TransferQueueID::fromRawValue(std::string_view text) {
    if (!text.starts_with(prefix))
        return std::nullopt;
    std::string_view rest = text.substr(prefix.size());
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::optional<Direction> direction = directionFromText(rest.substr(0, colon));
    std::optional<Uuid> id = Uuid::parse(rest.substr(colon + 1));
    if (!direction || !id)
        return std::nullopt;
    TransferQueueID parsed{*direction, *id};
    // The parser accepts lower case; a stored key must be the one spelling.
    if (parsed.rawValue() != text)
        return std::nullopt;
    return parsed;
}

std::optional<TransferQueuePriority> priorityFromStored(std::int64_t value) {
    if (value < -1 || value > 1)
        return std::nullopt;
    return static_cast<TransferQueuePriority>(value);
}

std::string_view text(TransferQueueIntent intent) {
    switch (intent) {
    case TransferQueueIntent::running:
        return "running";
    case TransferQueueIntent::paused:
        return "paused";
    case TransferQueueIntent::cancelled:
        return "cancelled";
    }
    return "running";
}

std::optional<TransferQueueIntent> intentFromText(std::string_view text) {
    for (TransferQueueIntent intent : {TransferQueueIntent::running, TransferQueueIntent::paused,
                                       TransferQueueIntent::cancelled})
        if (tervalane::text(intent) == text)
            return intent;
    return std::nullopt;
}

} // namespace tervalane
