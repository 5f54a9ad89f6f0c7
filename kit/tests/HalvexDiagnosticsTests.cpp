/*
 * Checks the log's time stamps, its limit on lines and its limit on the length of a message. The
 * tests share one process-wide log, so each clears it before recording. They read the result back
 * through text() or lines(), and message() strips the stamp so that the rest can be compared
 * exactly.
 */
#include "kit/HalvexDiagnostics.h"

#include <gtest/gtest.h>
#include <regex>

using halvex::HalvexDiagnostics;

namespace {

// The message part of a line: what follows the time and two blanks.
std::string message(const std::string& line) {
    // Only the time is matched by pattern: the library's matcher recurses
    // once per character and would overflow on long messages.
    EXPECT_TRUE(
        std::regex_match(line.substr(0, 22), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ  )")))
        << line.substr(0, 80);
    // The time takes 20 characters and the blanks two. A shorter line fails the check above but
    // still gets here, and substr would throw for a start beyond its end.
    return line.substr(std::min<std::size_t>(22, line.size()));
}

std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(HalvexDiagnostics, KeepsTheNewestLinesJoinedWithoutAFinalLineFeed) {
    HalvexDiagnostics& log = HalvexDiagnostics::shared();
    log.clear();
    EXPECT_EQ(log.text(), "");
    for (std::size_t i = 0; i <= HalvexDiagnostics::maximumLines; ++i)
        log.record("line " + std::to_string(i));

    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), HalvexDiagnostics::maximumLines);
    EXPECT_EQ(message(lines.front()), "line 1");
    EXPECT_EQ(message(lines.back()), "line 10000");
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9'999);
    EXPECT_TRUE(text.ends_with("  line 10000"));

    log.clear();
    log.record("two\nlines");
    EXPECT_EQ(message(log.text()), "two\nlines");
    log.clear();
    EXPECT_EQ(log.text(), "");
}

TEST(HalvexDiagnostics, CutsMessagesAtUserPerceivedCharacters) {
    const std::size_t limit = HalvexDiagnostics::maximumCharacters;
    struct Case {
        const char* what;
        std::string text;
        std::string kept;
    };
    const std::string combined = "e\xCC\x81"; // e and a combining acute: one character
    // The limit counts characters, not bytes or code points. In the second case limit - 1 letters
    // and one marked letter make limit characters but limit + 2 bytes, and the mark must stay with
    // its letter.
    const Case cases[] = {
        {"two-byte letters beyond the limit", repeated("é", limit + 1), repeated("é", limit)},
        {"a letter with its combining mark at the cut",
         repeated("a", limit - 1) + combined + "tail", repeated("a", limit - 1) + combined},
        {"letters with marks throughout", repeated(combined, 10'000), repeated(combined, limit)},
        {"exactly the limit", repeated("x", limit), repeated("x", limit)},
        {"bytes that are not UTF-8 count one each", repeated("\xFF", limit + 5),
         repeated("\xFF", limit)},
    };
    HalvexDiagnostics& log = HalvexDiagnostics::shared();
    for (const Case& c : cases) {
        // text() joins the lines in the log, so a message from an earlier case would spoil the
        // comparison.
        log.clear();
        log.record(c.text);
        EXPECT_EQ(message(log.text()), c.kept) << c.what;
    }
}
