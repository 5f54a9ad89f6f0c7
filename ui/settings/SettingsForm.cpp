/*
 * Provides the frame and the small factories from which settings panes are built. A form stacks
 * group boxes in a vertical layout that ends in a stretch, and addSection() hands out the row
 * layout for the caller to fill. The factories turn a getter and setter of the model into the
 * callbacks that the bound controls expect.
 */
#include "ui/settings/SettingsForm.h"

#include "kit/ui/SettingsStyle.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace tervalane {

SettingsForm::SettingsForm(QWidget* parent) : QWidget(parent), sections_(new QVBoxLayout(this)) {
    sections_->addStretch(1);
}

QFormLayout* SettingsForm::addSection(const QString& title, const QString& footer) {
    auto* section = new QGroupBox(title, this);
    auto* rows = new QFormLayout(section);
    rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Before the closing stretch, so the sections stay at the top.
    int at = sections_->count() - 1;
    // With only the stretch present the count is 1, so the section goes to 0 and its footer to 1.
    // The count is then 3, and the next section goes to 2, again just ahead of the stretch.
    sections_->insertWidget(at++, section);
    if (!footer.isEmpty()) {
        QLabel* note = plainLabel(footer, this);
        note->setWordWrap(true);
        note->setContentsMargins(8, 0, 8, 6);
        halvex::ui::makeCaption(note);
        halvex::ui::makeSecondary(note);
        sections_->insertWidget(at, note);
    }
    return rows;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString numberText(std::int64_t number, const QString& unit) {
    return QString::number(number) + unit;
}

std::vector<PickerOption> numberOptions(std::initializer_list<std::int64_t> numbers,
                                        const QString& unit) {
    std::vector<PickerOption> options;
    for (const std::int64_t number : numbers)
        options.push_back({numberText(number, unit), QVariant::fromValue<qint64>(number)});
    return options;
}

BoundSwitch* settingSwitch(const QString& text, WorkspaceModel& model,
                           bool (WorkspaceModel::*read)() const,
                           void (WorkspaceModel::*write)(bool)) {
    // The member pointers are copied but the model is held by reference, so it has to outlive the
    // control. The control has no parent until the caller places it in a layout.
    return new BoundSwitch(
        text, model, [&model, read] { return (model.*read)(); },
        [&model, write](bool on) { (model.*write)(on); });
}

// Tags are read back as 64-bit integers, so the options should carry numbers, as those from
// numberOptions() do; toLongLong() turns a tag that is no number into 0.
BoundPicker* numberPicker(WorkspaceModel& model, std::vector<PickerOption> options,
                          std::int64_t (WorkspaceModel::*read)() const,
                          void (WorkspaceModel::*write)(std::int64_t)) {
    return new BoundPicker(
        model, std::move(options),
        [&model, read] { return QVariant::fromValue<qint64>((model.*read)()); },
        [&model, write](const QVariant& tag) { (model.*write)(tag.toLongLong()); });
}

} // namespace tervalane
