#include "ui/connect/ConnectSheetModel.h"

namespace tervalane {

void ConnectSheetModel::importAddress(std::string_view text, bool fromServerField) {
    if (saved_ || busy_)
        return;
    std::optional<ServerAddress> address;
    try {
        address = ServerAddress::parse(text, filenameEncoding_);
    } catch (const std::exception&) {
        // A server field being typed in holds unreadable text on its way to
        // a readable one; only a pasted address is worth a notice.
        if (fromServerField)
            return;
        setFailure(ConnectInput::host,
                   {"Check the Server URL",
                    "Tervalane couldn’t read this server address. Use an ftp://, ftpes://, "
                    "ftps:// or sftp:// URL without a password, query or fragment. Enter the "
                    "password in the separate Password field.",
                    std::nullopt});
        return;
    }
    if (address->transport == mode_) {
        applyAddress(*address);
        return;
    }
    // The protocol change applies the address instead of swapping ports.
    const TransferProtocol transport = address->transport;
    std::string host = address->host;
    importedAddress_ = std::move(address);
    setHost(std::move(host));
    setMode(transport);
}

void ConnectSheetModel::applyAddress(const ServerAddress& address) {
    setHost(address.host);
    setPort(std::to_string(address.port));
    setUsername(address.username.value_or(""));
    std::string directory;
    if (address.directory) {
        // Appended a character at a time: g++ 12 at -O2 misreads assigning a
        // literal here as an overlapping copy.
        for (const std::string& component : address.directory->components()) {
            directory.push_back('/');
            directory += component;
        }
        if (directory.empty())
            directory.push_back('/');
    }
    setInitialDirectory(std::move(directory));
    setAdvanced(address.directory.has_value());
    dropServerTrust();
    clearPassword();
    setAnonymous(false);
    update(failureNotice_, std::optional<ConnectionErrorDetails>());
}

} // namespace tervalane
