/*
 * Asks for one file extension and passes on only a normalized one that has no rule yet. Each edit
 * is written to the caller's string, clears an earlier error and decides whether the button is
 * enabled. Choosing then normalizes the text and looks for a duplicate. A failure replaces the
 * hint and leaves the sheet open for another try.
 */
#include "ui/editors/EditorExtensionSheet.h"

#include "platform/Unicode.h"
#include "workspace/EditorPreferences.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {
namespace {

const QString hintText = QStringLiteral("For example, txt, html or md.");

} // namespace

// Keeps a reference to fileExtension, so that string must outlive the sheet. The entries of
// existing are compared with normalized text, so they have to be normalized too.
EditorExtensionSheet::EditorExtensionSheet(QWidget* window, QString& fileExtension,
                                           QSet<QString> existing,
                                           std::function<void(const QString&)> choose)
    : QDialog(window), fileExtension_(fileExtension), existing_(std::move(existing)),
      choose_(std::move(choose)), field_(new QLineEdit(fileExtension)), hint_(new QLabel(hintText)),
      chooseButton_(new QPushButton(tr("Choose Editor…"))) {
    setObjectName("editors.sheet");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(tr("Add Editor Rule"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto* line = new QLabel(tr("Choose an editor for one file extension."));
    line->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(line);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    grid->addWidget(new QLabel(tr("File extension:")), 0, 0, Qt::AlignRight);
    field_->setObjectName("editors.extension");
    field_->setPlaceholderText("txt");
    grid->addWidget(field_, 0, 1);
    hint_->setObjectName("editors.hint");
    hint_->setWordWrap(true);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = hint_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    hint_->setFont(caption);
    grid->addWidget(hint_, 1, 1);
    layout->addLayout(grid);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"));
    // Buttons in a dialog are auto-default, so a focused Cancel would otherwise take over Return
    // from Choose Editor.
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    chooseButton_->setObjectName("editors.chooseEditor");
    chooseButton_->setDefault(true);
    row->addWidget(chooseButton_);
    layout->addLayout(row);

    // Text of blanks alone counts as empty and keeps the button disabled.
    auto update = [this] {
        chooseButton_->setEnabled(!unicode::trimmed(field_->text().toStdString()).empty());
    };
    // Setting the text in the constructor emits no textEdited, so the state for a kept extension
    // is worked out here.
    update();
    connect(field_, &QLineEdit::textEdited, this, [this, update](const QString& text) {
        fileExtension_ = text;
        // The hint label also carries errors; typing puts the normal hint back.
        hint_->setText(hintText);
        update();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(chooseButton_, &QPushButton::clicked, this, &EditorExtensionSheet::continueChoice);
    field_->setFocus();
}

void EditorExtensionSheet::continueChoice() {
    if (!chooseButton_->isEnabled())
        return;
    try {
        QString normalized = QString::fromStdString(
            EditorPreferences::normalizedExtension(field_->text().toStdString()));
        // Compared after normalizing, so another spelling of the same extension is caught.
        // Throwing sends a duplicate down the same path as an invalid extension.
        if (existing_.contains(normalized))
            throw EditorPreferencesFailure(EditorPreferencesFailure::Case::duplicateExtension);
        // Still inside the try, so an EditorPreferencesFailure thrown by the callback is shown in
        // the hint as well.
        choose_(normalized);
    } catch (const EditorPreferencesFailure& failure) {
        hint_->setText(QString::fromStdString(failure.description()));
        field_->setFocus();
    }
}

} // namespace tervalane
