/*
 * Reads desktop entry text into a map of keys to values, and converts Exec values to and from
 * argument lists. Two layers of escaping stay separate: parse() undoes the backslash escapes of
 * the file format, and the Exec functions work on that unescaped text, handling quotes and % codes
 * themselves. Writing goes the other way, with execValue() first and escapedDesktopValue() on its
 * result. Malformed text gives nothing rather than a partial result.
 */
#include "platform/DesktopEntry.h"

#include "platform/Unicode.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tervalane::platform {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The name before any bracket needs at least one character, and so does the bracketed suffix. In
// "Name[de]" the bracket is at 4 and the size 8 exceeds 6, so it passes; "Name[]" has size 6 and
// fails.
bool keyName(std::string_view key) {
    const size_t bracket = key.find('[');
    const std::string_view name = key.substr(0, bracket);
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
    if (bracket == std::string_view::npos)
        return plain;
    return plain && key.back() == ']' && key.size() > bracket + 2;
}

// Works in one pass, so the result of an escape is never read again: two backslashes and an n give
// a backslash and an n, not a newline. A lone backslash at the end fails.
std::optional<std::string> unescaped(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        if (++i == raw.size())
            return std::nullopt;
        switch (raw[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        // Lists separate their items with ';'; a literal one stays escaped.
        case ';':
            out += "\\;";
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The unsigned parameter matters: in a signed char the bytes of non-ASCII UTF-8 are negative and
// would count as below 0x20.
bool control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    if (!unicode::isValidUtf8(text))
        return std::nullopt;
    DesktopEntry entry;
    bool found = false;
    bool inEntryGroup = false;
    bool inAnyGroup = false;
    size_t start = 0;
    // A last line without a newline ends at text.size(), which puts start one past it and stops
    // the loop. Text that ends in a newline gives one more empty line, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        if (content.front() == '[') {
            if (content.back() != ']' || content.size() < 3)
                return std::nullopt;
            const std::string_view group = content.substr(1, content.size() - 2);
            // A repeated group would leave it unclear which keys count.
            if (group == "Desktop Entry" && found)
                return std::nullopt;
            inEntryGroup = group == "Desktop Entry";
            found = found || inEntryGroup;
            inAnyGroup = true;
            continue;
        }
        const size_t equals = content.find('=');
        // A key before the first group header belongs to no group, so it fails the whole text.
        if (!inAnyGroup || equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = trimmed(content.substr(0, equals));
        if (!keyName(key))
            return std::nullopt;
        // Trimming comes before unescaping, so a leading blank written as \s survives while a
        // plain one is dropped.
        const std::string_view rawValue = trimmed(line.substr(line.find('=') + 1));
        auto value = unescaped(rawValue);
        if (!value)
            return std::nullopt;
        // Keys of other groups must pass the same checks but are not stored. A key that occurs
        // twice keeps its last value.
        if (inEntryGroup)
            entry.values_[std::string(key)] = *value;
    }
    if (!found)
        return std::nullopt;
    return entry;
}

std::optional<std::string> DesktopEntry::string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::optional<bool> DesktopEntry::boolean(const std::string& key) const {
    auto value = string(key);
    if (!value)
        return std::nullopt;
    // The comparison is exact, so "True" or an empty value reaches the throw below.
    if (*value == "true" || *value == "1")
        return true;
    if (*value == "false" || *value == "0")
        return false;
    throw std::invalid_argument("not a boolean: " + key);
}

std::string escapedDesktopValue(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // parse() would trim a plain blank at the front, so that one is written as \s.
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

std::optional<std::string> execValue(const std::vector<std::string>& arguments) {
    std::string out;
    for (const auto& argument : arguments) {
        if (!unicode::isValidUtf8(argument) ||
            std::any_of(argument.begin(), argument.end(),
                        [](char c) { return control(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        if (!out.empty())
            out += ' ';
        // Quotes go around even an empty argument, since without them it would vanish when the
        // value is split again.
        out += '"';
        for (char c : argument) {
            // The argument a$5% becomes "a\$5%%" with its quotes. The backslash added here is part
            // of the Exec value, so it must be escaped once more before it goes into a file:
            // parse() refuses \$ as an unknown escape.
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                out += '\\';
            if (c == '%')
                out += '%';
            out += c;
        }
        out += '"';
    }
    return out;
}

// Splits at blanks outside quotes, building the argument in current. inWord tells whether an
// argument has begun, which current alone cannot: the value "" (two quotes) adds no piece but
// still yields one empty argument.
std::optional<std::vector<ExecArgument>> execFieldArguments(std::string_view value) {
    std::vector<ExecArgument> arguments;
    ExecArgument current;
    bool inWord = false;
    bool quoted = false;
    // Literal characters join the last piece unless that is a field code, whose text must stay
    // empty. So a%fb becomes three pieces: "a", the code f, and "b".
    auto literal = [&](char c) {
        if (current.empty() || current.back().code != 0)
            current.push_back({});
        current.back().text += c;
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Tested before the quote state, so a % code counts inside quotes as well as outside. The
        // code letter is not checked here; whoever uses the pieces decides what it means.
        if (c == '%') {
            if (++i == value.size())
                return std::nullopt;
            if (value[i] == '%')
                literal('%');
            else
                current.push_back({{}, value[i]});
            inWord = true;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                // Inside quotes a backslash may precede only these four characters; outside, it
                // makes any following character literal, blanks included.
                if (++i == value.size() ||
                    std::string_view("\"`$\\").find(value[i]) == std::string_view::npos)
                    return std::nullopt;
                literal(value[i]);
            } else {
                literal(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            // The exchange also empties current for the next argument.
            if (inWord)
                arguments.push_back(std::exchange(current, {}));
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '\\') {
            if (++i == value.size())
                return std::nullopt;
            literal(value[i]);
        } else {
            literal(c);
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        arguments.push_back(std::move(current));
    return arguments;
}

std::optional<std::vector<std::string>> execArguments(std::string_view value) {
    auto pieces = execFieldArguments(value);
    if (!pieces)
        return std::nullopt;
    std::vector<std::string> arguments;
    for (const ExecArgument& argument : *pieces) {
        std::string text;
        // A code is written back as % and its letter, so %f and %%f both come out as "%f". Callers
        // that must tell them apart need execFieldArguments().
        for (const ExecPiece& piece : argument)
            text += piece.code ? std::string{'%', piece.code} : piece.text;
        arguments.push_back(std::move(text));
    }
    return arguments;
}

} // namespace tervalane::platform
