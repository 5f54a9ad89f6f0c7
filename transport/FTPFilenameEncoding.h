#pragma once

#include "platform/Bytes.h"
#include "platform/CanonicalTextSet.h"
#include "platform/JsonCoding.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// How a site's server names (bytes) map to display texts and back. Every name
// a server can legally return has exactly one display text, and that text
// converts back to exactly the same bytes; names the encoding cannot show
// faithfully are displayed as "[bytes:HEX]" (".[bytes:HEX]" when the first
// byte is a point, so hidden names stay hidden). Throws TervalaneError.
class FTPFilenameEncoding {
public:
    enum class Case { automatic, utf8, latin1, windows1252 };

    static const FTPFilenameEncoding automatic;
    static const FTPFilenameEncoding utf8;
    static const FTPFilenameEncoding latin1;
    static const FTPFilenameEncoding windows1252;

    constexpr FTPFilenameEncoding(Case kind) : kind_(kind) {}

    // In the order pickers offer them.
    static const std::array<FTPFilenameEncoding, 4>& allCases();
    static std::optional<FTPFilenameEncoding> fromRawValue(std::string_view text);
    std::string_view rawValue() const;
    constexpr Case kind() const { return kind_; }

    // Server bytes to display text; unsafeName when the bytes fail validate().
    std::string display(const Bytes& serverBytes) const;
    // Display text to server bytes; filenameEncoding or unsafeName.
    Bytes bytes(std::string_view name) const;
    // How a local file's name will read in the server listing after an upload.
    std::string spellingForLocalName(std::string_view localName) const;
    // A free display name for a copy, computed on the server bytes so that it is
    // never longer than 255 bytes on the server.
    std::string availableCopyName(std::string_view name, const CanonicalTextSet& occupied) const;

    // Acceptable on the wire: 1 to 1024 bytes, not "." or "..", no byte below
    // 0x20, no "/" and no 0x7F.
    static void validate(const Bytes& serverBytes);
    static std::string escaped(const Bytes& serverBytes);
    // RFC 3986 unreserved bytes stay, every other byte becomes "%HH".
    static std::string percentEncoded(const Bytes& serverBytes);
    // Percent-decodes one URL path component; the result is not validated.
    static Bytes bytesFromURLComponent(std::string_view component);

    friend constexpr bool operator==(FTPFilenameEncoding, FTPFilenameEncoding) = default;

private:
    bool readsUtf8() const { return kind_ == Case::automatic || kind_ == Case::utf8; }
    Bytes literalBytes(std::string_view text) const;

    Case kind_;
};

inline constexpr FTPFilenameEncoding FTPFilenameEncoding::automatic{Case::automatic};
inline constexpr FTPFilenameEncoding FTPFilenameEncoding::utf8{Case::utf8};
inline constexpr FTPFilenameEncoding FTPFilenameEncoding::latin1{Case::latin1};
inline constexpr FTPFilenameEncoding FTPFilenameEncoding::windows1252{Case::windows1252};

} // namespace tervalane

// Coded as its raw value; any other text fails to decode.
template <> struct nlohmann::adl_serializer<tervalane::FTPFilenameEncoding> {
    template <typename Json> static void to_json(Json& json, tervalane::FTPFilenameEncoding value) {
        json = std::string(value.rawValue());
    }
    template <typename Json> static tervalane::FTPFilenameEncoding from_json(const Json& json) {
        if (json.is_string())
            if (const auto found =
                    tervalane::FTPFilenameEncoding::fromRawValue(json.template get<std::string>()))
                return *found;
        throw tervalane::json::DecodingError("not a filename encoding");
    }
};
