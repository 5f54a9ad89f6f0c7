/*
 * These tests pin the user-facing wording that TervalaneError produces for transport failures,
 * local errno values and fixed cases. The two table-driven tests build an error from numbers, then
 * check how its description begins and that it ends with those same numbers. Openings are compared
 * rather than full texts, so a few complete descriptions are also spelled out to cover the advice
 * in between. The last test turns to cases built without a number and to equality between
 * separately built errors.
 */
#include "transport/TervalaneError.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace tervalane {
namespace {

using Case = TervalaneError::Case;

// Cuts the text at its last " (", which drops the trailing numbers, so errors with different codes
// can be compared by wording alone. Without such a parenthesis rfind returns npos and the whole
// text comes back.
std::string sentence(const TervalaneError& error) {
    const std::string& text = error.description();
    return text.substr(0, text.rfind(" ("));
}

// Several rows differ in one number to show which rule wins. Code 9 alone means a missing file,
// yet 9 with reply 530 is a declined sign-in, so there the reply decides. Code 6 with the same 530
// still reports the address, because that code is settled before the reply is read.
TEST(TervalaneError, NetworkTextIsChosenByCodeThenReply) {
    struct Row {
        std::int64_t code, reply;
        std::string_view begins;
    };
    // One row per rule, plus the orderings that matter: the code-only rules beat
    // any reply, and reply 426 is looked at before code 56.
    const Row rows[] = {
        {6, 530, "The server address could not be found."},
        {7, 0, "Tervalane could not reach the server."},
        {28, 0, "The server took too long to respond."},
        {35, 0, "A secure TLS connection could not be established."},
        {60, 0, "The server’s TLS certificate could not be verified."},
        {64, 0, "The server did not accept the required TLS protection."},
        {67, 530, "The server declined the sign-in."},
        {77, 0, "Tervalane could not read the certificate trust information"},
        {0, 421, "The server closed the connection because"},
        {0, 425, "The FTP data connection could not be opened."},
        {9, 530, "The server declined the sign-in."},
        {0, 530, "The server declined the sign-in."},
        {13, 0, "The FTP data connection could not be opened."},
        {30, 0, "The FTP data connection could not be opened."},
        {56, 426, "The server closed the data connection before"},
        {0, 450, "The server reports that the file is temporarily unavailable."},
        {0, 451, "The server encountered a problem"},
        {0, 452, "The server reports that it does not have enough storage space."},
        {70, 0, "The server reports that it does not have enough storage space."},
        {9, 550, "The server could not find the file or folder"},
        {0, 553, "The server did not accept the filename or path."},
        {0, 552, "The server reports that the storage allocation"},
        {9, 0, "The server could not find the file or folder"},
        {78, 0, "The server could not find the file or folder"},
        {0, 500, "The server did not accept the requested operation"},
        {0, 504, "The server did not accept the requested operation"},
        {0, 503, "The server operation could not be completed."},
        {18, 0, "The transferred file size did not match"},
        {23, 0, "Tervalane could not save the received data."},
        {25, 0, "The server could not start the upload."},
        {26, 0, "Tervalane could not read the source file."},
        {36, 0, "The server could not continue the transfer"},
        {55, 0, "The connection was interrupted"},
        {99, 0, "The server operation could not be completed."},
    };
    // The opening and the ending are checked separately, and the row's numbers are printed on
    // failure because the loop body is shared. For 9/550 the ending must be ". (transport 9,
    // server reply 550)", so the advice has to close with a full stop before the parenthesis, and
    // none follows it.
    for (const Row& row : rows) {
        const std::string text = TervalaneError::network(row.code, row.reply).description();
        EXPECT_TRUE(text.starts_with(row.begins)) << row.code << "/" << row.reply << ": " << text;
        const std::string suffix = ". (transport " + std::to_string(row.code) + ", server reply " +
                                   std::to_string(row.reply) + ")";
        EXPECT_TRUE(text.ends_with(suffix)) << text;
    }
    EXPECT_EQ(TervalaneError::network(6, 0).description(),
              "The server address could not be found. Check the hostname. (transport 6, server "
              "reply 0)");
    // Code 70 and reply 452 must give the same wording. Their full descriptions differ in the
    // numbers, hence the comparison through sentence().
    EXPECT_EQ(sentence(TervalaneError::network(70, 0)), sentence(TervalaneError::network(0, 452)));
    // This phrase sits after the opening that the table checks, so it is searched for anywhere in
    // the text.
    EXPECT_NE(TervalaneError::network(77, 0).description().find("this computer’s certificate"),
              std::string::npos);
}

// The pairs EPERM/EACCES and ENOSPC/EDQUOT share a text, while EAGAIN shows the general fallback
// for a number without wording of its own.
TEST(TervalaneError, LocalTextIsChosenByLinuxErrno) {
    const std::pair<int, std::string_view> rows[] = {
        {EPERM, "Access to the file or folder was denied."},
        {EACCES, "Access to the file or folder was denied."},
        {EIO, "The disk could not complete a read or write."},
        {EBUSY, "The file, folder or disk is in use."},
        {EEXIST, "An item with this name already exists."},
        {ENOTDIR, "Part of the selected path is a file instead of a folder."},
        {EISDIR, "This operation needs a file, but the selected item is a folder."},
        {ENOSPC, "The disk is full or its storage quota has been reached."},
        {EDQUOT, "The disk is full or its storage quota has been reached."},
        {EROFS, "The destination is read-only."},
        {69, "The local filesystem operation could not be completed."}, // macOS's EDQUOT
        {EAGAIN, "The local filesystem operation could not be completed."},
    };
    for (const auto& [number, begins] : rows) {
        const std::string text = TervalaneError::localIO(number).description();
        EXPECT_TRUE(text.starts_with(begins)) << number << ": " << text;
        // Unlike the network form, a full stop also follows the parenthesis: ENOSPC, 28 on Linux,
        // ends in ". (error 28).".
        EXPECT_TRUE(text.ends_with(". (error " + std::to_string(number) + ").")) << text;
    }
    // Guards the table's assumption about the platform. Where EDQUOT is 69, the EDQUOT row and the
    // literal 69 row would demand different texts for one number.
    EXPECT_EQ(EDQUOT, 122);
    EXPECT_EQ(TervalaneError::localIO(ENOENT).description(),
              "The file or folder could not be found. Refresh the folder or choose its current "
              "location. (error 2).");
}

TEST(TervalaneError, FixedTextsAndEquality) {
    // The numbers belong to this case's fixed text; the constructor is given nothing but the case.
    EXPECT_EQ(TervalaneError(Case::sshHostKeyMismatch).description(),
              "The SFTP server’s host key could not be verified. Sign-in was blocked (transport "
              "60, server reply 0).");
    EXPECT_EQ(TervalaneError(Case::destinationExists).description(),
              "A file with that name already exists. No file was replaced.");
    EXPECT_EQ(TervalaneError(Case::symbolicLink).description(),
              "This item is a symbolic link, not a file. Download the file it points to instead.");
    EXPECT_EQ(TervalaneError(Case::unsafeLocalItem).description(),
              "This local item cannot be handled safely.");
    // Walks the enumerators by value, so it relies on filenameEncoding and unsafeLocalItem
    // bounding a range without gaps. A case added between them is covered automatically; one
    // placed outside is not.
    for (int kind = static_cast<int>(Case::filenameEncoding);
         kind <= static_cast<int>(Case::unsafeLocalItem); ++kind) {
        const TervalaneError error(static_cast<Case>(kind));
        EXPECT_TRUE(error.description().ends_with(".")) << kind;
        // Compares characters rather than pointers, so what() and description() may use separate
        // storage but must agree on the text.
        EXPECT_STREQ(error.what(), error.description().c_str());
    }

    EXPECT_EQ(TervalaneError::network(9, 550), TervalaneError::network(9, 550));
    // Both errors open with the same sentence about a missing file, so equality has to take the
    // reply into account and not just the chosen wording.
    EXPECT_NE(TervalaneError::network(9, 550), TervalaneError::network(9, 0));
    EXPECT_NE(TervalaneError::localIO(2), TervalaneError::localIO(5));
    EXPECT_EQ(TervalaneError(Case::cancelled), TervalaneError(Case::cancelled));
    EXPECT_NE(TervalaneError(Case::cancelled), TervalaneError(Case::unsafeName));
}

} // namespace
} // namespace tervalane
