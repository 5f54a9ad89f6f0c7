/*
 * Builds the text of an error once, while the error is constructed. The private constructor
 * chooses the source by case: network errors get a sentence from the result code and server reply,
 * local errors one from errno, and the other cases a fixed sentence. The public constructor and
 * both factories go through it, so the text and the stored numbers are set together. Network and
 * local texts end with their numbers in parentheses.
 */
#include "transport/TervalaneError.h"

#include <cerrno>
#include <string_view>

namespace tervalane {

namespace {

// Network sentences end with a space because the constructor appends "(transport ..." directly to
// them. This one serves both result code 67 and reply 530.
constexpr std::string_view declinedSignIn =
    "The server declined the sign-in. Check the username, password or authentication method. ";
constexpr std::string_view dataConnection =
    "The FTP data connection could not be opened. A firewall, router or server setting may be "
    "blocking file transfers. Check the data connection mode under Advanced; if it is Active, try "
    "Passive. Ask the server administrator to check the FTP data ports if the issue continues. ";
// Chosen by reply 452 as well as by result code 70, which are tested at different ranks in
// networkSentence.
constexpr std::string_view noStorage =
    "The server reports that it does not have enough storage space. Free space on the server or "
    "choose another destination, then refresh the folder and review the transfer before "
    "retrying. ";
// Shared by reply 550 and the result codes 9 and 78.
constexpr std::string_view notFoundOrDenied =
    "The server could not find the file or folder, or this account does not have permission to "
    "use it. Refresh the folder, confirm the path and check the account’s read or write "
    "permissions. ";

// The first matching rule decides; the code-only rules come first so that they
// win over any reply.
std::string_view networkSentence(std::int64_t code, std::int64_t reply) {
    // The switches have no default, so a value without a rule falls through to the next group.
    // These codes win over any reply: code 28 with reply 421 gives the timeout sentence, not the
    // one about a busy server. The returned views point at string literals and stay valid for the
    // whole run.
    switch (code) {
    case 6: // CURLE_COULDNT_RESOLVE_HOST
        return "The server address could not be found. Check the hostname. ";
    case 7: // CURLE_COULDNT_CONNECT
        return "Tervalane could not reach the server. Check the host, port and network "
               "connection. ";
    case 28: // CURLE_OPERATION_TIMEDOUT
        return "The server took too long to respond. Check the connection and try again. ";
    case 35: // CURLE_SSL_CONNECT_ERROR
        return "A secure TLS connection could not be established. Check that the selected "
               "protocol and port match the server’s FTP settings. ";
    case 60: // CURLE_PEER_FAILED_VERIFICATION
        return "The server’s TLS certificate could not be verified. Check that the server address "
               "matches its certificate and that the certificate is valid and trusted. ";
    case 64: // CURLE_USE_SSL_FAILED
        return "The server did not accept the required TLS protection. Confirm the FTP with TLS "
               "or Implicit FTPS settings and ask the server administrator to enable protected "
               "control and data connections. ";
    case 67: // CURLE_LOGIN_DENIED
        return declinedSignIn;
    case 77: // CURLE_SSL_CACERT_BADFILE
        return "Tervalane could not read the certificate trust information needed for this TLS "
               "connection. Check the installed app and this computer’s certificate settings. ";
    }
    // These replies rank above the data connection codes below, because they name a more basic
    // cause. Code 30 with reply 530 is therefore reported as a declined sign-in and not as a
    // blocked data port.
    switch (reply) {
    case 421:
        return "The server closed the connection because the service is temporarily "
               "unavailable. It may be busy, restarting or limiting connections. Wait a moment, "
               "reconnect and review the transfer before retrying. ";
    case 425:
        return dataConnection;
    case 530:
        return declinedSignIn;
    }
    // Data connection codes rank above the remaining replies: code 12 with reply 426 gives the
    // firewall advice, not the sentence about an interrupted transfer.
    switch (code) {
    case 10: // CURLE_FTP_ACCEPT_FAILED
    case 12: // CURLE_FTP_ACCEPT_TIMEOUT
    case 13: // CURLE_FTP_WEIRD_PASV_REPLY
    case 14: // CURLE_FTP_WEIRD_227_FORMAT
    case 15: // CURLE_FTP_CANT_GET_HOST
    case 30: // CURLE_FTP_PORT_FAILED
        return dataConnection;
    }
    // These temporary replies come before the general transfer codes at the end. Code 18 with
    // reply 426 says that the server closed the data connection, where code 18 alone would speak
    // of a size mismatch.
    switch (reply) {
    case 426:
        return "The server closed the data connection before the transfer finished. The network "
               "may have been interrupted or the server may have stopped the transfer. Check the "
               "connection, refresh both folders and review the transfer before retrying. ";
    case 450:
        return "The server reports that the file is temporarily unavailable. It may be busy or "
               "locked by another operation. Wait for other operations to finish, refresh the "
               "folder and try again. ";
    case 451:
        return "The server encountered a problem while processing the operation. Refresh the "
               "folder and try again later. If it continues, ask the server administrator to "
               "check the server’s storage and logs. ";
    case 452:
        return noStorage;
    }
    // Stands before the 552 rule, so code 70 with reply 552 gives the storage sentence, while 552
    // with a code that has no earlier rule gives the quota sentence.
    if (code == 70) // CURLE_REMOTE_DISK_FULL
        return noStorage;
    // The reply is more exact than the code here: code 9 with reply 553 leads to the filename
    // advice, though code 9 alone means not found or denied.
    switch (reply) {
    case 550:
        return notFoundOrDenied;
    case 553:
        return "The server did not accept the filename or path. Check the destination folder, "
               "filename encoding and the server’s naming rules. Choose a supported name and try "
               "again. ";
    case 552:
        return "The server reports that the storage allocation for this account or folder has "
               "been exceeded. Free some space or ask the server administrator to increase the "
               "quota, then review the transfer before retrying. ";
    }
    // Has to follow the switch above, or code 9 would hide replies 552 and 553. It also wins over
    // the replies below, so code 9 with reply 500 still reads as not found or denied.
    if (code == 9 || code == 78) // CURLE_REMOTE_ACCESS_DENIED, CURLE_REMOTE_FILE_NOT_FOUND
        return notFoundOrDenied;
    // Wins over the codes below: code 36 with reply 502 is reported as an unsupported operation,
    // not as a failed resume. Reply 503 is not in the list and leaves the choice to the code.
    if (reply == 500 || reply == 501 || reply == 502 || reply == 504)
        return "The server did not accept the requested operation or its options. Ask the server "
               "administrator whether this operation is supported for the selected protocol and "
               "account. ";
    // Reached only when no reply rule has matched. Code 25 with reply 0 gives the upload sentence,
    // but with reply 550 it has already been answered as not found or denied.
    switch (code) {
    case 18: // CURLE_PARTIAL_FILE
        return "The transferred file size did not match the expected size. The connection may "
               "have been interrupted or the source file may have changed. Refresh both folders "
               "and review the transfer before retrying. ";
    case 23: // CURLE_WRITE_ERROR
        return "Tervalane could not save the received data. Check that the destination disk has "
               "free space and that the folder is writable, then review the transfer before "
               "retrying. ";
    case 25: // CURLE_UPLOAD_FAILED
        return "The server could not start the upload. Check that this account can write to the "
               "destination folder and that the server has enough free space. Refresh the folder "
               "before retrying. ";
    case 26: // CURLE_READ_ERROR
        return "Tervalane could not read the source file. Check that the file is still "
               "available, the disk is connected and the file is readable. Review the source "
               "file before retrying. ";
    case 31: // CURLE_FTP_COULDNT_USE_REST
    case 33: // CURLE_RANGE_ERROR
    case 36: // CURLE_BAD_DOWNLOAD_RESUME
        return "The server could not continue the transfer from the verified position. The file "
               "may have changed or the server may not support resuming it. Refresh both folders "
               "and review the transfer before starting again. ";
    case 52: // CURLE_GOT_NOTHING
    case 55: // CURLE_SEND_ERROR
    case 56: // CURLE_RECV_ERROR
        return "The connection was interrupted while communicating with the server. Check the "
               "network and any required VPN, then refresh both folders and review the transfer "
               "before retrying. ";
    }
    // Takes every pair without a rule. The suffix added by the constructor still shows both
    // numbers, so an unlisted code can be identified.
    return "The server operation could not be completed. Check the connection, refresh both "
           "folders and review the transfer details before retrying. ";
}

// Matched by meaning with Linux's errno values (EDQUOT is 122 here).
std::string_view localSentence(std::int32_t errorNumber) {
    // Unlike the network sentences, these end without a space, since the constructor puts one
    // before "(error". A new sentence must keep to that or the text gets two spaces.
    switch (errorNumber) {
    case EPERM:
    case EACCES:
        return "Access to the file or folder was denied. Check its permissions or choose it again "
               "to renew Tervalane’s access.";
    case ENOENT:
        return "The file or folder could not be found. Refresh the folder or choose its current "
               "location.";
    case EIO:
        return "The disk could not complete a read or write. Check that the disk is connected and "
               "accessible before trying again.";
    case EBUSY:
        return "The file, folder or disk is in use. Finish other operations using it and try "
               "again.";
    case EEXIST:
        return "An item with this name already exists. Refresh the folder and choose a different "
               "name or review the existing item.";
    case ENOTDIR:
        return "Part of the selected path is a file instead of a folder. Choose a valid folder and "
               "try again.";
    case EISDIR:
        return "This operation needs a file, but the selected item is a folder. Choose a file and "
               "try again.";
    // One sentence covers both causes; the number in the suffix still tells a full disk from an
    // exhausted quota.
    case ENOSPC:
    case EDQUOT:
        return "The disk is full or its storage quota has been reached. Free some space or choose "
               "another destination, then try again.";
    case EROFS:
        return "The destination is read-only. Choose a writable folder or disk and try again.";
    }
    return "The local filesystem operation could not be completed. Check access to the file and "
           "folder, then try again.";
}

// Gives the sentence for the cases without payload. The switch names each enumerator and has no
// default, so a compiler that warns about unhandled enumerators can point out a newly added case.
// Without an entry here, a new case would get an empty description.
std::string_view fixedText(TervalaneError::Case kind) {
    using Case = TervalaneError::Case;
    switch (kind) {
    // The constructor handles these two itself, because their text depends on numbers that this
    // function does not receive.
    case Case::network:
    case Case::localIO:
        break;
    case Case::filenameEncoding:
        return "This filename cannot be represented with the site’s selected filename encoding.";
    // ServerAddress::parse also uses this case for text that is no usable URL, such as one without
    // "://" or one that carries a password.
    case Case::invalidHost:
        return "Enter a valid hostname or IP address, without a path or credentials.";
    // The range is the one ServerAddress::parse enforces: 0 and 65536 are refused, 1 and 65535
    // pass.
    case Case::invalidPort:
        return "Enter a port between 1 and 65535.";
    case Case::invalidCredential:
        return "Enter a username and remove any unsupported control characters from the sign-in "
               "fields.";
    case Case::unsafeName:
        return "The server returned a filename that cannot be handled safely.";
    case Case::unsupportedProtocol:
        return "The required transport is unavailable. Check the installed copy of Tervalane.";
    case Case::unknownHostKey:
        return "Enter a valid SHA-256 host key fingerprint.";
    // The numbers are part of the literal and follow the wording of the network suffix, so they
    // can be read from the text in the same way. The accessors do not supply them: an error built
    // from the case alone returns 0 from transportCode().
    case Case::sshHostKeyMismatch:
        return "The SFTP server’s host key could not be verified. Sign-in was blocked (transport "
               "60, server reply 0).";
    case Case::insecureFTP:
        return "FTP sends passwords and files without encryption. Confirm before connecting.";
    case Case::malformedListing:
        return "The directory listing could not be interpreted safely.";
    case Case::listingTooLarge:
        return "The directory listing exceeds the current safety limit.";
    case Case::unsupportedListing:
        return "This server does not provide a supported directory listing.";
    case Case::cancelled:
        return "The operation was cancelled.";
    case Case::unknownSize:
        return "The server did not provide a reliable file size.";
    case Case::unknownComparison:
        return "The file comparison needs size or modification information that the server did "
               "not supply.";
    case Case::changedSource:
        return "The source or destination changed while the operation was running, or a file size "
               "did not match. Refresh both folders and review the current files before retrying.";
    case Case::destinationExists:
        return "A file with that name already exists. No file was replaced.";
    case Case::invalidStage:
        return "Tervalane could not verify the temporary file used for this transfer. Refresh both "
               "folders and review the current files and transfer details before retrying.";
    case Case::symbolicLink:
        return "This item is a symbolic link, not a file. Download the file it points to instead.";
    case Case::unsafeLocalItem:
        return "This local item cannot be handled safely.";
    }
    return {};
}

} // namespace

// All other ways to create an error end here. The numbers are stored first, as the body builds the
// text from the members.
TervalaneError::TervalaneError(Case kind, std::int64_t transportCode, std::int64_t serverReply,
                               std::int32_t errorNumber)
    : kind_(kind), transportCode_(transportCode), serverReply_(serverReply),
      errorNumber_(errorNumber) {
    switch (kind_) {
    // Code 28 with reply 0 gives "The server took too long to respond. Check the connection and
    // try again. (transport 28, server reply 0)". Changing the wording of the suffix would break
    // its readers.
    case Case::network:
        // Transfer diagnostics read the two numbers back out of this suffix.
        description_ = std::string(networkSentence(transportCode_, serverReply_)) + "(transport " +
                       std::to_string(transportCode_) + ", server reply " +
                       std::to_string(serverReply_) + ")";
        break;
    // For errno 2, which is ENOENT on Linux, the text ends in "choose its current location. (error
    // 2)."
    case Case::localIO:
        description_ = std::string(localSentence(errorNumber_)) + " (error " +
                       std::to_string(errorNumber_) + ").";
        break;
    default:
        description_ = fixedText(kind_);
    }
}

// The zeros matter to operator==, which compares the numbers too: two errors of the same case
// without payload are equal. Given Case::network, this would produce the general fallback sentence
// with two zeros in the suffix.
TervalaneError::TervalaneError(Case kind) : TervalaneError(kind, 0, 0, 0) {}

// Pass 0 as the reply when the server sent none; no reply rule matches 0, so the result code alone
// then decides the sentence.
TervalaneError TervalaneError::network(std::int64_t transportCode, std::int64_t serverReply) {
    return {Case::network, transportCode, serverReply, 0};
}

// The caller hands over the errno value, as nothing here reads errno. It should be saved right
// after the failed call, before another call can overwrite it.
TervalaneError TervalaneError::localIO(std::int32_t errorNumber) {
    return {Case::localIO, 0, 0, errorNumber};
}

} // namespace tervalane
