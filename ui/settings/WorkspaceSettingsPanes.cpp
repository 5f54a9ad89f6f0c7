/*
 * Builds three settings pages as forms whose rows are each bound to a getter and setter pair of
 * the workspace model. The pages hold no settings of their own: a control shows what the getter
 * gives and hands the user's choice to the setter, which does the storing and applies any effect.
 * The model is held by the controls, so it must outlive the pages.
 */
#include "ui/settings/WorkspaceSettingsPanes.h"

#include "transfer/DownloadFileCollision.h"
#include "transfer/DownloadFolderCollision.h"
#include "transfer/core/UploadBatch.h"
#include "ui/settings/SettingsForm.h"

#include <QFormLayout>
#include <QLabel>

namespace tervalane {

namespace {

using Model = WorkspaceModel;

// The name has no part in storing, as neither the bound control nor its setter is given this key.
// It must be kept equal to the model's key by hand, because controls are looked up by it. The same
// pointer is returned with its own type so that the call fits inside addRow.
template <class Control> Control* named(Control* control, const char* key) {
    control->setObjectName(QString::fromLatin1(key));
    return control;
}

// A switch carries its own text and so takes the whole row, while a picker needs the separate
// label added below.
void addSwitch(QFormLayout* rows, const char* key, BoundSwitch* control) {
    rows->addRow(named(control, key));
}

void addPicker(QFormLayout* rows, const QString& label, const char* key, BoundPicker* control) {
    rows->addRow(plainLabel(label), named(control, key));
}

} // namespace

// The page is returned without a parent. The caller takes it over, as the tab widget does when the
// page is added to it.
QWidget* generalSettingsPane(WorkspaceModel& model) {
    auto* pane = new SettingsForm;
    QFormLayout* workspace = pane->addSection(QStringLiteral("Workspace"));
    addSwitch(workspace, "FoldersFirst",
              settingSwitch(QStringLiteral("Keep folders above files"), model, &Model::foldersFirst,
                            &Model::setFoldersFirst));
    addSwitch(workspace, "RememberLocalFolder",
              settingSwitch(QStringLiteral("Remember last local folder"), model,
                            &Model::rememberFolder, &Model::setRememberFolder));
    addSwitch(workspace, "ShowHiddenFiles",
              settingSwitch(QStringLiteral("Show hidden files"), model, &Model::showHidden,
                            &Model::setShowHidden));

    QFormLayout* browser = pane->addSection(QStringLiteral("File Browser"));
    addSwitch(browser, "AutoShowInspector",
              settingSwitch(QStringLiteral("Show inspector when selecting items"), model,
                            &Model::autoShowInspector, &Model::setAutoShowInspector));
    addSwitch(browser, "BrowserRowColors",
              settingSwitch(QStringLiteral("Alternate row colors"), model, &Model::showRowColors,
                            &Model::setShowRowColors));
    addSwitch(browser, "BrowserShowItemCount",
              settingSwitch(QStringLiteral("Show file count"), model, &Model::showItemCount,
                            &Model::setShowItemCount));
    addSwitch(browser, "BrowserRelativeDates",
              settingSwitch(QStringLiteral("Use relative dates"), model, &Model::relativeDates,
                            &Model::setRelativeDates));
    // The options cover each size from 11 to 18. A stored size above them shows as the largest, so
    // 30 appears as "18 pt", and the stored 30 stays until the user picks something.
    addPicker(browser, QStringLiteral("File list text size"), "BrowserTextSize",
              numberPicker(model,
                           numberOptions({11, 12, 13, 14, 15, 16, 17, 18}, QStringLiteral(" pt")),
                           &Model::browserTextSize, &Model::setBrowserTextSize));
    return pane;
}

QWidget* transferSettingsPane(WorkspaceModel& model) {
    auto* pane = new SettingsForm;
    QFormLayout* queue = pane->addSection(QStringLiteral("Queue"));
    // Unlike the text size, a stored number outside this list is not moved to the nearest option:
    // 12 leaves the picker with nothing selected.
    addPicker(queue, QStringLiteral("Simultaneous transfers"), "ParallelDownloads",
              numberPicker(model, numberOptions({1, 2, 3, 4, 5, 6, 7, 8}),
                           &Model::parallelDownloads, &Model::setParallelDownloads));
    // The two lists are not tied to each other here; 2 simultaneous transfers and 8 per site can
    // both be picked.
    addPicker(queue, QStringLiteral("Maximum transfers per site"), "PerSiteLimit",
              numberPicker(model, numberOptions({1, 2, 3, 4, 5, 6, 7, 8}), &Model::perSiteLimit,
                           &Model::setPerSiteLimit));

    // The second argument is explanatory text only. It describes behaviour carried out by the
    // model, such as resumption being off at first, and has to be reworded when that changes.
    QFormLayout* recovery = pane->addSection(
        QStringLiteral("Recovery"),
        QStringLiteral("Launch resumption is off by default. Transfers left queued or running at "
                       "quit can resume using the same saved server, credentials and folder "
                       "access. Manually paused or cancelled transfers stay stopped."));
    // Zero is the stored value for no retries. It is added by hand because it shows a word instead
    // of a digit; the finished list reads Off, 1, 3, 5, 10.
    std::vector<PickerOption> retries{{QStringLiteral("Off"), QVariant::fromValue<qint64>(0)}};
    for (PickerOption& option : numberOptions({1, 3, 5, 10}))
        retries.push_back(std::move(option));
    // The setter acts at once: choosing Off also disarms retries already waiting, and choosing a
    // number afterwards does not arm them again.
    addPicker(
        recovery, QStringLiteral("Automatic retry attempts"), "RetryMaximum",
        numberPicker(model, std::move(retries), &Model::retryMaximum, &Model::setRetryMaximum));
    // The suffix is display text and is not stored; picking "300 seconds" stores the number 300.
    addPicker(recovery, QStringLiteral("Transfer stall timeout"), "StallSeconds",
              numberPicker(model, numberOptions({30, 60, 120, 300}, QStringLiteral(" seconds")),
                           &Model::stallSeconds, &Model::setStallSeconds));
    addSwitch(recovery, "ReconnectAutomatically",
              settingSwitch(QStringLiteral("Resume downloads when the network returns"), model,
                            &Model::reconnectAutomatically, &Model::setReconnectAutomatically));
    addSwitch(recovery, "ResumeTransfersOnLaunch",
              settingSwitch(QStringLiteral("Resume eligible transfers when Tervalane opens"), model,
                            &Model::resumeTransfersOnLaunch, &Model::setResumeTransfersOnLaunch));

    // The limit of 10,000 is written out in this text and not read from a constant, so it does not
    // follow a change elsewhere.
    QFormLayout* history = pane->addSection(QStringLiteral("History"),
                                            QStringLiteral("Keep up to 10,000 completed entries. "
                                                           "Unfinished work and files on disk are "
                                                           "preserved."));
    // A new choice trims the history immediately. With 90 days, an entry completed 95 days ago
    // goes and one completed 80 days ago stays.
    addPicker(history, QStringLiteral("Keep completed transfer history"),
              "CompletedTransferHistoryDays",
              numberPicker(model, numberOptions({7, 30, 90}, QStringLiteral(" days")),
                           &Model::completedTransferHistoryDays,
                           &Model::setCompletedTransferHistoryDays));
    return pane;
}

// Downloads and uploads each have one policy for files and one for folders. The four pickers store
// under separate keys, so changing one leaves the others alone.
QWidget* fileSettingsPane(WorkspaceModel& model) {
    auto* pane = new SettingsForm;
    QFormLayout* downloading =
        pane->addSection(QStringLiteral("When Downloading"),
                         QStringLiteral("Stop for Review leaves existing folders unchanged."));
    // A case picker gets the list of cases, a function from case to text and one back again. The
    // same text is shown and stored, for example "Replace (Keep Backup)", so rewording a case
    // would strand choices already stored. The lambda's parameter type selects the right overload
    // of text, which the bare name could not do.
    addPicker(downloading, QStringLiteral("Existing files"), "DownloadFileCollision",
              casePicker(
                  model, allDownloadFileCollisions,
                  [](DownloadFileCollision value) { return text(value); },
                  downloadFileCollisionFromText, &Model::downloadFilePolicy,
                  &Model::setDownloadFilePolicy));
    // Stored text that matches no case, such as "Merge", shows as "Stop for Review" and is not
    // rewritten merely by being shown.
    addPicker(downloading, QStringLiteral("Existing folders"), "DownloadFolderCollision",
              casePicker(
                  model, allDownloadFolderCollisions,
                  [](DownloadFolderCollision value) { return text(value); },
                  downloadFolderCollisionFromText, &Model::downloadFolderPolicy,
                  &Model::setDownloadFolderPolicy));

    QFormLayout* uploading = pane->addSection(
        QStringLiteral("When Uploading"),
        QStringLiteral("Replacements always require review. Turning off review applies to SFTP "
                       "uploads that skip existing items or keep both copies."));
    // The upload cases belong to UploadBatch and get their text from rawValue; otherwise the
    // binding works as for downloads, with text serving as both label and stored value.
    addPicker(uploading, QStringLiteral("Existing files"), "DefaultUploadPolicy",
              casePicker(
                  model, UploadBatch::existingFileCases,
                  [](UploadBatch::ExistingFile value) { return rawValue(value); },
                  existingFileFromText, &Model::defaultUploadPolicy,
                  &Model::setDefaultUploadPolicy));
    addPicker(uploading, QStringLiteral("Existing folders"), "DefaultUploadFolderPolicy",
              casePicker(
                  model, UploadBatch::existingFolderCases,
                  [](UploadBatch::ExistingFolder value) { return rawValue(value); },
                  existingFolderFromText, &Model::defaultUploadFolderPolicy,
                  &Model::setDefaultUploadFolderPolicy));
    addSwitch(uploading, "ReviewUploads",
              settingSwitch(QStringLiteral("Review uploads before starting"), model,
                            &Model::reviewUploads, &Model::setReviewUploads));
    return pane;
}

} // namespace tervalane
