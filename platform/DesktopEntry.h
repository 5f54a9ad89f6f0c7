#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervalane::platform {

// The "Desktop Entry" group of a freedesktop desktop entry file, with its
// values unescaped. Locale-specific keys ("Name[de]") are kept under their
// full key.
class DesktopEntry {
public:
    // Nothing when the text is not a desktop entry: not UTF-8, a line that is
    // neither comment, group nor key, an unknown escape, or no such group.
    static std::optional<DesktopEntry> parse(std::string_view text);

    std::optional<std::string> string(const std::string& key) const;
    // Nothing when the key is absent; throws std::invalid_argument when its
    // value is not a boolean.
    std::optional<bool> boolean(const std::string& key) const;

private:
    std::map<std::string, std::string> values_;
};

// A value as a desktop entry writes it: backslash, newline, tab, carriage
// return and a leading blank escaped.
std::string escapedDesktopValue(std::string_view text);

// The Exec value that starts exactly these arguments: each one quoted, with
// the quoting and field-code escapes the format asks for. Nothing when an
// argument holds a control character or is not UTF-8, which no Exec line can
// carry.
std::optional<std::string> execValue(const std::vector<std::string>& arguments);

// One piece of an Exec argument: literal text, or one field code ("%f" is the
// code 'f'). "%%" is literal text "%", so it is never mistaken for a code.
struct ExecPiece {
    std::string text;
    char code = 0; // 0: literal text
    friend bool operator==(const ExecPiece&, const ExecPiece&) = default;
};
using ExecArgument = std::vector<ExecPiece>;

// The arguments of an (unescaped) Exec value with their field codes kept
// apart from literal text; nothing for an unterminated quote, a bad escape or
// a "%" that ends the value.
std::optional<std::vector<ExecArgument>> execFieldArguments(std::string_view value);

// The arguments of an (unescaped) Exec value, "%%" read as "%" and other field
// codes left as they are; nothing for an unterminated quote or a bad escape.
std::optional<std::vector<std::string>> execArguments(std::string_view value);

} // namespace tervalane::platform
