#include "transport/LegacyLinePatterns.h"

#include <array>
#include <optional>

namespace tervalane::DirectoryListing {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// What "." does not match and "$" may stand before: the line terminators
// among the characters a byte can be.
bool isLineTerminator(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 0x0A && byte <= 0x0D) || byte == 0x85;
}

char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Reads a line from left to right; every take* consumes what it returns.
class Scanner {
public:
    explicit Scanner(std::string_view line) : line_(line) {}

    std::size_t at() const { return at_; }
    std::string_view rest() const { return line_.substr(at_); }
    std::string_view from(std::size_t start) const { return line_.substr(start, at_ - start); }

    // The longest run (at least `least` long) of bytes that `fits`.
    template <typename Fits> std::string_view takeRun(Fits&& fits, std::size_t least = 1) {
        const std::size_t start = at_;
        while (at_ < line_.size() && fits(line_[at_]))
            ++at_;
        if (at_ - start < least) {
            at_ = start;
            return {};
        }
        return from(start);
    }
    bool takeBlanks() { return !takeRun(isBlank).empty(); }
    std::string_view takeDigits() { return takeRun(isDigit); }

    bool take(char c) {
        if (at_ < line_.size() && line_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool takeOneOf(std::string_view set) {
        if (at_ < line_.size() && set.find(line_[at_]) != std::string_view::npos) {
            ++at_;
            return true;
        }
        return false;
    }
    // Letters compared without case, as a case-insensitive pattern does for
    // every byte (no character up to U+00FF folds to an ASCII letter other
    // than its own upper or lower case).
    bool takeIgnoringCase(std::string_view lower) {
        if (line_.size() - at_ < lower.size())
            return false;
        for (std::size_t i = 0; i < lower.size(); ++i)
            if (lowered(line_[at_ + i]) != lower[i])
                return false;
        at_ += lower.size();
        return true;
    }
    bool nextIs(char c) const { return at_ < line_.size() && line_[at_] == c; }
    bool nextIsBlank() const { return at_ < line_.size() && isBlank(line_[at_]); }

private:
    std::string_view line_;
    std::size_t at_ = 0;
};

// "(.+)$" on `rest`: the bytes before the first line terminator, at least
// one, when only one terminator (or CR LF) may follow them.
std::string_view tailName(std::string_view rest) {
    std::size_t end = 0;
    while (end < rest.size() && !isLineTerminator(rest[end]))
        ++end;
    const std::string_view after = rest.substr(end);
    const bool endsThere = after.empty() || after.size() == 1 || after == "\r\n";
    if (end == 0 || !endsThere)
        return {};
    return rest.substr(0, end);
}

// "[0-9]{1,2}" before a byte that `next` requires: the one or two digits.
std::string_view oneOrTwoDigits(Scanner& scan) {
    const std::string_view digits = scan.takeDigits();
    return digits.size() <= 2 ? digits : std::string_view{};
}

std::optional<UnixLine> unixLine(std::string_view line) {
    Scanner scan(line);
    UnixLine matched{};
    if (!scan.takeOneOf("-dl"))
        return std::nullopt;
    matched.type = line[0];
    for (int i = 0; i < 9; ++i)
        if (!scan.takeOneOf("rwxstST-"))
            return std::nullopt;
    matched.permissions = line.substr(1, 9);
    scan.takeOneOf("@+.");
    if (!scan.takeBlanks() || scan.takeDigits().empty() || !scan.takeBlanks())
        return std::nullopt;
    const auto notBlank = [](char c) {
        return !isBlank(c);
    };
    matched.owner = scan.takeRun(notBlank);
    if (matched.owner.empty() || !scan.takeBlanks())
        return std::nullopt;
    matched.group = scan.takeRun(notBlank);
    if (matched.group.empty() || !scan.takeBlanks())
        return std::nullopt;
    matched.size = scan.takeDigits();
    if (matched.size.empty() || !scan.takeBlanks())
        return std::nullopt;
    static constexpr std::array<std::string_view, 12> months{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string_view month = scan.rest().substr(0, 3);
    bool known = false;
    for (std::string_view name : months)
        known = known || month == name;
    if (!known)
        return std::nullopt;
    matched.month = month;
    for (int i = 0; i < 3; ++i)
        scan.take(month[std::size_t(i)]);
    if (!scan.takeBlanks())
        return std::nullopt;
    matched.day = oneOrTwoDigits(scan);
    if (matched.day.empty() || !scan.takeBlanks())
        return std::nullopt;
    // A year of four digits, or a time: the first digits end before ":" or
    // before the one space.
    const std::size_t start = scan.at();
    const std::string_view first = scan.takeDigits();
    if (first.size() == 4 && scan.nextIs(' ')) {
        matched.yearOrTime = first;
    } else if (!first.empty() && first.size() <= 2 && scan.take(':') &&
               scan.takeDigits().size() == 2 && scan.nextIs(' ')) {
        matched.yearOrTime = scan.from(start);
    } else {
        return std::nullopt;
    }
    scan.take(' ');
    matched.name = tailName(scan.rest());
    if (matched.name.empty())
        return std::nullopt;
    return matched;
}

std::optional<DosLine> dosLine(std::string_view line) {
    Scanner scan(line);
    DosLine matched{};
    matched.month = scan.takeDigits();
    if (matched.month.size() != 2 || !scan.takeOneOf("-/"))
        return std::nullopt;
    matched.day = scan.takeDigits();
    if (matched.day.size() != 2 || !scan.takeOneOf("-/"))
        return std::nullopt;
    matched.year = scan.takeDigits();
    if ((matched.year.size() != 2 && matched.year.size() != 4) || !scan.takeBlanks())
        return std::nullopt;
    matched.hour = oneOrTwoDigits(scan);
    if (matched.hour.empty() || !scan.take(':'))
        return std::nullopt;
    matched.minute = scan.takeDigits();
    if (matched.minute.size() != 2)
        return std::nullopt;
    const std::size_t halfStart = scan.at();
    if (!scan.takeIgnoringCase("am") && !scan.takeIgnoringCase("pm"))
        return std::nullopt;
    matched.half = scan.from(halfStart);
    if (!scan.takeBlanks())
        return std::nullopt;
    const std::size_t sizeStart = scan.at();
    if (!scan.takeIgnoringCase("<dir>") && scan.takeDigits().empty())
        return std::nullopt;
    matched.sizeOrDirectory = scan.from(sizeStart);
    // The blanks before the name give their last one back when nothing else
    // is left for "(.+)".
    const std::size_t blanksStart = scan.at();
    if (!scan.takeBlanks())
        return std::nullopt;
    matched.name = tailName(scan.rest());
    if (matched.name.empty() && scan.at() - blanksStart >= 2)
        matched.name = tailName(line.substr(scan.at() - 1));
    if (matched.name.empty())
        return std::nullopt;
    return matched;
}

} // namespace

LegacyLine matchLegacyLine(std::string_view line) {
    if (std::optional<UnixLine> matched = unixLine(line))
        return *matched;
    if (std::optional<DosLine> matched = dosLine(line))
        return *matched;
    return std::monostate{};
}

} // namespace tervalane::DirectoryListing
