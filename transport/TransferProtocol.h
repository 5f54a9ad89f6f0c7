#pragma once

#include "platform/JsonCoding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tervalane {

class TransferProtocol {
public:
    enum class Case { sftp, explicitFTPS, implicitFTPS, ftp };

    static const TransferProtocol sftp;
    static const TransferProtocol explicitFTPS;
    static const TransferProtocol implicitFTPS;
    static const TransferProtocol ftp;

    constexpr TransferProtocol(Case kind) : kind_(kind) {}

    static const std::array<TransferProtocol, 4>& allCases();
    static std::optional<TransferProtocol> fromRawValue(std::string_view text);
    constexpr Case kind() const { return kind_; }

    // Stored and shown: "SFTP", "FTP with TLS", "Implicit FTPS", "FTP".
    std::string_view rawValue() const;
    // The scheme of transfer URLs given to the bridge.
    std::string_view scheme() const;
    // The scheme of pasted and copied addresses ("ftpes" for FTP with TLS).
    std::string_view addressScheme() const;
    std::int64_t defaultPort() const;
    // Whether the network library can speak it; SFTP depends on its build.
    bool implemented() const;

    friend constexpr bool operator==(TransferProtocol, TransferProtocol) = default;

private:
    Case kind_;
};

inline constexpr TransferProtocol TransferProtocol::sftp{Case::sftp};
inline constexpr TransferProtocol TransferProtocol::explicitFTPS{Case::explicitFTPS};
inline constexpr TransferProtocol TransferProtocol::implicitFTPS{Case::implicitFTPS};
inline constexpr TransferProtocol TransferProtocol::ftp{Case::ftp};

} // namespace tervalane

// Coded as its raw value; any other text fails to decode.
template <> struct nlohmann::adl_serializer<tervalane::TransferProtocol> {
    template <typename Json> static void to_json(Json& json, tervalane::TransferProtocol value) {
        json = std::string(value.rawValue());
    }
    template <typename Json> static tervalane::TransferProtocol from_json(const Json& json) {
        if (json.is_string())
            if (const auto found =
                    tervalane::TransferProtocol::fromRawValue(json.template get<std::string>()))
                return *found;
        throw tervalane::json::DecodingError("not a transfer protocol");
    }
};

template <> struct std::hash<tervalane::TransferProtocol> {
    std::size_t operator()(tervalane::TransferProtocol value) const noexcept {
        return std::hash<std::string_view>()(value.rawValue());
    }
};
