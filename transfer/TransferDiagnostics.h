#pragma once

#include "transport/TransferProtocol.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tervalane {

// Anonymous counts about a workspace's transfers that the user may share:
// states, protocols and numeric error codes, never a name, host, user, path
// or time. Filled once per export and dropped afterwards.
struct TransferDiagnostics {
    std::int64_t formatVersion = 1;
    std::map<std::string, std::int64_t> downloadStates;
    std::map<std::string, std::int64_t> uploadStates;
    std::map<std::string, std::int64_t> protocols;
    // "transport/server reply", both in decimal.
    std::map<std::string, std::int64_t> errorCodes;

    // Counts one transfer: its state text ("Other" unless one of the seven
    // row states), its protocol when known, and the first
    // "(transport N, server reply M)" of detail (1 to 4 digits each). The
    // detail is only searched, never kept.
    void add(bool download, std::string_view state, std::optional<TransferProtocol> mode,
             std::string_view detail);

    // The JSON object, pretty-printed with its members and keys sorted.
    std::string json() const;
};

} // namespace tervalane
