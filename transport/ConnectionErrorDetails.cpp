/*
 * Turns the exception from a failed connection into a title, a message and, where there is
 * something to quote, a technical line. forError starts from general wording and replaces it where
 * it knows better: forCase chooses by the error's kind, while networkWording chooses by transport
 * code and server reply for the network kind. Network failures also get their numbers as the
 * technical line and, if the port looks wrong for the protocol, a hint at the end of the message.
 * The functions share no state, so each call depends on its arguments alone.
 */
#include "transport/ConnectionErrorDetails.h"

#include "transport/Connection.h"
#include "transport/TervalaneError.h"

namespace tervalane {

namespace {

using Case = TervalaneError::Case;

// Starts with a space because it is appended straight after a full stop or the end of another
// sentence.
constexpr std::string_view certificateAdvice =
    " The certificate may be expired, issued for a different hostname, or missing a trusted "
    "certificate chain. Use the hostname covered by the certificate and ask the server "
    "administrator to check its validity and full certificate chain.";

// The host may be the very text that failed validation, so it is checked again before it goes into
// a message. Text that fails is replaced by neutral words and not shown. The non-canonical form
// keeps the user's upper and lower case, and an IPv6 address appears in brackets.
std::string displayHost(std::string_view host) {
    try {
        return Connection::validatedHost(host, false);
    } catch (const TervalaneError&) {
        return "the server";
    }
}

// The fallback for failures without wording of their own. It has no technical line; forError adds
// one for network failures.
ConnectionErrorDetails defaults(const std::string& host) {
    return {"Unable to Connect",
            "Tervalane could not complete the connection to " + host +
                ". Check the server settings and network connection, then try again.",
            std::nullopt};
}

// Picks wording by kind alone; port and server reply play no part here. An absent result tells
// forError to keep the general wording.
std::optional<ConnectionErrorDetails> forCase(const TervalaneError& error,
                                              TransferProtocol transport, const std::string& host) {
    const std::string protocol(transport.rawValue());
    // The switch has no default branch and names the kinds without wording at its end, so a
    // compiler that checks enum switches can point out a newly added kind.
    switch (error.kind()) {
    case Case::filenameEncoding:
        return ConnectionErrorDetails{
            "Check the Filename Encoding",
            "A filename could not be represented using this site’s selected encoding. Choose the "
            "server’s filename encoding under Advanced and reconnect.",
            std::nullopt};
    case Case::invalidHost:
        return ConnectionErrorDetails{
            "Check the Server Address",
            "Enter a hostname or IP address without a path or sign-in details. To use a complete "
            "FTP, FTPES, FTPS or SFTP address, choose Paste URL.",
            std::nullopt};
    case Case::invalidPort:
        return ConnectionErrorDetails{
            "Check the Port Number",
            "Enter a whole number from 1 to 65535. The usual ports are 22 for SFTP, 21 for FTP "
            "with TLS or FTP, and 990 for Implicit FTPS. Use the custom port supplied by the "
            "server administrator when applicable.",
            std::nullopt};
    case Case::invalidCredential:
        return ConnectionErrorDetails{
            "Check the Sign-In Details",
            "Enter the account username and retype any sign-in field that contains a line break "
            "or unsupported control character. Your other connection settings are still "
            "available for correction.",
            std::nullopt};
    // Both kinds mean that a name or listing from the server, or the configured path, could not be
    // used, so they share one text that sends the user to the starting directory.
    case Case::unsafeName:
    case Case::malformedListing:
        return ConnectionErrorDetails{
            "Server Folder Could Not Be Read",
            "Tervalane could not safely interpret a folder or filename. Check the Starting "
            "directory under Advanced and try again. If the setting is correct, ask the server "
            "administrator to check the folder listing.",
            std::nullopt};
    case Case::unsupportedProtocol:
        return ConnectionErrorDetails{
            "Protocol Is Unavailable",
            "This installed copy of Tervalane cannot use " + protocol +
                ". Install a complete current copy of the app, or choose another protocol "
                "supported by both Tervalane and the server.",
            std::nullopt};
    // The Connection constructor raises this when SFTP comes without credentials, and
    // bridgeCall::configure raises it when the bridge does not accept the pinned key and key path.
    case Case::unknownHostKey:
        return ConnectionErrorDetails{
            "Check the Server Fingerprint",
            "Enter a valid SHA-256 server fingerprint under Advanced, or clear the optional "
            "fingerprint field and review the server identity when prompted. Confirm an "
            "unfamiliar fingerprint with the server administrator.",
            std::nullopt};
    // bridgeCall::throwFailure replaces code 60 on SFTP with this kind and passes no code or reply
    // along. The technical line is therefore written out here and does not come from the error.
    case Case::sshHostKeyMismatch:
        return ConnectionErrorDetails{
            "Server Identity Could Not Be Verified",
            "The SSH host key presented by " + host +
                " does not match the expected identity. Confirm its fingerprint with the server "
                "administrator and review the entry in Trusted SSH Servers before reconnecting.",
            "Transport error 60; server reply 0."};
    case Case::insecureFTP:
        return ConnectionErrorDetails{
            "FTP Requires Confirmation",
            "FTP sends passwords and files without encryption. Choose a secure protocol offered "
            "by the server, or review and enable Allow unencrypted FTP to this server before "
            "connecting.",
            std::nullopt};
    case Case::listingTooLarge:
        return ConnectionErrorDetails{
            "Server Folder Is Too Large to List",
            "The directory listing from " + host +
                " exceeds Tervalane’s current limit. Enter a smaller folder as the Starting "
                "directory under Advanced and reconnect.",
            std::nullopt};
    case Case::unsupportedListing:
        return ConnectionErrorDetails{
            "Server Folder Listing Is Unsupported",
            host + " did not provide a supported directory listing. Ask the server administrator "
                   "to enable standard directory listings or confirm another supported connection "
                   "protocol.",
            std::nullopt};
    case Case::cancelled:
        return ConnectionErrorDetails{
            "Connection Cancelled",
            "The connection was cancelled. You can change the settings or try again.",
            std::nullopt};
    // The number is the errno that TervalaneError::localIO was given, for instance 13 for a
    // refused permission on Linux.
    case Case::localIO:
        return ConnectionErrorDetails{
            "Local Connection File Could Not Be Read",
            "Tervalane could not access a local file needed for this connection. If you are "
            "using a private key, choose the key file again and check its access permissions.",
            "Local filesystem error " + std::to_string(error.errorNumber()) + "."};
    // The network kind is listed to complete the switch; forError sends it to networkWording
    // before this function is called. The other kinds here keep the general wording.
    case Case::network:
    case Case::unknownSize:
    case Case::unknownComparison:
    case Case::changedSource:
    case Case::destinationExists:
    case Case::invalidStage:
    case Case::symbolicLink:
    case Case::unsafeLocalItem:
        break;
    }
    return std::nullopt;
}

// The first matching rule decides; absent keeps the default title and message.
std::optional<std::pair<std::string, std::string>>
networkWording(std::int64_t code, std::int64_t reply, TransferProtocol transport,
               const std::string& host, std::int64_t port) {
    const std::string portText = std::to_string(port);
    // Codes with a case here are decided before any reply is looked at: code 28 with reply 530
    // reads as a timeout, not as a declined sign-in. The reply tests further down see only codes
    // without a case.
    switch (code) {
    case 6:
        return std::pair{"Server Address Not Found",
                         "Tervalane could not find " + host +
                             ". Check the server name for typing mistakes and confirm that this "
                             "computer is online. If the server requires a VPN or office "
                             "network, connect to it and try again."};
    case 7:
        return std::pair{"Server Could Not Be Reached",
                         "Tervalane could not reach " + host + " on port " + portText +
                             ". Confirm the server address and port, check that the server is "
                             "running, and check any required VPN or firewall settings."};
    case 8:
        return std::pair{"Server Response Was Not Recognized",
                         "Tervalane could not understand the response from " + host +
                             ". The selected protocol may not match the service running on port " +
                             portText +
                             ". Confirm the server’s connection settings, then try again."};
    case 28:
        return std::pair{"Connection Timed Out",
                         "Tervalane stopped waiting for " + host +
                             " to respond. Check the network and any required VPN, confirm the "
                             "protocol and port, and try again. If the server is temporarily "
                             "busy, wait a moment before retrying."};
    case 35:
        return std::pair{"Secure Connection Could Not Be Established",
                         "Tervalane could not complete the TLS handshake with " + host +
                             ". Confirm whether the server uses FTP with TLS or Implicit FTPS and "
                             "check its port. If those settings are correct, ask the server "
                             "administrator to check its TLS configuration."};
    case 60:
        // Must come before the certificate texts, since SFTP has a host key and no TLS
        // certificate. Failures that pass through bridgeCall::throwFailure arrive as
        // sshHostKeyMismatch instead, so this covers a network error that carries code 60
        // directly.
        if (transport == TransferProtocol::sftp)
            return std::pair{"Server Identity Could Not Be Verified",
                             "The SSH host key presented by " + host +
                                 " could not be verified. Confirm its fingerprint with the server "
                                 "administrator and review the entry in Trusted SSH Servers before "
                                 "reconnecting."};
        // Reply 234 accepted AUTH TLS, so the handshake began and the
        // certificate is what failed.
        if (transport == TransferProtocol::explicitFTPS && reply == 234)
            return std::pair{"Server Certificate Could Not Be Verified",
                             "Tervalane started a TLS connection to " + host +
                                 ", but could not verify the server’s certificate." +
                                 std::string(certificateAdvice)};
        // Reached with code 60 for the remaining cases, such as implicit FTPS, or explicit FTPS
        // when the last reply was not 234. It makes no claim that the TLS connection had been
        // started.
        return std::pair{"Server Certificate Could Not Be Verified",
                         "Tervalane could not verify the TLS certificate presented by " + host +
                             "." + std::string(certificateAdvice)};
    case 77:
        return std::pair{"Certificate Trust Information Is Unavailable",
                         "Tervalane could not read the certificate trust information needed to "
                         "verify " +
                             host +
                             ". Restart Tervalane and check this computer’s certificate settings. "
                             "If the issue continues, install a complete current copy of the app "
                             "and try again."};
    }
    // Either sign is enough. A refused reply raised by bridgeCall::throwIfReplyRefused has code 0,
    // so reply 530 alone must lead here.
    if (code == 67 || reply == 530)
        return std::pair{"Server Declined the Sign-In",
                         host +
                             " did not accept the sign-in. Check the username, password and "
                             "authentication method. Retype the password in the Password field "
                             "if the saved one is no longer current. Ask the server "
                             "administrator whether the account is locked or permitted to use " +
                             std::string(transport.rawValue()) + "."};
    // Tested after the sign-in rule, so code 9 with reply 530 is reported as a declined sign-in
    // and code 9 with another reply as a folder problem.
    if (code == 9 || code == 78 || reply == 550)
        return std::pair{"Starting Folder Could Not Be Opened",
                         host + " refused access to the starting folder or could not find it. "
                                "Check the Starting directory under Advanced, or clear it to use "
                                "the account’s login folder. Confirm that the account has "
                                "permission to list that folder."};
    // For example, code 56 with reply 0 matches nothing and keeps the general wording, though
    // forError still adds both numbers.
    return std::nullopt;
}

// Compares the port with those usual for the other protocol family: SFTP on 21 or 990, or an FTP
// variant on 22. Other pairs, such as SFTP on 2222, give an empty text, so the caller can append
// the result without a test. A hint opens with a blank line to stand apart from the message.
std::string_view portHint(TransferProtocol transport, std::int64_t port) {
    if (transport == TransferProtocol::sftp && (port == 21 || port == 990))
        return "\n\nThis port normally uses FTP or FTPS. Confirm that this server provides SFTP "
               "on the selected port.";
    if (transport != TransferProtocol::sftp && port == 22)
        return "\n\nPort 22 normally uses SFTP. If you intended to connect to an SSH server, "
               "choose SFTP. Otherwise, confirm the FTP protocol and custom port with the server "
               "administrator.";
    return {};
}

} // namespace

ConnectionErrorDetails ConnectionErrorDetails::forError(const std::exception& error,
                                                        TransferProtocol transport,
                                                        std::string_view host, std::int64_t port) {
    const std::string shownHost = displayHost(host);
    ConnectionErrorDetails details = defaults(shownHost);
    // The pointer form of dynamic_cast gives null for an exception of another type, which then
    // gets the general wording without a technical line or port hint.
    const auto* failure = dynamic_cast<const TervalaneError*>(&error);
    if (!failure)
        return details;
    // Returns early, so these kinds never get a port hint, and their technical line is whatever
    // forCase set.
    if (failure->kind() != Case::network)
        return forCase(*failure, transport, shownHost).value_or(details);

    // Replaces title and message together or leaves both as they were.
    if (auto wording = networkWording(failure->transportCode(), failure->serverReply(), transport,
                                      shownHost, port)) {
        details.title = std::move(wording->first);
        details.message = std::move(wording->second);
    }
    // Added whether or not special wording was found. Code 28 with reply 0 gives "Transport error
    // 28; server reply 0."
    details.technicalDetails = "Transport error " + std::to_string(failure->transportCode()) +
                               "; server reply " + std::to_string(failure->serverReply()) + ".";
    // Must follow the assignment of the message above, which would otherwise discard the hint.
    details.message += portHint(transport, port);
    return details;
}

} // namespace tervalane
