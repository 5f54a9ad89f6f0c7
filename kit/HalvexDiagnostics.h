#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

// The process-wide diagnostic log, kept in memory: the newest lines, each the
// UTC time in ISO 8601 form, two blanks and the recorded text.
class HalvexDiagnostics {
public:
    static constexpr std::size_t maximumLines = 10'000;
    static constexpr std::size_t maximumCharacters = 8'192;

    static HalvexDiagnostics& shared();

    // Keeps the first maximumCharacters user-perceived characters of the text
    // (a letter with its combining marks counts once) and drops the oldest
    // lines beyond maximumLines. Never fails.
    void record(std::string_view text);
    void clear();

    // Oldest first.
    std::vector<std::string> lines() const;
    // The lines joined by line feeds, without one at the end.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
};

} // namespace halvex
