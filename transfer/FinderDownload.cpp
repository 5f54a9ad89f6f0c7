/*
 * Translates a download's state to its display text and back through one table, and derives the
 * time left from the row's own figures.
 */
#include "transfer/FinderDownload.h"

#include "transfer/core/RemainingTime.h"

#include <array>
#include <utility>

namespace tervalane {

namespace {

using State = FinderDownload::State;

// Both lookups read this table, so each state needs one entry and the texts must differ.
constexpr std::array<std::pair<State, std::string_view>, 5> texts{{
    {State::queued, "Queued"},
    {State::running, "Downloading"},
    {State::completed, "Completed"},
    {State::cancelled, "Cancelled"},
    {State::failed, "Needs Review"},
}};

} // namespace

std::string FinderDownload::timeRemaining() const {
    return remainingTimeText(state == State::running, totalBytes, received, bytesPerSecond);
}

std::string_view text(FinderDownload::State state) {
    for (const auto& [candidate, text] : texts)
        if (candidate == state)
            return text;
    // Only a state without a table entry gets here, and it would read "Queued".
    return texts.front().second;
}

std::optional<FinderDownload::State> finderDownloadStateFromText(std::string_view text) {
    // The match is exact, case included: "queued" gives none.
    for (const auto& [state, candidate] : texts)
        if (candidate == text)
            return state;
    return std::nullopt;
}

} // namespace tervalane
