/*
 * Converts file names between raw server bytes and display text for a chosen encoding, keeping the
 * two reversible. display() validates the bytes, then decodes them or falls back to a hex escape;
 * bytes() undoes either form and runs display() again to confirm an escape. Upload spellings and
 * copy names are built on the same conversions, so they follow the same rules. The URL functions
 * work on bytes alone and ignore the encoding. The only state is the encoding kind, and failures
 * are thrown as TervalaneError.
 */
#include "transport/FTPFilenameEncoding.h"

#include "platform/Unicode.h"
#include "transport/CopyName.h"
#include "transport/TervalaneError.h"

#include <algorithm>

namespace tervalane {

namespace {

constexpr std::size_t maximumNameBytes = 1024;
constexpr std::string_view escapePrefix = "[bytes:";
constexpr std::string_view hiddenEscapePrefix = ".[bytes:";
constexpr std::string_view hex = "0123456789ABCDEF";

// Windows-1252 for 0x80 to 0x9F as the WHATWG Encoding Standard indexes it; the
// five positions the code page leaves undefined map to the C1 control of the
// same number, so every byte has a character and back.
constexpr char32_t windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

[[noreturn]] void fail(TervalaneError::Case kind) {
    throw TervalaneError(kind);
}

bool looksEscaped(std::string_view text) {
    return text.starts_with(escapePrefix) || text.starts_with(hiddenEscapePrefix);
}

// Gives -1 for anything but an upper case hex digit, so bytes() refuses a lower case escape such
// as "[bytes:e9]".
int hexValue(char c) {
    const std::size_t found = hex.find(c); // upper case only
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

// URL components may carry lower case digits, so "%e9" and "%E9" both give 0xE9.
int anyCaseHexValue(char c) {
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return hexValue(c);
}

std::u32string scalarsOrFail(std::string_view text) {
    std::optional<std::u32string> scalars = unicode::decodeUtf8(text);
    if (!scalars)
        fail(TervalaneError::Case::filenameEncoding);
    return std::move(*scalars);
}

} // namespace

const std::array<FTPFilenameEncoding, 4>& FTPFilenameEncoding::allCases() {
    static constexpr std::array<FTPFilenameEncoding, 4> cases{automatic, utf8, latin1, windows1252};
    return cases;
}

std::optional<FTPFilenameEncoding> FTPFilenameEncoding::fromRawValue(std::string_view text) {
    for (const FTPFilenameEncoding encoding : allCases())
        if (encoding.rawValue() == text)
            return encoding;
    return std::nullopt;
}

// The JSON coding writes these texts and fromRawValue() matches them exactly, so changing one
// makes values stored earlier fail to decode.
std::string_view FTPFilenameEncoding::rawValue() const {
    switch (kind_) {
    case Case::automatic:
        return "Automatic (UTF-8)";
    case Case::utf8:
        return "UTF-8";
    case Case::latin1:
        return "ISO-8859-1";
    case Case::windows1252:
        return "Windows-1252";
    }
    return {};
}

void FTPFilenameEncoding::validate(const Bytes& serverBytes) {
    const std::string_view text = textView(serverBytes);
    if (text.empty() || text.size() > maximumNameBytes || text == "." || text == "..")
        fail(TervalaneError::Case::unsafeName);
    // Bytes from 0x80 up pass here; whether they can be shown depends on the encoding and is
    // settled in display().
    for (const std::uint8_t byte : serverBytes)
        if (byte < 0x20 || byte == '/' || byte == 0x7F)
            fail(TervalaneError::Case::unsafeName);
}

// Writes the complete name in hex, leading point included: bytes 2E E9 give ".[bytes:2EE9]" and
// the single byte E9 gives "[bytes:E9]".
std::string FTPFilenameEncoding::escaped(const Bytes& serverBytes) {
    std::string text(!serverBytes.empty() && serverBytes.front() == '.' ? hiddenEscapePrefix
                                                                        : escapePrefix);
    for (const std::uint8_t byte : serverBytes) {
        text += hex[byte >> 4];
        text += hex[byte & 0x0F];
    }
    text += ']';
    return text;
}

std::string FTPFilenameEncoding::display(const Bytes& serverBytes) const {
    validate(serverBytes);
    // Plain ASCII reads the same in every encoding and, once validated, holds no
    // control character: the common case of a listing, without decoding.
    if (std::all_of(serverBytes.begin(), serverBytes.end(),
                    [](std::uint8_t byte) { return byte < 0x80; })) {
        std::string text(textView(serverBytes));
        return looksEscaped(text) ? escaped(serverBytes) : text;
    }
    std::string decoded;
    if (readsUtf8()) {
        // One malformed sequence escapes the complete name, since a replacement character could
        // not be turned back into its byte.
        if (!unicode::isValidUtf8(textView(serverBytes)))
            return escaped(serverBytes);
        decoded.assign(textView(serverBytes));
    } else {
        for (const std::uint8_t byte : serverBytes) {
            // Byte 0x80 becomes U+20AC under Windows-1252 but U+0080 under Latin-1; outside 0x80
            // to 0x9F both use the byte's own number.
            const bool mapped = kind_ == Case::windows1252 && byte >= 0x80 && byte <= 0x9F;
            unicode::appendUtf8(decoded, mapped ? windows1252High[byte - 0x80] : byte);
        }
    }
    // A genuine name that looks like an escape is escaped itself, so the escaped
    // form stays unambiguous.
    if (looksEscaped(decoded))
        return escaped(serverBytes);
    for (const char32_t scalar : scalarsOrFail(decoded))
        if (unicode::isControl(scalar))
            return escaped(serverBytes);
    return decoded;
}

// Encodes the text as it stands: an escape gets no special treatment and the result is not
// validated here.
Bytes FTPFilenameEncoding::literalBytes(std::string_view text) const {
    if (readsUtf8()) {
        if (!unicode::isValidUtf8(text))
            fail(TervalaneError::Case::filenameEncoding);
        return bytesOf(text);
    }
    Bytes result;
    for (const char32_t scalar : scalarsOrFail(text)) {
        if (kind_ == Case::windows1252) {
            // The table is searched first because most of its characters lie above 0xFF and would
            // fail the range check below. U+2122 sits at index 25, giving byte 0x99.
            const auto* const mapped =
                std::find(std::begin(windows1252High), std::end(windows1252High), scalar);
            if (mapped != std::end(windows1252High)) {
                result.push_back(static_cast<std::uint8_t>(0x80 + (mapped - windows1252High)));
                continue;
            }
            // Byte 0x80 displays as U+20AC, so U+0080 has no byte of its own; storing it as 0x80
            // would read back as another character.
            if (scalar >= 0x80 && scalar <= 0x9F)
                fail(TervalaneError::Case::filenameEncoding);
        }
        if (scalar > 0xFF)
            fail(TervalaneError::Case::filenameEncoding);
        result.push_back(static_cast<std::uint8_t>(scalar));
    }
    return result;
}

Bytes FTPFilenameEncoding::bytes(std::string_view name) const {
    if (!looksEscaped(name)) {
        Bytes result = literalBytes(name);
        validate(result);
        return result;
    }
    const std::size_t prefixLength =
        name.front() == '.' ? hiddenEscapePrefix.size() : escapePrefix.size();
    // Both prefixes end in a colon, so a name that passes this check is longer than its prefix and
    // the length computed next cannot wrap below zero.
    if (!name.ends_with(']'))
        fail(TervalaneError::Case::filenameEncoding);
    const std::string_view digits = name.substr(prefixLength, name.size() - 1 - prefixLength);
    if (digits.size() % 2 != 0 || digits.size() < 2 || digits.size() > 2 * maximumNameBytes)
        fail(TervalaneError::Case::filenameEncoding);
    Bytes result;
    result.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int high = hexValue(digits[i]);
        const int low = hexValue(digits[i + 1]);
        if (high < 0 || low < 0)
            fail(TervalaneError::Case::filenameEncoding);
        result.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    // An escape can spell a forbidden name, such as 2E2E for "..", so the decoded bytes get the
    // same check as a literal name. The comparison that follows refuses "[bytes:61]", because that
    // byte displays as plain "a".
    validate(result);
    // Only the one canonical escape of bytes that really need escaping is accepted.
    if (display(result) != name)
        fail(TervalaneError::Case::filenameEncoding);
    return result;
}

// Uses literalBytes() rather than bytes() because a local name holds no escapes: a file really
// called "[bytes:E9]" must have its own ten characters escaped, not turn into byte E9.
std::string FTPFilenameEncoding::spellingForLocalName(std::string_view localName) const {
    return display(literalBytes(localName));
}

std::string FTPFilenameEncoding::availableCopyName(std::string_view name,
                                                   const CanonicalTextSet& occupied) const {
    const Bytes serverBytes = bytes(name);
    const std::string_view whole = textView(serverBytes);
    const std::size_t split = copyName::extensionStart(whole);
    const std::string_view stem = whole.substr(0, split);
    const std::string_view extension =
        split == std::string_view::npos ? std::string_view() : whole.substr(split);
    // Cutting between characters needs a valid UTF-8 stem. An escaped name may hold bytes that are
    // not, and is then cut by bytes, as in the single-byte encodings.
    const bool byCharacters = readsUtf8() && unicode::isValidUtf8(stem);

    for (int number = copyName::firstNumber; number <= copyName::lastNumber; ++number) {
        const std::string tail = copyName::numberSuffix(number) + std::string(extension);
        // Leaves at least one byte for the stem and keeps the subtraction below from wrapping.
        if (tail.size() > copyName::maximumBytes - 1)
            fail(TervalaneError::Case::unsafeName);
        // Worked out anew for each number, since a longer suffix leaves less for the stem: a tail
        // of 10 bytes under a limit of 255 leaves 245.
        const std::size_t room = copyName::maximumBytes - tail.size();
        const std::string_view shortened =
            byCharacters ? copyName::wholeCharacterPrefix(stem, room) : stem.substr(0, room);
        if (shortened.empty())
            fail(TervalaneError::Case::unsafeName);
        // display() puts the candidate in the same text form as the occupied names and validates
        // the shortened bytes again.
        const std::string candidate = display(bytesOf(std::string(shortened) + tail));
        if (!occupied.contains(candidate))
            return candidate;
    }
    fail(TervalaneError::Case::destinationExists);
}

// A space becomes "%20" and a percent sign "%25", so bytesFromURLComponent() gives the same bytes
// back.
std::string FTPFilenameEncoding::percentEncoded(const Bytes& serverBytes) {
    std::string text;
    text.reserve(serverBytes.size());
    for (const std::uint8_t byte : serverBytes) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            text += static_cast<char>(byte);
        } else {
            text += '%';
            text += hex[byte >> 4];
            text += hex[byte & 0x0F];
        }
    }
    return text;
}

Bytes FTPFilenameEncoding::bytesFromURLComponent(std::string_view component) {
    Bytes result;
    result.reserve(component.size());
    for (std::size_t i = 0; i < component.size(); ++i) {
        if (component[i] != '%') {
            result.push_back(static_cast<std::uint8_t>(component[i]));
            continue;
        }
        // The percent sign needs two digits after it: for a trailing "%4" only 2 bytes remain, so
        // it fails before reading past the end.
        if (component.size() - i < 3)
            fail(TervalaneError::Case::unsafeName);
        const int high = anyCaseHexValue(component[i + 1]);
        const int low = anyCaseHexValue(component[i + 2]);
        if (high < 0 || low < 0)
            fail(TervalaneError::Case::unsafeName);
        result.push_back(static_cast<std::uint8_t>(high << 4 | low));
        // With the loop's own increment this steps over all three characters of the sequence.
        i += 2;
    }
    return result;
}

} // namespace tervalane
