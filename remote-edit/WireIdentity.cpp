#include "platform/Base64.h"
#include "remote-edit/RemoteEdit.h"
#include "transport/Connection.h"
#include "transport/RemotePath.h"
#include "transport/TervalaneError.h"

#include <optional>

namespace tervalane {

namespace {

std::optional<std::uint8_t> hexDigit(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return std::nullopt;
}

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
    Bytes bytes;
    for (std::size_t at = 0; at < last.size(); ++at) {
        if (last[at] != '%') {
            bytes.push_back(static_cast<std::uint8_t>(last[at]));
            continue;
        }
        if (at + 2 >= last.size())
            unsafe();
        const std::optional<std::uint8_t> high = hexDigit(last[at + 1]);
        const std::optional<std::uint8_t> low = hexDigit(last[at + 2]);
        if (!high || !low)
            unsafe();
        bytes.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
        at += 2;
    }
    return base64::encode(bytes);
}

} // namespace tervalane
