#pragma once

#include <string_view>
#include <variant>

namespace tervalane::DirectoryListing {

// The captured fields of a Unix long listing line, as views into its bytes.
struct UnixLine {
    char type;                    // '-', 'd' or 'l'
    std::string_view permissions; // the nine bytes after the type character
    std::string_view owner;
    std::string_view group;
    std::string_view size;
    std::string_view month;
    std::string_view day;
    std::string_view yearOrTime;
    std::string_view name;
};

// The captured fields of a DOS or IIS listing line, as views into its bytes.
struct DosLine {
    std::string_view month;
    std::string_view day;
    std::string_view year;
    std::string_view hour;
    std::string_view minute;
    std::string_view half; // AM or PM in any letter case
    std::string_view sizeOrDirectory;
    std::string_view name;
};

using LegacyLine = std::variant<std::monostate, UnixLine, DosLine>;

// Matches a LIST line against the Unix pattern first and the DOS pattern
// second, exactly as these regular expressions do with ICU's semantics (each
// byte read as the character of the same number; the DOS one ignoring case):
//   ^([-dl])[rwxstST-]{9}[@+.]?[ \t]+[0-9]+[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]+
//   ([0-9]+)[ \t]+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[ \t]+
//   ([0-9]{1,2})[ \t]+([0-9]{4}|[0-9]{1,2}:[0-9]{2}) (.+)$
//   ^([0-9]{2})[-/]([0-9]{2})[-/]([0-9]{2}|[0-9]{4})[ \t]+([0-9]{1,2}):([0-9]{2})
//   (AM|PM)[ \t]+(<DIR>|[0-9]+)[ \t]+(.+)$
// Scanned by hand: every field ends where its run of bytes ends, so nothing
// needs the backtracking a regular expression engine spends its time on.
// The views stay valid as long as the line's bytes do.
LegacyLine matchLegacyLine(std::string_view line);

} // namespace tervalane::DirectoryListing
