/*
 * Queues changes to the list of recent servers and compares the list a workspace holds with the
 * one read back from its store. Changes are asked for without waiting and take effect in order on
 * a store thread, so a test has to pump the driver before it can see a result. A gate can block
 * that thread, which lets several changes pile up before the first is written.
 */
#include "store/RecordKinds.h"
#include "store/StoreFailure.h"
#include "testing/WorkerGate.h"
#include "workspace/tests/WorkspaceTesting.h"

namespace tervalane {
namespace {

Connection server(const std::string& host) {
    return Connection(TransferProtocol::explicitFTPS, host, 21, "ada", "secret", false,
                      std::nullopt, false, FTPFilenameEncoding::automatic);
}

// An entry holds protocol, host and port; the user name and password given to server() have no
// place in it.
RecentEndpoint endpoint(const std::string& host) {
    return {TransferProtocol::explicitFTPS, host, 21};
}

class WorkspaceRecents : public testing::WorkspaceTest {
protected:
    // Holds the root's store thread until the gate opens.
    void holdStoreCalls() {
        // The gate closes before the call starts, and the wait for one waiter proves that the
        // thread is held. Without that wait, a change queued next could be checked before the
        // block is in place.
        gate.close();
        root->storeCalls().start([this] { gate.pass(); });
        ASSERT_TRUE(driver.runUntil([&] { return gate.waiting() == 1; }));
    }
    void finish(const WorkspaceModel::RecentChange& change) {
        ASSERT_TRUE(driver.runUntil([&] { return change.finished(); }));
    }

    testing::WorkerGate gate;
};

TEST_F(WorkspaceRecents, ChangesReachTheStoreInTheOrderAsked) {
    WorkspaceModel& workspace = start();
    holdStoreCalls();
    auto a = workspace.queueRecentChange(server("a.example.com"));
    auto b = workspace.queueRecentChange(server("b.example.com"));
    driver.drain();
    // Draining with the gate shut shows that a change stays out of the visible list until the
    // store call has run.
    EXPECT_TRUE(workspace.recentConnections().empty());
    gate.open();
    // Waiting for b alone is enough: a was asked first, so it must be finished by then. The newest
    // comes first, giving b, a.
    finish(b);

    ASSERT_TRUE(a.finished());
    const std::vector<RecentEndpoint> expected{endpoint("b.example.com"),
                                               endpoint("a.example.com")};
    EXPECT_EQ(b.result().value(), expected);
    EXPECT_EQ(workspace.recentConnections(), expected);
    EXPECT_EQ(workspace.store()->recentConnections(), expected);
}

TEST_F(WorkspaceRecents, AClearAskedDuringAWriteClearsAfterIt) {
    WorkspaceModel& workspace = start();
    holdStoreCalls();
    auto remembered = workspace.queueRecentChange(server("a.example.com"));
    // No server means clear the list. Both changes are queued while the store is held, so the
    // clear cannot simply find an empty list.
    auto cleared = workspace.queueRecentChange(std::nullopt);
    gate.open();
    finish(cleared);

    EXPECT_TRUE(remembered.result().succeeded());
    EXPECT_TRUE(workspace.recentConnections().empty());
    EXPECT_TRUE(workspace.store()->recentConnections().empty());
    ASSERT_TRUE(workspace.recentUpdateTask());
    EXPECT_TRUE(workspace.recentUpdateTask()->finished()) << "kept as the newest change";
}

TEST_F(WorkspaceRecents, ATwentyFirstServerDropsTheOldestAndARepeatMovesToTheFront) {
    WorkspaceModel& workspace = start();
    // 21 servers, host0 to host20, overflow the 20 places and push out host0. Repeating host5 then
    // moves it ahead of host20 without growing the list, and host1 stays last.
    for (int index = 0; index <= 20; ++index)
        workspace.queueRecentChange(server("host" + std::to_string(index) + ".example.com"));
    finish(workspace.queueRecentChange(server("host5.example.com")));

    const auto& list = workspace.recentConnections();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list[0], endpoint("host5.example.com"));
    EXPECT_EQ(list[1], endpoint("host20.example.com"));
    EXPECT_EQ(list.back(), endpoint("host1.example.com"));
    EXPECT_EQ(workspace.store()->recentConnections(), list);
}

TEST_F(WorkspaceRecents, AFailedChangeKeepsTheListAndDoesNotStopTheNext) {
    WorkspaceModel& workspace = start();
    finish(workspace.queueRecentChange(server("a.example.com")));
    auto raw = rawDatabase();
    // Both statements are blocked, as a write may arrive as either. The WHEN clause limits the
    // failure to records of the recent kind.
    for (const char* event : {"INSERT", "UPDATE"})
        raw->execute(std::string("CREATE TRIGGER fail_") + event + " BEFORE " + event +
                     " ON records WHEN NEW.kind='" + std::string(recordKind::recent) +
                     "' BEGIN SELECT RAISE(ABORT,'injected'); END");
    auto failing = workspace.queueRecentChange(server("b.example.com"));
    finish(failing);
    EXPECT_THROW(failing.result().value(), StoreFailure);
    EXPECT_EQ(workspace.recentConnections(), std::vector{endpoint("a.example.com")});

    raw->execute("DROP TRIGGER fail_INSERT");
    raw->execute("DROP TRIGGER fail_UPDATE");
    auto next = workspace.queueRecentChange(server("c.example.com"));
    finish(next);
    // The failed b appears nowhere: c is put in front of the list as it stood before the failure.
    EXPECT_EQ(workspace.recentConnections(),
              (std::vector{endpoint("c.example.com"), endpoint("a.example.com")}));
}

TEST_F(WorkspaceRecents, AChildsConnectionChangesTheRootsList) {
    WorkspaceModel& workspace = start();
    WorkspaceModel& child = workspace.registerChild();
    auto change = child.queueRecentChange(server("a.example.com"));
    finish(change);
    EXPECT_EQ(workspace.recentConnections(), std::vector{endpoint("a.example.com")});
    // Child and root show one list, so a change asked of either is visible in both.
    EXPECT_EQ(child.recentConnections(), workspace.recentConnections());
    EXPECT_EQ(child.recentUpdateTask()->finished(), true);
}

} // namespace
} // namespace tervalane
