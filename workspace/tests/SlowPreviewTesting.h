#pragma once

#include "testing/PatternedBytes.h"
#include "testing/ServerConnection.h"
#include "workspace/tests/LocalWorkspaceTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tervalane::testing {

// A root over a real store connected to OpenSSH, which serves a 3 MiB file
// that BandwidthKiB 16 keeps downloading for minutes: a preview of it runs
// until something stops it. Previews go into their own folder of the test.
class SlowPreviewTest : public WorkspaceTest {
protected:
    SlowPreviewTest() {
        std::filesystem::create_directories(previews);
        writeTextFile(server.server().rootFile("big.bin"), patternedBytes(3 * 1024 * 1024));
        WorkspaceModel& workspace = start();
        workspace.setBandwidthKiB(16);
        workspace.setPreviewParent(previews);
        EXPECT_EQ(connectTo(driver, workspace, server.connection()), nullptr);
    }
    // The recent connections each connect saves are written before the store goes.
    ~SlowPreviewTest() override {
        if (root)
            settleStoreCalls(driver, *root);
    }

    // A child of the root, connected to the same server.
    WorkspaceModel& connectedChild() {
        WorkspaceModel& child = root->registerChild();
        child.setPreviewParent(previews);
        EXPECT_EQ(connectTo(driver, child, server.connection()), nullptr);
        return child;
    }
    // Starts the big file's preview in a workspace that shows it.
    void startPreview(WorkspaceModel& workspace) {
        for (const FileRow& row : workspace.remoteRows())
            if (row.name() == "big.bin")
                workspace.preview(row, WorkspaceModel::Pane::remote);
        EXPECT_TRUE(workspace.previewBusy());
    }
    std::vector<std::string> previewFolders() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(previews))
            names.push_back(entry.path().filename().string());
        return names;
    }

    const std::string previews = folder.file("previews");
    ServerConnection server{Server::openSsh};
};

} // namespace tervalane::testing
