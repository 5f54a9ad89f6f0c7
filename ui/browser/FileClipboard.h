#pragma once

#include "platform/ContinuousClock.h"
#include "workspace/FileRow.h"
#include "workspace/PromisedSelection.h"
#include "workspace/WorkspaceModel.h"

#include <QStringList>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace tervalane {

// Copying browser rows and pasting them into a pane of any workspace of this
// process, through the desktop's clipboard. Local rows travel as file URLs
// any application can paste. Server rows travel as a claim: the clipboard
// holds only a random token under a private type, and the selection, with
// its session, stays in this process, redeemable only while the clipboard
// still holds that very write and for 600 seconds. Main thread only.
class FileClipboard {
public:
    using Pane = WorkspaceModel::Pane;

    static constexpr const char* remoteType = "com.halvexsw.Tervalane.remote-selection";
    static constexpr std::size_t rowLimit = 100'000;
    static constexpr std::chrono::seconds claimLifetime{600};

    // The types that count as files: the URL list alone (this desktop has no
    // file promises).
    static const QStringList& filePasteboardTypes();

    // True when the rows were written; 0 or more than 100,000 rows, a local
    // row that is no longer the listed item, or a server row that is neither
    // file nor folder leave the clipboard as it was.
    static bool copy(const std::vector<FileRow>& rows, Pane pane, WorkspaceModel& model);
    // Whether a paste into the pane can start now: the paste command's enabling.
    static bool canPaste(Pane pane, WorkspaceModel& model);
    // True when an operation was started or the items were taken.
    static bool paste(Pane pane, WorkspaceModel& model);

    // For tests: the clock the claim's lifetime runs on.
    static void setClock(std::function<ContinuousClock::time_point()> now);

private:
    // The claim's selection while it holds; a claim that fails any test is
    // dropped.
    static std::optional<PromisedSelection> remote();
};

} // namespace tervalane
