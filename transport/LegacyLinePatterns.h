#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <unicode/regex.h>
#include <unicode/unistr.h>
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

// Matches LIST lines against the Unix pattern first and the DOS pattern
// second, with ICU's regular-expression semantics. The patterns are compiled
// once per process and shared; a matcher belongs to one parse on one thread.
class LegacyLineMatcher {
public:
    LegacyLineMatcher();
    LegacyLineMatcher(const LegacyLineMatcher&) = delete;
    LegacyLineMatcher& operator=(const LegacyLineMatcher&) = delete;

    // Every byte is read as the character of the same number, so each
    // captured character is exactly one byte of the line. The views stay
    // valid as long as the line's bytes do.
    LegacyLine match(std::string_view line);

private:
    icu::UnicodeString text_;
    std::unique_ptr<icu::RegexMatcher> unix_;
    std::unique_ptr<icu::RegexMatcher> dos_;
};

} // namespace tervalane::DirectoryListing
