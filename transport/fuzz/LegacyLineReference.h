/*
 * Reads a LIST line with two ICU regular expressions and returns the same LegacyLine variant as
 * the hand-written matcher, so that sameReading can compare both answers. Matcher compiles the
 * patterns once and overwrites one text buffer for each line, so an instance must not be used by
 * two threads at once. The text fields it returns are views into the caller's line and live only
 * as long as that line.
 */
#pragma once

#include "transport/LegacyLinePatterns.h"

#include <memory>
#include <stdexcept>
#include <unicode/regex.h>
#include <unicode/unistr.h>

// The LIST line patterns run by ICU's regular-expression engine: what the
// hand-written matcher must answer for every line.
namespace tervalane::DirectoryListing::reference {

// Exactly one space stands before the name, so further spaces belong to it. "-rw-r--r-- 1 bob
// staff 120 Mar 5 2024 a b" gives size "120", yearOrTime "2024" and name "a b". The dot does not
// match line terminators, which for ICU include U+0085.
inline const char16_t unixPattern[] =
    u"^([-dl])[rwxstST-]{9}[@+.]?[ \\t]+[0-9]+[ \\t]+([^ \\t]+)[ \\t]+([^ \\t]+)[ \\t]+([0-9]+)"
    u"[ \\t]+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[ \\t]+([0-9]{1,2})[ \\t]+"
    u"([0-9]{4}|[0-9]{1,2}:[0-9]{2}) (.+)$";

// Here all blanks before the name are skipped. A four-digit year matches because the two-digit
// choice fails when no blank follows it.
inline const char16_t dosPattern[] =
    u"^([0-9]{2})[-/]([0-9]{2})[-/]([0-9]{2}|[0-9]{4})[ \\t]+([0-9]{1,2})"
    u":([0-9]{2})(AM|PM)[ \\t]+(<DIR>|[0-9]+)[ \\t]+(.+)$";

class Matcher {
public:
    Matcher()
        : unix_(matcherFor(unixPattern, 0)), dos_(matcherFor(dosPattern, UREGEX_CASE_INSENSITIVE)) {
    }

    LegacyLine match(std::string_view line) {
        const auto length = int32_t(line.size());
        // Opens the string for writing; it is unusable until releaseBuffer sets its length.
        char16_t* units = text_.getBuffer(length);
        if (!units)
            throw std::bad_alloc();
        // One unit per byte keeps match offsets equal to byte offsets in the line, which group()
        // relies on. Decoding UTF-8 would shift them after the first multi-byte character.
        for (int32_t i = 0; i < length; ++i)
            units[i] = char16_t(static_cast<unsigned char>(line[std::size_t(i)]));
        text_.releaseBuffer(length);
        if (find(*unix_))
            return UnixLine{
                .type = line[0],
                .permissions = line.substr(1, 9),
                .owner = group(*unix_, 2, line),
                .group = group(*unix_, 3, line),
                .size = group(*unix_, 4, line),
                .month = group(*unix_, 5, line),
                .day = group(*unix_, 6, line),
                .yearOrTime = group(*unix_, 7, line),
                .name = group(*unix_, 8, line),
            };
        if (find(*dos_))
            return DosLine{
                .month = group(*dos_, 1, line),
                .day = group(*dos_, 2, line),
                .year = group(*dos_, 3, line),
                .hour = group(*dos_, 4, line),
                .minute = group(*dos_, 5, line),
                .half = group(*dos_, 6, line),
                .sizeOrDirectory = group(*dos_, 7, line),
                .name = group(*dos_, 8, line),
            };
        return std::monostate{};
    }

private:
    static std::unique_ptr<icu::RegexMatcher> matcherFor(const char16_t* pattern, uint32_t flags) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(
            new icu::RegexMatcher(icu::UnicodeString(pattern), flags, status));
        if (U_FAILURE(status))
            throw std::logic_error("listing pattern does not compile");
        return matcher;
    }

    bool find(icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        // The matcher refers to text_ without copying it, so text_ must not change until the
        // groups are read.
        matcher.reset(text_);
        const bool found = matcher.find(0, status);
        // An engine error counts as no match.
        return U_SUCCESS(status) && found;
    }

    // Call only after a successful find. Every group in both patterns is mandatory, so start is
    // not -1 then.
    static std::string_view group(icu::RegexMatcher& matcher, int number, std::string_view line) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t start = matcher.start(number, status);
        const int32_t end = matcher.end(number, status);
        return line.substr(std::size_t(start), std::size_t(end - start));
    }

    icu::UnicodeString text_;
    std::unique_ptr<icu::RegexMatcher> unix_;
    std::unique_ptr<icu::RegexMatcher> dos_;
};

// Whether both matchers read the line alike: each field the same bytes of it.
inline bool sameReading(const LegacyLine& a, const LegacyLine& b) {
    // Compares positions, not contents, so both readings must come from the same line buffer.
    const auto same = [](std::string_view x, std::string_view y) {
        return x.data() == y.data() && x.size() == y.size();
    };
    // Must come first, since std::get throws on a different alternative.
    if (a.index() != b.index())
        return false;
    if (const auto* x = std::get_if<UnixLine>(&a)) {
        const auto& y = std::get<UnixLine>(b);
        return x->type == y.type && same(x->permissions, y.permissions) &&
               same(x->owner, y.owner) && same(x->group, y.group) && same(x->size, y.size) &&
               same(x->month, y.month) && same(x->day, y.day) &&
               same(x->yearOrTime, y.yearOrTime) && same(x->name, y.name);
    }
    if (const auto* x = std::get_if<DosLine>(&a)) {
        const auto& y = std::get<DosLine>(b);
        return same(x->month, y.month) && same(x->day, y.day) && same(x->year, y.year) &&
               same(x->hour, y.hour) && same(x->minute, y.minute) && same(x->half, y.half) &&
               same(x->sizeOrDirectory, y.sizeOrDirectory) && same(x->name, y.name);
    }
    // Neither matcher recognised the line, which counts as agreement.
    return true;
}

} // namespace tervalane::DirectoryListing::reference
