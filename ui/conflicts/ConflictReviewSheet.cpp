/*
 * Builds the modal sheet that asks how to settle one download whose local name is taken, and
 * passes the decision on. The constructor lays out one radio button per title in answers();
 * toggling a button or editing the name runs refresh(), which keeps the name field and Continue in
 * step with the choice. The title text doubles as the value: answer() reads it from the checked
 * button, and resolve() compares it with the skip and rename titles or parses it into a
 * replacement rule.
 */
#include "ui/conflicts/ConflictReviewSheet.h"

#include "transfer/core/FileReplacementRule.h"
#include "workspace/WorkspaceModel.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

constexpr int sheetWidth = 480;

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

const QString keepBoth = QStringLiteral("Keep Both");
const QString rename = QStringLiteral("Rename");
const QString skip = QStringLiteral("Skip");

// The folder the download writes into; one that cannot be proved any more
// is named only in general.
QString destinationOf(const TransferRecord& record) {
    // Runs while the constructor composes its message, so an exception escaping here would keep
    // the sheet from being built.
    try {
        return qt(record.destination.activate());
    } catch (const std::exception&) {
        return QStringLiteral("the download folder");
    }
}

} // namespace

const std::vector<QString>& ConflictReviewSheet::answers() {
    // Built on the first call and kept, so the returned reference stays valid. The rule titles
    // come from the rule's own text(), the wording resolve() later hands back to
    // fileReplacementRuleFromText().
    static const std::vector<QString> titles{
        qt(std::string(text(FileReplacementRule::always))),
        qt(std::string(text(FileReplacementRule::newer))),
        qt(std::string(text(FileReplacementRule::differentSize))),
        qt(std::string(text(FileReplacementRule::newerOrDifferentSize))),
        skip,
        keepBoth,
        rename,
    };
    return titles;
}

ConflictReviewSheet::ConflictReviewSheet(DownloadJob job, WorkspaceModel& presenter,
                                         QWidget* parent)
    : QDialog(parent), job_(std::move(job)), presenter_(presenter) {
    setObjectName(QStringLiteral("conflictReview.sheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Filename Conflict"));
    setFixedWidth(sheetWidth);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(24, 24, 24, 24);

    auto* title = new QLabel(QStringLiteral("Filename Conflict"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);

    // A local name already set on the record wins over the remote file's name. The same string
    // goes into the message and the rename field.
    const std::string shownName = job_.record.localName.value_or(job_.record.file.name());
    // Both values go in through one arg() call. Chained calls would scan the inserted file name
    // too, so a file called "a%2.txt" would have the folder spliced into it.
    auto* message = new QLabel(
        QStringLiteral("\u201C%1\u201D already exists in %2. Choose what to do with the download.")
            .arg(qt(shownName), destinationOf(job_.record)));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message);

    // A button group is exclusive by default, so checking one answer unchecks the one before it.
    choices_ = new QButtonGroup(this);
    auto* list = new QVBoxLayout;
    list->setSpacing(4);
    for (const QString& answer : answers()) {
        auto* choice = new QRadioButton(answer);
        choice->setObjectName(QStringLiteral("conflictReview.") + answer);
        choices_->addButton(choice);
        list->addWidget(choice);
    }
    layout->addLayout(list);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("New name")));
    name_ = new QLineEdit(qt(shownName));
    name_->setObjectName(QStringLiteral("conflictReview.name"));
    name_->setAccessibleName(QStringLiteral("New name"));
    nameRow->addWidget(name_, 1);
    layout->addLayout(nameRow);

    auto* buttons = new QDialogButtonBox;
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    continue_ = buttons->addButton(QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    continue_->setDefault(true);
    layout->addWidget(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(continue_, &QPushButton::clicked, this, &ConflictReviewSheet::resolve);
    connect(choices_, &QButtonGroup::buttonToggled, this, &ConflictReviewSheet::refresh);
    connect(name_, &QLineEdit::textChanged, this, &ConflictReviewSheet::refresh);
    // Has to come last: choose() ends in refresh(), which uses name_ and continue_.
    choose(keepBoth);
}

QString ConflictReviewSheet::answer() const {
    // Null while nothing is checked; the empty string returned then matches no title.
    QAbstractButton* checked = choices_->checkedButton();
    return checked ? checked->text() : QString();
}

void ConflictReviewSheet::choose(const QString& answer) {
    // A title that matches no button leaves the current choice as it was.
    for (QAbstractButton* choice : choices_->buttons())
        if (choice->text() == answer)
            choice->setChecked(true);
    // Needed even though toggling already refreshes: setChecked() on a button that is already
    // checked emits nothing.
    refresh();
}

void ConflictReviewSheet::refresh() {
    const bool renaming = answer() == rename;
    // Trimming serves only this emptiness test: three spaces disable Continue, while " a.txt "
    // enables it and is passed on with its spaces.
    name_->setEnabled(renaming);
    // The name itself is checked when the answer is applied.
    continue_->setEnabled(!renaming || !name_->text().trimmed().isEmpty());
}

void ConflictReviewSheet::resolve() {
    const QString chosen = answer();
    std::optional<std::string> name;
    if (chosen == rename)
        name = name_->text().toStdString();
    // Keep Both has no argument of its own: it reaches the owner with no new name and the skip
    // flag false.
    const std::optional<FileReplacementRule> replacement =
        fileReplacementRuleFromText(chosen.toStdString());
    // Without a separate transfer owner the presenting workspace resolves the conflict itself.
    WorkspaceModel& owner = presenter_.transferOwner() ? *presenter_.transferOwner() : presenter_;
    owner.resolveConflictReview(job_, std::move(name), chosen == skip, replacement,
                                presenter_.connection(), presenter_);
    accept();
}

} // namespace tervalane
