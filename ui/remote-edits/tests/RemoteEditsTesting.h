/*
 * Gives tests of the remote edits window real working copies: a real server, a workspace connected
 * to it, and a shell script registered as a desktop editor. A test calls connected first and
 * openCopy after it, then may alter the stored record with rewrite and look at the result through
 * listed. The script's log file ties the steps together. Its appearance tells openCopy that the
 * editor has run, and openCopy removes it so that a later start can be told apart.
 */
#pragma once

#include "testing/ManualTimerSource.h"
#include "testing/ServerConnection.h"
#include "ui/remote-edits/RemoteEditsWindowModel.h"
#include "workspace/EditorApplicationAccess.h"
#include "workspace/EditorPreferencesModel.h"
#include "workspace/tests/NavigationTesting.h"
#include "workspace/tests/RemoteWorkspaceTesting.h"
#include "workspace/tests/WorkspaceTesting.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace tervalane::testing {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing file
// and an empty one look the same here.
inline std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A workspace on manual time connected to a real server in a visible window,
// with a desktop editor "FakeEdit" whose program writes down the paths it
// was started with, one per line, and working copies opened through the
// workspace's own Edit command.
class RemoteEditsTest : public WorkspaceTest {
protected:
    explicit RemoteEditsTest(Server kind = Server::openSsh) : server(kind) {
        environment.set("XDG_DATA_DIRS", folder.file("system"));
        std::filesystem::create_directories(folder.file(".local/share/applications"));
        const std::string program = folder.file("fake-edit");
        opened = program + ".log";
        // The script appends, so several starts add up in the log until it is removed. Started
        // without paths, it creates no log at all.
        writeTextFile(program, "#!/bin/sh\nfor f in \"$@\"; do printf '%s\\n' \"$f\" >> '" +
                                   opened + "'; done\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        editorEntry = folder.file(".local/share/applications/org.example.FakeEdit.desktop");
        writeTextFile(editorEntry, "[Desktop Entry]\nType=Application\nName=FakeEdit\nExec=" +
                                       program + " %f\n");
    }

    // Connected once the server holds these files.
    WorkspaceModel& connected(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            writeTextFile(server.server().rootFile(name), "server text");
        WorkspaceModel& made = start(timers);
        made.setWorkspaceWindow(&window);
        EXPECT_EQ(connectTo(driver, made, server.connection(), server.parent()), nullptr);
        settle(driver, made);
        made.editorPreferences().setDefault(
            EditorApplicationAccess::selected(editorEntry)->savedApplication(), std::nullopt);
        return made;
    }

    // Opens the listed server file of that name as a working copy and
    // forgets the editor's start.
    RemoteEdit openCopy(WorkspaceModel& workspace, const std::string& name) {
        const auto row = std::ranges::find_if(
            workspace.remoteRows(), [&](const FileRow& one) { return one.name() == name; });
        // The failure does not end the test, and a value has to be returned, so the caller gets a
        // placeholder whose random id matches no listed record.
        if (row == workspace.remoteRows().end()) {
            ADD_FAILURE() << "no row " << name;
            return RemoteEdit(Uuid::random(), {}, {}, RemoteEntry(name, EntryKind::file, 1));
        }
        workspace.editRemote(*row, true, [] {});
        // Both conditions are needed: the editor is a process of its own and may write its log
        // after the workspace has finished changing files.
        EXPECT_TRUE(driver.runUntil(
            [&] { return !workspace.changingFiles() && std::filesystem::exists(opened); }));
        std::filesystem::remove(opened);
        const auto edit = std::ranges::find_if(workspace.edits(), [&](const RemoteEdit& one) {
            return one.original().name() == name;
        });
        if (edit == workspace.edits().end()) {
            ADD_FAILURE() << workspace.error().value_or("no copy");
            return RemoteEdit(Uuid::random(), {}, {}, RemoteEntry(name, EntryKind::file, 1));
        }
        return *edit;
    }

    // The stored record changed by change, listed again.
    void rewrite(WorkspaceModel& workspace, const RemoteEdit& edit,
                 const std::function<void(RemoteEdit&)>& change) {
        // Starts from the record passed in, not from the stored one, so changes of earlier calls
        // do not pile up when a test passes the same record again.
        RemoteEdit changed = edit;
        change(changed);
        changed.save(*workspace.store());
        driver.finish(workspace.loadEdits());
    }

    // The window shown, its first refresh done.
    std::unique_ptr<RemoteEditsWindowModel> shownWindow(WorkspaceModel& workspace) {
        auto made = std::make_unique<RemoteEditsWindowModel>(workspace);
        made->setWindow(&window);
        made->appear();
        EXPECT_TRUE(driver.runUntil([&] { return !made->loading(); }));
        return made;
    }

    // The id must be listed, since the search result is dereferenced unchecked. The reference
    // points into the workspace's list, so take it anew after each rewrite or loadEdits.
    const RemoteEdit& listed(WorkspaceModel& workspace, const Uuid& id) {
        return *std::ranges::find_if(workspace.edits(),
                                     [&](const RemoteEdit& one) { return one.id() == id; });
    }

    // Empty when the editor has not started since the log was last removed.
    std::vector<std::string> openedPaths() {
        std::vector<std::string> lines;
        std::istringstream text(contents(opened));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

    ManualTimerSource timers;
    ServerConnection server;
    TestWindow window;
    std::string editorEntry;
    std::string opened;
};

} // namespace tervalane::testing
