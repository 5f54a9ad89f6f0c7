#include "transport/LegacyLinePatterns.h"

#include <stdexcept>

namespace tervalane::DirectoryListing {

namespace {

const char16_t unixPattern[] =
    u"^([-dl])[rwxstST-]{9}[@+.]?[ \\t]+[0-9]+[ \\t]+([^ \\t]+)[ \\t]+([^ \\t]+)[ \\t]+([0-9]+)"
    u"[ \\t]+(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[ \\t]+([0-9]{1,2})[ \\t]+"
    u"([0-9]{4}|[0-9]{1,2}:[0-9]{2}) (.+)$";

const char16_t dosPattern[] = u"^([0-9]{2})[-/]([0-9]{2})[-/]([0-9]{2}|[0-9]{4})[ \\t]+([0-9]{1,2})"
                              u":([0-9]{2})(AM|PM)[ \\t]+(<DIR>|[0-9]+)[ \\t]+(.+)$";

std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, where, status));
    // The patterns are constants; failing here means ICU itself is broken.
    if (U_FAILURE(status))
        throw std::logic_error("listing pattern does not compile");
    return compiled;
}

// Function-local statics: compiled once, thread-safely, on first use.
const icu::RegexPattern& unixLinePattern() {
    static const auto pattern = compile(unixPattern, 0);
    return *pattern;
}

const icu::RegexPattern& dosLinePattern() {
    static const auto pattern = compile(dosPattern, UREGEX_CASE_INSENSITIVE);
    return *pattern;
}

std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status))
        throw std::bad_alloc();
    return matcher;
}

bool find(icu::RegexMatcher& matcher, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    matcher.reset(text);
    const bool found = matcher.find(0, status);
    return U_SUCCESS(status) && found;
}

std::string_view group(icu::RegexMatcher& matcher, int number, std::string_view line) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher.start(number, status);
    const int32_t end = matcher.end(number, status);
    return line.substr(std::size_t(start), std::size_t(end - start));
}

} // namespace

LegacyLineMatcher::LegacyLineMatcher()
    : unix_(matcherFor(unixLinePattern())), dos_(matcherFor(dosLinePattern())) {}

LegacyLine LegacyLineMatcher::match(std::string_view line) {
    const auto length = int32_t(line.size());
    char16_t* units = text_.getBuffer(length);
    if (!units)
        throw std::bad_alloc();
    for (int32_t i = 0; i < length; ++i)
        units[i] = char16_t(static_cast<unsigned char>(line[std::size_t(i)]));
    text_.releaseBuffer(length);

    if (find(*unix_, text_)) {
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
    }
    if (find(*dos_, text_)) {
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
    }
    return std::monostate{};
}

} // namespace tervalane::DirectoryListing
