/*
 * Builds the form on which an upload is checked before it starts, and passes the confirmed choices
 * to the model. The constructor lays out the widgets, takes a capture of the workspace and then
 * follows the model's change signal. Edits and model changes alike end in refresh(), which works
 * out texts, visibility and the Upload button afresh from the widgets, the capture and the model.
 * The two buttons end the review: upload() hands the choices on, cancel() discards the drop, and
 * both clear the model's flag for the sheet.
 */
#include "ui/upload/UploadReviewSheet.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "platform/Uuid.h"
#include "transport/TervalaneError.h"
#include "workspace/FileOperationNames.h"
#include "workspace/WorkspaceModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tervalane {

namespace {

// Not set on the dialog itself; the fixed widths inside it derive from this: 370 for the
// destination field and 460 for the two notes.
constexpr int sheetWidth = 480;
constexpr int destinationLines = 3;

// The length is passed along, so the text need not end in a null character.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Names and paths come from outside: never read as markup.
QLabel* plain(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* dimmed(const QString& text) {
    QLabel* label = plain(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A rule counts as replacing when rule() yields a value for it. The exclusive-use box, the backup
// note and the default button all depend on this one test.
bool replaces(UploadBatch::ExistingFile policy) {
    return rule(policy).has_value();
}

// Components "a" and "b" give "/a/b"; a path without components gives "/".
std::string joined(const RemotePath& path) {
    std::string text;
    for (const std::string& component : path.components())
        text += (text.empty() ? "" : "/") + component;
    return "/" + text;
}

std::string protocolText(TransferProtocol protocol) {
    return std::string(protocol.rawValue());
}

} // namespace

UploadReviewSheet::UploadReviewSheet(WorkspaceModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setObjectName(QStringLiteral("upload.review"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Upload"));
    // The widgets must exist before the reset writes to them, and the model is connected last, so
    // its signal cannot reach a half-built sheet.
    build();
    resetUploadOptions();
    connect(&model_, &WorkspaceModel::changed, this, &UploadReviewSheet::refresh);
}

void UploadReviewSheet::build() {
    auto* layout = new QVBoxLayout(this);
    // Keeps the dialog at its layout's size hint, so it grows and shrinks as refresh() shows and
    // hides rows.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(halvex::HalvexSystemSymbols::icon(QStringLiteral("square.and.arrow.up"))
                        .pixmap(QSize(24, 24)));
    heading->addWidget(icon);
    title_ = plain();
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title_->setFont(bold);
    heading->addWidget(title_, 1);
    layout->addLayout(heading);

    auto* grid = new QGridLayout;
    serverLabel_ = plain(QStringLiteral("Server"));
    server_ = plain();
    server_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    grid->addWidget(serverLabel_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(server_, 0, 1);
    grid->addWidget(plain(QStringLiteral("Destination")), 1, 0, Qt::AlignLeft | Qt::AlignTop);
    destination_ = new QPlainTextEdit;
    destination_->setReadOnly(true);
    destination_->setFrameShape(QFrame::NoFrame);
    destination_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    destination_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar is needed, since refresh() elides the text and sets the height to the lines it
    // takes.
    destination_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    destination_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    destination_->viewport()->setAutoFillBackground(false);
    destination_->document()->setDocumentMargin(0);
    // Selectable, but no stop of the keyboard's tour through the sheet.
    destination_->setFocusPolicy(Qt::ClickFocus);
    // refresh() measures the path against this width to decide on eliding and on the number of
    // lines.
    destination_->setFixedWidth(sheetWidth - 110);
    grid->addWidget(destination_, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* choice = new QHBoxLayout;
    choice->setSpacing(0);
    currentFolder_ = new QPushButton(QStringLiteral("Current Folder"));
    newFolder_ = new QPushButton(QStringLiteral("New Folder"));
    destinationChoice_ = new QButtonGroup(this);
    destinationChoice_->setExclusive(true);
    for (QPushButton* segment : {currentFolder_, newFolder_}) {
        segment->setCheckable(true);
        // Push buttons in a dialog are auto-default, so Return would press whichever has the
        // focus. With that off here and on Cancel and Upload, only the default set in refresh()
        // answers Return.
        segment->setAutoDefault(false);
        destinationChoice_->addButton(segment);
        choice->addWidget(segment);
    }
    choice->addStretch(1);
    layout->addLayout(choice);
    connect(destinationChoice_, &QButtonGroup::buttonToggled, this,
            [this](QAbstractButton* button, bool checked) {
                // Switching within the exclusive pair emits twice, once for the button going off
                // and once for the one coming on. Only the second is acted on, when both states
                // are settled.
                if (!checked)
                    return;
                refresh();
                if (button == newFolder_)
                    folderField_->setFocus();
            });

    folderField_ = new QLineEdit;
    folderField_->setPlaceholderText(QStringLiteral("New remote folder name"));
    folderField_->setAccessibleName(QStringLiteral("New remote folder name"));
    layout->addWidget(folderField_);
    connect(folderField_, &QLineEdit::textChanged, this, &UploadReviewSheet::refresh);

    exclusive_ =
        new QCheckBox(QStringLiteral("I have exclusive use of this folder during the upload"));
    layout->addWidget(exclusive_);
    connect(exclusive_, &QCheckBox::toggled, this, &UploadReviewSheet::refresh);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* disclosure = new QHBoxLayout;
    optionsToggle_ = new QToolButton;
    optionsToggle_->setText(QStringLiteral("Upload Options"));
    optionsToggle_->setCheckable(true);
    optionsToggle_->setAutoRaise(true);
    optionsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure->addWidget(optionsToggle_);
    disclosure->addStretch(1);
    optionsSummary_ = dimmed({});
    optionsSummary_->setWordWrap(false);
    disclosure->addWidget(optionsSummary_);
    layout->addLayout(disclosure);
    connect(optionsToggle_, &QToolButton::toggled, this, &UploadReviewSheet::refresh);

    // One container for the whole form, so that a single setVisible() folds or unfolds the
    // options.
    options_ = new QWidget;
    auto* form = new QFormLayout(options_);
    form->setContentsMargins(20, 0, 0, 0);
    nameLabel_ = plain(QStringLiteral("Upload as (optional)"));
    nameField_ = new QLineEdit;
    nameField_->setAccessibleName(QStringLiteral("Upload as (optional)"));
    form->addRow(nameLabel_, nameField_);
    filePolicy_ = new QComboBox;
    // Each entry carries its enum value as an int, which filePolicy() casts back and
    // resetUploadOptions() looks up. The visible text is never parsed.
    for (UploadBatch::ExistingFile policy : UploadBatch::existingFileCases)
        filePolicy_->addItem(qt(rawValue(policy)), int(policy));
    form->addRow(plain(QStringLiteral("Existing files")), filePolicy_);
    folderPolicy_ = new QComboBox;
    for (UploadBatch::ExistingFolder policy : UploadBatch::existingFolderCases)
        folderPolicy_->addItem(qt(rawValue(policy)), int(policy));
    form->addRow(plain(QStringLiteral("Existing folders")), folderPolicy_);
    layout->addWidget(options_);
    // Connected only after the combo boxes are filled: the first addItem() already changes the
    // current index, and refresh() would then run into widgets not yet created.
    connect(nameField_, &QLineEdit::textChanged, this, &UploadReviewSheet::refresh);
    connect(filePolicy_, &QComboBox::currentIndexChanged, this, &UploadReviewSheet::refresh);
    connect(folderPolicy_, &QComboBox::currentIndexChanged, this, &UploadReviewSheet::refresh);

    backupNote_ = dimmed(QStringLiteral("Tervalane keeps a numbered backup of each replaced file. "
                                        "Existing folders are skipped or kept under a new name."));
    layout->addWidget(backupNote_);
    stale_ = dimmed(QStringLiteral(
        "The selected items or destination changed. Cancel and review the upload again."));
    layout->addWidget(stale_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setAutoDefault(false);
    upload_ = new QPushButton(QStringLiteral("Upload"));
    upload_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(upload_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &UploadReviewSheet::cancel);
    connect(upload_, &QPushButton::clicked, this, &UploadReviewSheet::upload);

    for (QLabel* label : {serverLabel_, server_, title_, stale_, backupNote_})
        label->setMinimumWidth(0);
    // A word-wrapped label has no height of its own without a width, so the notes get a fixed one.
    stale_->setFixedWidth(sheetWidth - 20);
    backupNote_->setFixedWidth(sheetWidth - 20);
}

void UploadReviewSheet::resetUploadOptions() {
    // Must come first: the setters below may each trigger refresh(), which reads the capture.
    review_ = UploadReview::capture(model_);
    const std::optional<Connection>& connection = model_.connection();
    const bool sftp = connection && connection->transport() == TransferProtocol::sftp;
    // An FTP server may let another client change an existing folder at
    // any time; a new folder is the safe start there.
    (sftp ? currentFolder_ : newFolder_)->setChecked(true);
    optionsToggle_->setChecked(false);
    exclusive_->setChecked(false);
    // The default rules are read from the root model rather than from the one under review.
    const WorkspaceModel& owner = model_.root();
    filePolicy_->setCurrentIndex(filePolicy_->findData(int(owner.defaultUploadPolicy())));
    folderPolicy_->setCurrentIndex(folderPolicy_->findData(int(owner.defaultUploadFolderPolicy())));
    nameField_->clear();
    // Eight characters of a random UUID, as in "Upload-3f2a91bc", make a clash with an existing
    // folder unlikely.
    folderField_->setText(QStringLiteral("Upload-") + qt(Uuid::random().text().substr(0, 8)));
    // Setters that change nothing emit no signal, so this last call makes sure the sheet shows the
    // new capture.
    refresh();
}

bool UploadReviewSheet::useNewFolder() const {
    return newFolder_->isChecked();
}

UploadBatch::ExistingFile UploadReviewSheet::filePolicy() const {
    return UploadBatch::ExistingFile(filePolicy_->currentData().toInt());
}

UploadBatch::ExistingFolder UploadReviewSheet::folderPolicy() const {
    return UploadBatch::ExistingFolder(folderPolicy_->currentData().toInt());
}

bool UploadReviewSheet::needsExclusiveUpload() const {
    // The folder made for this upload is not an existing one that others may be working in, so no
    // promise is asked for.
    if (useNewFolder())
        return false;
    // Without a capture the protocol is unknown, and the stricter answer is given.
    if (!review_ || review_->endpoint.mode != TransferProtocol::sftp)
        return true;
    return replaces(filePolicy());
}

// Compared with the live model on each call and not cached, so a change that is later undone makes
// the capture valid again.
bool UploadReviewSheet::current() const {
    return review_ && review_->matches(model_);
}

std::optional<RemotePath> UploadReviewSheet::destination() const {
    // Taken from the capture, so the path shown stays the reviewed one even after the workspace
    // moves to another folder.
    const RemotePath parent = review_ ? review_->parent : model_.remotePath();
    if (!useNewFolder())
        return parent;
    if (!isAcceptableChosenName(folderField_->text()))
        return std::nullopt;
    std::vector<std::string> components = parent.components();
    components.push_back(folderField_->text().toStdString());
    // RemotePath can still refuse a name that passed the check above; that too counts as an
    // invalid name, not as an error to the caller.
    try {
        return RemotePath(std::move(components));
    } catch (const TervalaneError&) {
        return std::nullopt;
    }
}

std::string UploadReviewSheet::destinationText() const {
    const std::optional<RemotePath> target = destination();
    // While the new folder's name is invalid, the parent is shown in its place, so the line is
    // never blank.
    return joined(target ? *target : (review_ ? review_->parent : model_.remotePath()));
}

bool UploadReviewSheet::uploadEnabled() const {
    if (!current() || !model_.canUpload())
        return false;
    // An empty name is fine here, since it means that the item keeps its own. The new folder's
    // name gets no such exception below.
    if (!nameField_->text().isEmpty() && !isAcceptableChosenName(nameField_->text()))
        return false;
    if (useNewFolder())
        return isAcceptableChosenName(folderField_->text());
    // Reached only for the current folder, where a needed promise must be ticked.
    return !needsExclusiveUpload() || exclusive_->isChecked();
}

void UploadReviewSheet::refresh() {
    // Without a capture the count is 0, which gives the title "Upload 0 Items" and hides the name
    // field.
    const std::size_t count = review_ ? review_->itemCount() : 0;
    title_->setText(count == 1 ? QStringLiteral("Upload 1 Item")
                               : QStringLiteral("Upload %1 Items").arg(count));
    serverLabel_->setVisible(review_.has_value());
    server_->setVisible(review_.has_value());
    if (review_)
        server_->setText(qt(review_->endpoint.host + " · " + protocolText(review_->endpoint.mode) +
                            ", port " + std::to_string(review_->endpoint.port)));

    // Up to three lines of the field's width, the middle left out beyond.
    const QString full = qt(destinationText());
    const QFontMetrics metrics = destination_->fontMetrics();
    // With a field 370 wide, a line counts as 362 and the room for three lines is 1086. The lower
    // bound of 1 keeps the division below from dividing by zero.
    const int lineWidth = std::max(destination_->width() - 8, 1);
    const int room = lineWidth * destinationLines;
    const QString shown = metrics.horizontalAdvance(full) > room
                              ? metrics.elidedText(full, Qt::ElideMiddle, room)
                              : full;
    // Setting the text again would drop the user's selection in the field, so an unchanged path is
    // left alone.
    if (destination_->toPlainText() != shown)
        destination_->setPlainText(shown);
    // Rounds up to whole lines: at 362 a line, a text 400 wide gives (400 + 361) / 362 = 2. An
    // empty text would give 0 and is raised to 1.
    const int lines = std::clamp((metrics.horizontalAdvance(shown) + lineWidth - 1) / lineWidth, 1,
                                 destinationLines);
    destination_->setFixedHeight(metrics.lineSpacing() * lines + 6);

    folderField_->setVisible(useNewFolder());
    exclusive_->setVisible(needsExclusiveUpload());
    const bool expanded = optionsToggle_->isChecked();
    optionsToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    optionsSummary_->setText(QStringLiteral("Files: ") + qt(rawValue(filePolicy())) +
                             QStringLiteral(" · Folders: ") + qt(rawValue(folderPolicy())));
    options_->setVisible(expanded);
    // One new name can only fit one item, so the field is offered for a count of exactly 1.
    nameLabel_->setVisible(count == 1);
    nameField_->setVisible(count == 1);
    backupNote_->setVisible(replaces(filePolicy()));
    stale_->setVisible(!current());
    upload_->setEnabled(uploadEnabled());
    // Return never confirms an upload that may replace files.
    upload_->setDefault(!replaces(filePolicy()));
}

void UploadReviewSheet::upload() {
    // Checked again at the click, because the button's enabled state dates from the last
    // refresh().
    if (!current())
        return;
    // Handed on before the sheet closes, so its dismissal finds no drop to
    // discard.
    model_.uploadSelected(
        useNewFolder() ? std::optional(folderField_->text().toStdString()) : std::nullopt,
        filePolicy(),
        nameField_->text().isEmpty() ? std::nullopt
                                     : std::optional(nameField_->text().toStdString()),
        folderPolicy());
    model_.setShowUpload(false);
    // The sheet may already be closed when the model call returns; then it is not finished a
    // second time.
    if (isVisible())
        accept();
}

void UploadReviewSheet::cancel() {
    // The drop goes before the flag is cleared, so nothing reacting to the flag still finds it
    // pending.
    model_.discardDrop();
    model_.setShowUpload(false);
    if (isVisible())
        reject();
}

void UploadReviewSheet::showEvent(QShowEvent* event) {
    // The base class runs first, then the destination is measured again for the sheet as shown.
    QDialog::showEvent(event);
    refresh();
    if (useNewFolder())
        folderField_->setFocus();
}

void UploadReviewSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // A refresh that alters the height leads back here; the next pass finds the same values,
    // changes nothing and so ends the cycle.
    refresh();
}

} // namespace tervalane
