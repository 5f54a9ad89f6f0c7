/*
 * Supplies the display side of a download row: state texts in both directions from one table, the
 * time left, and the state a row takes once its run has ended.
 */
#include "transfer/DownloadJob.h"

#include "transfer/core/RemainingTime.h"

#include <array>
#include <utility>

namespace tervalane {

namespace {

using State = DownloadJob::State;

constexpr std::array<std::pair<State, std::string_view>, 6> texts{{
    {State::queued, "Queued"},
    {State::running, "Downloading"},
    {State::paused, "Paused"},
    {State::cancelled, "Cancelled"},
    {State::completed, "Completed"},
    {State::failed, "Needs Review"},
}};

} // namespace

std::string DownloadJob::timeRemaining() const {
    // Passes whether the row is running along with the size, bytes received and rate; the wording
    // is left to remainingTimeText().
    return remainingTimeText(state == State::running, record.file.size(), received, bytesPerSecond);
}

std::string_view text(DownloadJob::State state) {
    for (const auto& [candidate, text] : texts)
        if (candidate == state)
            return text;
    // The fallback for a value without a row, "Queued" while that row is first.
    return texts.front().second;
}

std::optional<DownloadJob::State> downloadJobStateFromText(std::string_view text) {
    for (const auto& [state, candidate] : texts)
        if (candidate == text)
            return state;
    return std::nullopt;
}

DownloadJob::State endedRowState(TransferRecord::State saved) {
    switch (saved) {
    case TransferRecord::State::paused:
        return State::paused;
    case TransferRecord::State::cancelled:
        return State::cancelled;
    case TransferRecord::State::completed:
        return State::completed;
    // A record still saved as queued, for example, gives failed, shown as "Needs Review".
    default:
        return State::failed;
    }
}

} // namespace tervalane
