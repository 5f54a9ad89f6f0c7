/*
 * Builds a window-modal dialog around one stored upload batch and keeps its resume button in step
 * with the workspace model. The model's signals lead to refresh(), which asks whether the batch
 * can be recovered; a click leads to resume(), which asks again, clears the model's pending
 * request and then starts the recovery. The model is held by reference and must outlive the sheet.
 */
#include "ui/main/UploadRecoverySheet.h"

#include "workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

constexpr int sheetWidth = 460;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

UploadRecoverySheet::UploadRecoverySheet(UploadBatch batch, WorkspaceModel& model, QWidget* parent)
    : QDialog(parent), batch_(std::move(batch)), model_(model) {
    setObjectName(QStringLiteral("uploadRecovery.sheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Recover Interrupted Upload"));
    setFixedWidth(sheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(QStringLiteral("Recover Interrupted Upload"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    // Server and file names are shown as they are, never as markup.
    const std::string what = batch_.recovery ? batch_.recovery->remote.target() : batch_.directory;
    subject_ = new QLabel(qt(what + " to " + batch_.site));
    // QLabel's default format detection would render a name that looks like HTML instead of
    // showing its characters.
    subject_->setTextFormat(Qt::PlainText);
    subject_->setWordWrap(true);
    subject_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(subject_);

    auto* note = new QLabel(QStringLiteral(
        "Use this action only while you have exclusive access to the remote folder. Tervalane "
        "will check the original file and the server\u2019s staged bytes before continuing."));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    resume_ = new QPushButton(QStringLiteral("Resume Upload"));
    // Return never resumes: the user picks it on purpose.
    for (QPushButton* button : {cancel_, resume_}) {
        // Buttons inside a QDialog are auto-default from the start, so both flags have to be
        // turned off on each.
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(resume_, &QPushButton::clicked, this, &UploadRecoverySheet::resume);
    connect(&model_, &WorkspaceModel::changed, this, &UploadRecoverySheet::refresh);
    connect(&model_, &WorkspaceModel::uploadsChanged, this, &UploadRecoverySheet::refresh);
    connect(&model_, &WorkspaceModel::activityChanged, this, &UploadRecoverySheet::refresh);
    // No signal has arrived yet, so the first enabled state has to be computed here.
    refresh();
}

void UploadRecoverySheet::refresh() {
    resume_->setEnabled(model_.canRecover(batch_));
}

void UploadRecoverySheet::resume() {
    // The answer may have changed since the last refresh, so the click does not rely on the
    // button's state.
    if (!model_.canRecover(batch_))
        return;
    // Both locals are taken before the request is cleared: that closes the sheet, and the recovery
    // must not read members of a dialog that may be gone.
    const UploadBatch batch = batch_;
    WorkspaceModel& model = model_;
    model.setUploadToRecover(std::nullopt);
    model.recoverUpload(batch);
}

} // namespace tervalane
