/*
 * Checks the connection log that log() fills: each event gets a site number, the connection's
 * protocol, the action and a short error code. Site numbers are handed out in order of first use
 * and shared by connections to the same endpoint, and eventSiteName() turns a number back into
 * host and port while the log still refers to it. A child workspace writes to its root's log. The
 * last two tests need no workspace: they check the text line of a single event and the reading of
 * an action back from its text.
 */
#include "store/tests/QueueTesting.h"
#include "testing/ScopedEnvironment.h"
#include "transport/TervalaneError.h"
#include "workspace/tests/FileRowTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <ctime>
#include <stdexcept>

namespace tervalane {
namespace {

using Action = ConnectionEvent::Action;

// Only protocol, host and port vary between accounts, so differing site numbers come from these
// alone.
Connection account(TransferProtocol mode, const std::string& host, std::int64_t port = 21) {
    return Connection(mode, host, port, "ada", "secret", true, std::nullopt, false,
                      FTPFilenameEncoding::automatic);
}

class WorkspaceConnectionLog : public testing::WorkspaceTest {};

TEST_F(WorkspaceConnectionLog, SiteNumbersFollowTheEndpointKey) {
    WorkspaceModel& workspace = start();
    struct Case {
        Connection connection;
        std::int64_t site;
    };
    // The host's case does not matter, but the port does: port 2121 on the same host gets number
    // 3, and the last case falls back to 1.
    const Case cases[] = {
        {account(TransferProtocol::ftp, "HOST.example.com"), 1},
        // Plain FTP and FTP with TLS share the scheme, so the number.
        {account(TransferProtocol::explicitFTPS, "host.example.com"), 1},
        {account(TransferProtocol::implicitFTPS, "host.example.com", 990), 2},
        {account(TransferProtocol::ftp, "host.example.com", 2121), 3},
        {account(TransferProtocol::ftp, "Host.Example.com"), 1},
    };
    for (const Case& test : cases)
        workspace.log(Action::connected, test.connection);

    // Ends the test on a wrong count, before the loop could index past the events.
    ASSERT_EQ(workspace.events().size(), std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        EXPECT_EQ(workspace.events()[index].site, cases[index].site) << index;
        EXPECT_EQ(workspace.events()[index].mode, cases[index].connection.transport()) << index;
    }
    EXPECT_EQ(workspace.eventSiteName(1), "Host.Example.com:21") << "as last seen";
    EXPECT_EQ(workspace.eventSiteName(2), "host.example.com:990");
    // No event has number 9, so the name falls back to the number itself.
    EXPECT_EQ(workspace.eventSiteName(9), "Site 9");

    // Clearing also restarts the numbering: the next endpoint, not seen before, becomes site 1
    // instead of 4.
    workspace.clearEvents();
    EXPECT_TRUE(workspace.events().empty());
    workspace.log(Action::connected, account(TransferProtocol::ftp, "other.example.com"));
    EXPECT_EQ(workspace.events().front().site, 1);
}

TEST_F(WorkspaceConnectionLog, ErrorCodes) {
    WorkspaceModel& workspace = start();
    struct Case {
        std::exception_ptr error;
        const char* code;
    };
    // Network errors give two numbers joined by a slash and local ones "Local" with the number. A
    // cancellation, a foreign exception and no error at all leave the code empty, though the event
    // is still logged as failed.
    const Case cases[] = {
        {std::make_exception_ptr(TervalaneError::network(28, 0)), "28/0"},
        {std::make_exception_ptr(TervalaneError::network(9, 550)), "9/550"},
        {std::make_exception_ptr(TervalaneError(TervalaneError::Case::sshHostKeyMismatch)), "60/0"},
        {std::make_exception_ptr(TervalaneError::localIO(13)), "Local 13"},
        {std::make_exception_ptr(TervalaneError(TervalaneError::Case::cancelled)), ""},
        {std::make_exception_ptr(std::runtime_error("elsewhere")), ""},
        {nullptr, ""},
    };
    for (const Case& test : cases) {
        workspace.log(Action::failed, testing::ftpConnection(), test.error);
        EXPECT_EQ(workspace.events().back().code, test.code);
        EXPECT_EQ(workspace.events().back().action, Action::failed);
    }
}

TEST_F(WorkspaceConnectionLog, AFullLogDropsItsOldestHundredAndTheirSiteNames) {
    WorkspaceModel& workspace = start();
    workspace.log(Action::connected, account(TransferProtocol::ftp, "first.example.com"));
    // Adds 4999 events to the first one. The log holds exactly 5000 without dropping any.
    for (int index = 1; index < 5000; ++index)
        workspace.log(Action::completed, account(TransferProtocol::ftp, "second.example.com"));
    ASSERT_EQ(workspace.events().size(), 5000u);
    EXPECT_EQ(workspace.eventSiteName(1), "first.example.com:21");

    workspace.log(Action::disconnected, account(TransferProtocol::ftp, "third.example.com"));
    // 5000 - 100 + 1 = 4901. The hundred dropped are the only event of site 1 and 99 of site 2, so
    // site 2 keeps its name through its 4900 remaining events.
    ASSERT_EQ(workspace.events().size(), 4901u);
    EXPECT_EQ(workspace.events().back().action, Action::disconnected);
    // A dropped site's number is not given out again: the third host gets 3 although 1 has no
    // events left.
    EXPECT_EQ(workspace.events().back().site, 3);
    EXPECT_EQ(workspace.eventSiteName(1), "Site 1") << "no event refers to it any more";
    EXPECT_EQ(workspace.eventSiteName(2), "second.example.com:21");
}

TEST_F(WorkspaceConnectionLog, AChildsEventsLandInTheRootsLog) {
    WorkspaceModel& workspace = start();
    WorkspaceModel& child = workspace.registerChild();
    child.log(Action::connected, testing::ftpConnection());
    EXPECT_TRUE(child.events().empty());
    ASSERT_EQ(workspace.events().size(), 1u);
    // The child's own list stays empty, yet it can resolve the site number kept by the root.
    EXPECT_EQ(child.eventSiteName(1), "files.example.com:21");
}

TEST(ConnectionEventLine, IsUTCSiteProtocolActionAndCode) {
    // 23:30 in New York on 14 March 2026 is 03:30 UTC the next day.
    testing::PinnedLocale zone("en_US", "America/New_York");
    testing::ScopedEnvironment environment;
    environment.set("TZ", "America/New_York");
    // Makes the C library take up the TZ just set. A line written in local time would then show
    // 23:30 on 14 March in the first case.
    tzset();
    const ConnectionEvent::Action noCode = Action::connected;
    struct Case {
        std::int64_t site;
        TransferProtocol mode;
        Action action;
        std::string code;
        // Fractions are cut off, not rounded: 59.999 must give second 59 and not the next minute.
        double unixSeconds;
        std::string line;
    };
    // With an empty code the line ends after the action, without trailing spaces.
    const Case cases[] = {
        {1, TransferProtocol::sftp, noCode, "", 1'773'545'400.75,
         "2026-03-15T03:30:00Z   Site 1   SFTP   Connected"},
        {1234, TransferProtocol::explicitFTPS, Action::failed, "7/550", 59.999,
         "1970-01-01T00:00:59Z   Site 1234   FTP with TLS   Needs review   7/550"},
        {3, TransferProtocol::implicitFTPS, Action::failed, "60/0", 1'000'000'000,
         "2001-09-09T01:46:40Z   Site 3   Implicit FTPS   Needs review   60/0"},
        {12, TransferProtocol::ftp, Action::retry, "Local 13", 1'000'000'000,
         "2001-09-09T01:46:40Z   Site 12   FTP   Retry scheduled   Local 13"},
    };
    // The extra parentheses keep the macro from splitting the braced initialiser at its commas.
    // The random id does not appear in the line.
    for (const Case& event : cases)
        EXPECT_EQ((ConnectionEvent{Uuid::random(), Date::fromUnixSeconds(event.unixSeconds),
                                   event.site, event.mode, event.action, event.code}
                       .line()),
                  event.line);
}

TEST(ConnectionEventLine, ActionsAreReadOnlyFromTheirExactTexts) {
    // Reading each text back also shows that these ten texts differ, since two equal ones could
    // not both return their own action.
    for (const Action action : {Action::connected, Action::disconnected, Action::listingFailed,
                                Action::downloadStarted, Action::uploadStarted, Action::completed,
                                Action::paused, Action::cancelled, Action::failed, Action::retry})
        EXPECT_EQ(connectionEventAction(displayText(action)), action);
    // Case and a trailing space count, and "Failed" is the enumerator's name rather than its
    // display text.
    for (const char* text : {"Needs Review", "connected", "Failed", "", "Connected "})
        EXPECT_FALSE(connectionEventAction(text)) << text;
}

} // namespace
} // namespace tervalane
