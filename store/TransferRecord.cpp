#include "store/TransferRecord.h"

#include "platform/JsonCoding.h"

#include <array>
#include <utility>

namespace tervalane {

namespace {

constexpr std::array<std::pair<TransferRecord::State, std::string_view>, 7> stateTexts = {{
    {TransferRecord::State::queued, "queued"},
    {TransferRecord::State::running, "running"},
    {TransferRecord::State::paused, "paused"},
    {TransferRecord::State::cancelled, "cancelled"},
    {TransferRecord::State::committing, "committing"},
    {TransferRecord::State::completed, "completed"},
    {TransferRecord::State::failed, "failed"},
}};

} // namespace

std::string_view text(TransferRecord::State state) {
    for (const auto& [candidate, text] : stateTexts)
        if (candidate == state)
            return text;
    return "queued";
}

std::optional<TransferRecord::State> transferStateFromText(std::string_view text) {
    for (const auto& [state, candidate] : stateTexts)
        if (candidate == text)
            return state;
    return std::nullopt;
}

void from_json(const nlohmann::ordered_json& json, TransferRecord& record) {
    std::optional<Uuid> id = Uuid::parse(json::requiredString(json, "id"));
    if (!id)
        json::fail("id", "a UUID");
    std::optional<TransferRecord::State> state =
        transferStateFromText(json::requiredString(json, "state"));
    if (!state)
        json::fail("state", "a transfer state");
    record.id = *id;
    record.state = *state;
    record.nameConflict = json::optionalBool(json, "nameConflict");
    record.commitPending = json::optionalBool(json, "commitPending");
}

} // namespace tervalane
