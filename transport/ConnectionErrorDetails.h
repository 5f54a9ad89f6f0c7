#pragma once

#include "transport/TransferProtocol.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// The alert the connect sheet shows when a connection attempt fails: a more
// specific wording than the error's own text, naming the host and port tried
// and the setting to change.
struct ConnectionErrorDetails {
    std::string title;
    std::string message;
    std::optional<std::string> technicalDetails; // raw codes for support

    // Any error yields an alert; errors other than TervalaneError get the
    // default wording.
    static ConnectionErrorDetails forError(const std::exception& error, TransferProtocol transport,
                                           std::string_view host, std::int64_t port);

    friend bool operator==(const ConnectionErrorDetails&, const ConnectionErrorDetails&) = default;
};

} // namespace tervalane
