#include "platform/Base64.h"
#include "platform/Bytes.h"
#include "platform/UrlQuery.h"
#include "remote-edit/RemoteEdit.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <optional>

namespace tervalane {

namespace {

[[noreturn]] void unsafe() {
    throw TervalaneError(TervalaneError::Case::unsafeName);
}

} // namespace

// Read back from the address rather than from the encoding directly, so the
// identity is exactly what a listing of the same server bytes would give.
std::string RemoteEdit::wireIdentity(std::string_view name, const Connection& connection) {
    const std::string address =
        connection.addressForClipboard(RemotePath({std::string(name)}), false);
    std::string_view last;
    for (std::size_t start = 0; start <= address.size();) {
        std::size_t end = address.find('/', start);
        if (end == std::string::npos)
            end = address.size();
        if (end > start)
            last = std::string_view(address).substr(start, end - start);
        start = end + 1;
    }
    if (last.empty())
        unsafe();
    const std::optional<std::string> bytes = percentDecoded(last);
    if (!bytes)
        unsafe();
    return base64::encode(bytesOf(*bytes));
}

} // namespace tervalane
