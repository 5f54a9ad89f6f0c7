/*
 * Checks how a connect sheet turns an exception into a title, a message and a field to focus. Most
 * tests take a form from ready() or open(), pass presentFailure an exception_ptr with an optional
 * Connection, then read failureNotice, failureFocus and the alert texts. When no Connection is
 * given, the details come from what the form holds. The last two tests cover which attempt id
 * finishAttempt accepts and how a PresentedKey chooses its title.
 */
#include "store/StoreFailure.h"
#include "transport/TervalaneError.h"
#include "ui/connect/ConnectFailure.h"
#include "ui/connect/tests/ConnectSheetTesting.h"
#include "workspace/ConnectionAvailabilityError.h"

#include <functional>
#include <stdexcept>

namespace tervalane {
namespace {

class ConnectFailurePresentation : public testing::ConnectSheetTest {
protected:
    // The error is taken by value and moved into the exception, so a caller can keep its own const
    // copy, such as refused below, to build the expected details from.
    static std::exception_ptr failure(TervalaneError error) {
        return std::make_exception_ptr(std::move(error));
    }
    static TervalaneError error(TervalaneError::Case kind) { return TervalaneError(kind); }
};

const char* const fingerprint = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

TEST_F(ConnectFailurePresentation, TheErrorPicksTheFieldToReview) {
    // Network code 67 and reply 530 both mean a rejected sign-in, but they lead to the password
    // field only when the method is password. With a key, the agent or prompts there is no
    // password to correct, so the focus stays empty. A different network code, here 7, points at
    // the host.
    const struct {
        const char* failure;
        TervalaneError error;
        SiteSignInMethod method;
        std::optional<ConnectInput> focus;
    } cases[] = {
        {"login denied", TervalaneError::network(67, 0), SiteSignInMethod::password,
         ConnectInput::password},
        {"reply 530", TervalaneError::network(0, 530), SiteSignInMethod::password,
         ConnectInput::password},
        {"login denied with a key", TervalaneError::network(67, 0), SiteSignInMethod::privateKey,
         std::nullopt},
        {"reply 530 with the agent", TervalaneError::network(0, 530), SiteSignInMethod::agent,
         std::nullopt},
        {"login denied with prompts", TervalaneError::network(67, 0), SiteSignInMethod::interactive,
         std::nullopt},
        {"bad credential", error(TervalaneError::Case::invalidCredential),
         SiteSignInMethod::password, ConnectInput::password},
        {"another network failure", TervalaneError::network(7, 0), SiteSignInMethod::password,
         ConnectInput::host},
        {"bad port", error(TervalaneError::Case::invalidPort), SiteSignInMethod::password,
         ConnectInput::port},
        {"bad host", error(TervalaneError::Case::invalidHost), SiteSignInMethod::password,
         ConnectInput::host},
    };
    for (const auto& c : cases) {
        // The method has to be set before presentFailure, because the same error gives a different
        // focus for another method: network(67, 0) gives password in the first row and nothing in
        // the third.
        ConnectSheetModel& form = ready(TransferProtocol::sftp);
        form.setSignInMethod(c.method);
        form.presentFailure(failure(c.error), std::nullopt);
        EXPECT_EQ(form.failureFocus(), c.focus) << c.failure;
        ASSERT_TRUE(form.failureNotice()) << c.failure;
        EXPECT_FALSE(form.advanced()) << c.failure;
    }

    // An unknown host key is the one error in this test that also opens the advanced part of the
    // form, since the focus goes to the fingerprint field.
    ConnectSheetModel& typed = ready(TransferProtocol::sftp);
    typed.presentFailure(failure(error(TervalaneError::Case::unknownHostKey)), std::nullopt);
    EXPECT_TRUE(typed.advanced());
    EXPECT_EQ(typed.failureFocus(), ConnectInput::fingerprint);
}

TEST_F(ConnectFailurePresentation, ASavedSitesPortIsNotTheFormsToCorrect) {
    // Selecting the site before open() makes this a sheet for a saved site. The bad port and bad
    // host errors that focus a field in the test above must leave the focus empty here.
    root->setSelectedSite(site(TransferProtocol::explicitFTPS));
    ConnectSheetModel& saved = open();
    saved.presentFailure(failure(error(TervalaneError::Case::invalidPort)), std::nullopt);
    EXPECT_EQ(saved.failureFocus(), std::nullopt);
    saved.presentFailure(failure(error(TervalaneError::Case::invalidHost)), std::nullopt);
    EXPECT_EQ(saved.failureFocus(), std::nullopt);
}

TEST_F(ConnectFailurePresentation, TheAlertNamesTheConnectionElseTheFormAsTyped) {
    const TervalaneError refused = TervalaneError::network(7, 0);
    // The port is parsed with surrounding spaces ignored, so " 2121 " is named as 2121. Text that
    // is not wholly a number, such as "21a", and an empty field are both named as 0.
    const struct {
        const char* port;
        std::int64_t named;
    } cases[] = {{" 2121 ", 2121}, {"21a", 0}, {"", 0}};
    for (const auto& c : cases) {
        ConnectSheetModel& form = ready(TransferProtocol::implicitFTPS);
        form.setHost(" Files.Example.com ");
        form.setPort(c.port);
        form.presentFailure(failure(refused), std::nullopt);
        ASSERT_TRUE(form.failureNotice());
        // The expected details get the host exactly as typed, with its spaces and capitals, so the
        // form must give the same result as forError does for that text.
        EXPECT_EQ(*form.failureNotice(),
                  ConnectionErrorDetails::forError(refused, TransferProtocol::implicitFTPS,
                                                   " Files.Example.com ", c.named));
    }

    ConnectSheetModel& form = ready(TransferProtocol::implicitFTPS);
    // This connection differs from the form in protocol, host and port, so the check below can
    // tell which of the two was used. A given connection wins over the form in all three.
    const Connection connection(TransferProtocol::explicitFTPS, "other.example.com", 2100, "alice",
                                "", false, std::nullopt, false, FTPFilenameEncoding::automatic);
    form.presentFailure(failure(refused), connection);
    EXPECT_EQ(*form.failureNotice(),
              ConnectionErrorDetails::forError(refused, TransferProtocol::explicitFTPS,
                                               "other.example.com", 2100));
}

TEST_F(ConnectFailurePresentation, TheSheetsOwnAndItsNeighboursFailuresHaveTheirTitles) {
    // Each row builds its exception in a lambda because the types differ and make_exception_ptr
    // stores the static type of its argument. The store and availability rows take their message
    // from description(), while the two ConnectFailure rows spell out the sheet's own wording.
    const struct {
        const char* failure;
        std::function<std::exception_ptr()> make;
        const char* title;
        std::string message;
        std::optional<ConnectInput> focus;
    } cases[] = {
        {"password changed",
         [] {
             return std::make_exception_ptr(ConnectFailure(ConnectFailure::Case::passwordChanged));
         },
         "Saved Password Changed",
         "This site’s saved password changed or was removed while the connection was being "
         "prepared. Reopen the site to load its current password, or enter a password to connect.",
         ConnectInput::password},
        {"different saved key",
         [] {
             return std::make_exception_ptr(
                 ConnectFailure(ConnectFailure::Case::differentSavedKey));
         },
         "Server Fingerprints Don’t Match",
         "The entered fingerprint differs from the remembered key. Review it in Trusted SSH "
         "Servers.",
         std::nullopt},
        {"store",
         [] { return std::make_exception_ptr(StoreFailure(StoreFailure::Case::siteChanged)); },
         "Couldn’t Read the Saved Connection",
         StoreFailure(StoreFailure::Case::siteChanged).description(), ConnectInput::host},
        {"availability",
         [] {
             return std::make_exception_ptr(
                 ConnectionAvailabilityError(ConnectionAvailabilityError::Case::sessionLimit));
         },
         "Connection Is Unavailable",
         ConnectionAvailabilityError(ConnectionAvailabilityError::Case::sessionLimit).description(),
         ConnectInput::host},
    };
    for (const auto& c : cases) {
        ConnectSheetModel& form = ready(TransferProtocol::explicitFTPS);
        form.presentFailure(c.make(), std::nullopt);
        ASSERT_TRUE(form.failureNotice()) << c.failure;
        EXPECT_EQ(form.failureNotice()->title, c.title);
        EXPECT_EQ(form.failureNotice()->message, c.message);
        // These failures carry no technical details, unlike the refused network connection in the
        // copy test below.
        EXPECT_EQ(form.failureNotice()->technicalDetails, std::nullopt);
        EXPECT_EQ(form.failureFocus(), c.focus) << c.failure;
    }

    // An exception of none of the known types still gets a notice, built by forError from the
    // form. The host and port 21 expected here are what ready() fills in for explicit FTPS.
    ConnectSheetModel& other = ready(TransferProtocol::explicitFTPS);
    const std::runtime_error unexpected("disk on fire");
    other.presentFailure(std::make_exception_ptr(unexpected), std::nullopt);
    EXPECT_EQ(*other.failureNotice(),
              ConnectionErrorDetails::forError(unexpected, TransferProtocol::explicitFTPS,
                                               "files.example.com", 21));
}

TEST_F(ConnectFailurePresentation, ACancelledAttemptShowsNothing) {
    // Cancelling is the user's own doing, so it leaves neither a notice nor a focus.
    ConnectSheetModel& form = ready(TransferProtocol::sftp);
    form.presentFailure(failure(error(TervalaneError::Case::cancelled)), std::nullopt);
    EXPECT_FALSE(form.failureNotice());
    EXPECT_EQ(form.failureFocus(), std::nullopt);
}

TEST_F(ConnectFailurePresentation, CopyDetailsCopiesTitleMessageAndDetailsExactly) {
    ConnectSheetModel& form = ready(TransferProtocol::sftp);
    // The alert has a general title even before a failure has been presented.
    EXPECT_EQ(form.alertTitle(), "Couldn’t Connect to Server");
    form.presentFailure(
        std::make_exception_ptr(ConnectFailure(ConnectFailure::Case::differentSavedKey)),
        std::nullopt);
    // Title and message are joined by one blank line, and without technical details nothing
    // follows the message.
    EXPECT_EQ(form.copiedDetails(),
              "Server Fingerprints Don’t Match\n\nThe entered fingerprint differs from the "
              "remembered key. Review it in Trusted SSH Servers.");

    const TervalaneError refused = TervalaneError::network(7, 0);
    const ConnectionErrorDetails details =
        ConnectionErrorDetails::forError(refused, TransferProtocol::sftp, "files.example.com", 22);
    // The checks below dereference technicalDetails, so the test must stop here if it is empty.
    ASSERT_TRUE(details.technicalDetails);
    form.presentFailure(failure(refused), std::nullopt);
    EXPECT_EQ(form.alertMessage(),
              details.message + "\n\nTechnical details: " + *details.technicalDetails);
    EXPECT_EQ(form.copiedDetails(), details.title + "\n\n" + details.message +
                                        "\n\nTechnical details: " + *details.technicalDetails);

    // Closing with false drops the notice without moving the focus to a field.
    form.closeFailureAlert(false);
    EXPECT_FALSE(form.failureNotice());
    EXPECT_EQ(form.focusedInput(), std::nullopt);
}

TEST_F(ConnectFailurePresentation, OnlyTheCurrentAttemptIsFinished) {
    ConnectSheetModel& form = ready(TransferProtocol::sftp);
    const SSHHost server("files.example.com", 22);
    // The id is read after submit() so that it belongs to the running attempt. The reviewed host
    // is set by hand to see when finishAttempt clears it.
    form.submit();
    const Uuid attempt = form.attempt();
    root->setReviewingSSHHost(server);

    // A foreign id must change nothing: the form stays busy and the reviewed host stays set.
    form.finishAttempt(Uuid::random());
    EXPECT_TRUE(form.busy());
    EXPECT_EQ(root->reviewingSSHHost(), server);

    // With a key presented, ending the attempt clears busy but must keep the reviewed host, which
    // the open review still needs.
    form.setPresented(PresentedKey{Uuid::random(), server, SSHHostKey(fingerprint), std::nullopt});
    form.finishAttempt(attempt);
    EXPECT_FALSE(form.busy());
    EXPECT_EQ(root->reviewingSSHHost(), server) << "the review still shows";

    // Once no key is presented, ending the next attempt clears the reviewed host as well.
    form.setPresented(std::nullopt);
    form.submit();
    form.finishAttempt(form.attempt());
    EXPECT_EQ(root->reviewingSSHHost(), std::nullopt);
}

// The title depends on whether an expected key is present and on the last flag, not on comparing
// the keys: the same key is passed as both, and the titles still report a mismatch. The extra
// parentheses keep the commas inside the braces from splitting the macro's arguments.
TEST(ConnectSheetKeys, TheReviewTitleSaysWhatWasExpected) {
    const SSHHost server("files.example.com", 22);
    const SSHHostKey key(fingerprint);
    EXPECT_EQ((PresentedKey{Uuid::random(), server, key, std::nullopt}).title(),
              "Verify Server Identity");
    EXPECT_EQ((PresentedKey{Uuid::random(), server, key, key, true}).title(),
              "Server Identity Has Changed");
    EXPECT_EQ((PresentedKey{Uuid::random(), server, key, key, false}).title(),
              "Server Fingerprint Doesn’t Match");
}

} // namespace
} // namespace tervalane
