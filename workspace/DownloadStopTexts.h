#pragma once

// The details a stopped download's record and row show.
namespace tervalane::downloadStopText {

inline constexpr const char* pausedByUser = "Paused by user.";
inline constexpr const char* cancelled = "Cancelled by user. Existing partials are preserved.";
inline constexpr const char* paused = "Paused. The saved prefix will be checked before resuming.";
inline constexpr const char* unsaved =
    "The transfer stopped, but its final state could not be saved. Review it before resuming.";

} // namespace tervalane::downloadStopText
