/*
 * Converts bytes to Base64 text and back, three bytes to four characters. encodeURL() rewrites
 * what encode() produced, while decode() reads only the standard alphabet, through a table built
 * from the same string encode() indexes, so both directions stay in step.
 */
#include "platform/Base64.h"

#include <array>

namespace tervalane::base64 {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives each byte its 6-bit value, or -1 when it is outside the alphabet. "=" is outside too, so
// decode() refuses it wherever it is not padding.
constexpr std::array<int, 256> reverseAlphabet() {
    std::array<int, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return table;
}

constexpr auto reverse = reverseAlphabet();

std::string withoutWhiteSpace(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            kept += c;
    return kept;
}

} // namespace

std::string encode(const Bytes& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        text += alphabet[n >> 18 & 63];
        text += alphabet[n >> 12 & 63];
        text += alphabet[n >> 6 & 63];
        text += alphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero: the single byte 0x4D gives n = 0x4D0000, so indexes 19 and
        // 16 and the text "TQ==".
        const std::uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text += alphabet[n >> 18 & 63];
        text += alphabet[n >> 12 & 63];
        text += rest == 2 ? alphabet[n >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

std::string encodeURL(const Bytes& bytes) {
    std::string text = encode(bytes);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return text;
}

std::optional<Bytes> decode(std::string_view text, Decoding decoding) {
    // Declared at this level because text may become a view into it and is read until the end.
    std::string compact;
    if (decoding == Decoding::tolerant) {
        compact = withoutWhiteSpace(text);
        text = compact;
    }
    // Empty text passes and decodes to empty bytes, not to nothing.
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int padding = 0;
        // Padding is recognized only at the end of the last group.
        if (last && text[i + 3] == '=')
            padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int j = 0; j < 4; ++j) {
            int value = 0;
            if (j < 4 - padding) {
                value = reverse[static_cast<unsigned char>(text[i + j])];
                if (value < 0)
                    return std::nullopt;
            }
            // Padded places add zero bits, so the data keeps its shifts: "TQ==" gives 0x4D0000 and
            // the byte 0x4D. "TR==" gives 0x4D1000, which strict refuses and tolerant reads as
            // 0x4D.
            n = n << 6 | static_cast<std::uint32_t>(value);
        }
        // Non-zero bits under the padding would give a second spelling of the same bytes.
        if (decoding == Decoding::strict &&
            ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1)
            bytes.push_back(static_cast<std::uint8_t>(n));
    }
    return bytes;
}

} // namespace tervalane::base64
