#pragma once

#include "workspace/FolderChooser.h"
#include "workspace/WorkspaceWindow.h"

#include <optional>
#include <string>
#include <vector>

namespace tervalane::testing {

// The window side as the workspace sees it, in whatever state the test sets.
class TestWindow final : public WorkspaceWindow {
public:
    bool isVisible() const override { return visible; }
    bool isKey() const override { return key; }
    bool hasAttachedSheet() const override { return sheet; }
    bool appModalWindowOpen() const override { return modal; }
    QObject* focusOwner() const override { return nullptr; }

    bool visible = true;
    bool key = true;
    bool sheet = false;
    bool modal = false;
};

// Records each time the folder chooser is opened; the test answers it.
class RecordingChooser final : public FolderChooser {
public:
    struct Opened {
        WorkspaceWindow* window;
        Request request;
        Answer answer;
    };
    void choose(WorkspaceWindow* window, Request request, Answer answer) override {
        opened.push_back({window, std::move(request), std::move(answer)});
    }
    std::vector<Opened> opened;
};

} // namespace tervalane::testing
