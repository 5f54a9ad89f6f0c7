/*
 * Tests the start and the end of the loopback servers. A server whose process exits at once must
 * throw an error that carries its output, and each kind in the table must have stopped accepting
 * connections on its ports once its object is destroyed.
 */
#include "testing/LoopbackServer.h"

#include "testing/KeyboardInteractiveServer.h"
#include "testing/OpenSshServer.h"
#include "testing/ProftpdServer.h"
#include "testing/ScriptedFtpServer.h"
#include "testing/SilentListener.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace tervalane::testing {
namespace {

// Stands for a server with a bad configuration: the shell prints one line and exits with status 3
// without ever listening on the port it was given.
class BrokenServer : public LoopbackServer {
public:
    BrokenServer() : LoopbackServer({"tester", ""}) {
        launch({"sh", "-c", "echo cannot read my configuration; exit 3"}, freeLoopbackPorts(1));
    }
};

TEST(LoopbackServer, AServerThatCannotStartThrowsWithItsLog) {
    try {
        BrokenServer server;
        // Reached only if the constructor did not throw.
        FAIL() << "started";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot read my configuration"), std::string::npos)
            << error.what();
    }
}

// Every kind stops listening when it goes away, so no test leaves a server behind.
TEST(LoopbackServer, EveryKindListensUntilItGoesAway) {
    // Each function starts a server, notes its ports and destroys it before returning. Working
    // with ports rather than server objects lets SilentListener, which has no base class, share
    // the table.
    const std::pair<const char*, std::function<std::vector<int>()>> kinds[] = {
        {"sshd",
         [] {
             // The temporary server lives until the end of this return statement, long enough for
             // its port to be read.
             return std::vector<int>{OpenSshServer().port()};
         }},
        {"proftpd",
         [] {
             // A named object, because all three ports must come from the same instance.
             ProftpdServer server;
             return std::vector<int>{server.port(), server.implicitTlsPort(), server.sftpPort()};
         }},
        {"keyboard-interactive",
         [] {
             return std::vector<int>{KeyboardInteractiveServer().port()};
         }},
        {"scripted FTP",
         [] {
             return std::vector<int>{ScriptedFtpServer().port()};
         }},
        {"silent",
         [] {
             return std::vector<int>{SilentListener().port()};
         }},
    };
    for (const auto& [name, startAndStop] : kinds) {
        SCOPED_TRACE(name);
        // By the time the loop body runs, the server behind these ports is already gone.
        for (int port : startAndStop())
            EXPECT_FALSE(acceptsConnections(port)) << port;
    }
}

} // namespace
} // namespace tervalane::testing
