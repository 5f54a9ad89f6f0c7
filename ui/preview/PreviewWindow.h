#pragma once

#include "ui/preview/PreviewContent.h"

#include <QThreadPool>
#include <QWidget>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace tervalane {

class PreviewImageView;
class WorkspaceModel;

// The window showing the workspace's preview file: open while previewURL is
// set, following it to another file, closed when it is cleared. Closing the
// window clears it, so the workspace discards a downloaded preview copy.
class PreviewWindow final : public QWidget {
    Q_OBJECT

public:
    PreviewWindow(WorkspaceModel& model, QWidget* parent);
    ~PreviewWindow() override;

    // Brings the window in line with the workspace's previewURL.
    void update();

    // The content shown, once the file was read.
    const std::optional<PreviewContent>& content() const { return content_; }

signals:
    // The file asked for last was read and is shown.
    void contentShown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void load(std::string path);
    void present(PreviewContent content);

    WorkspaceModel& model_;
    QThreadPool reader_;
    std::optional<std::string> shownPath_;
    std::optional<PreviewContent> content_;
    QStackedWidget* pages_;
    PreviewImageView* image_;
    QPlainTextEdit* text_;
    QLabel* noPreviewIcon_;
    QLabel* noPreviewName_;
    QLabel* noPreviewDetails_;
    // While the workspace closes the window: nothing to clear.
    bool closingForModel_ = false;
};

} // namespace tervalane
