/*
 * Keeps a check box and a combo box in step with the workspace model without letting one direction
 * set off the other. Values come in through refresh(), once at construction and again on each
 * WorkspaceModel::changed. They go out through clicked and activated, which setChecked() and
 * setCurrentIndex() do not emit.
 */
#include "ui/settings/BoundControls.h"

#include "workspace/WorkspaceModel.h"

#include <QSignalBlocker>
#include <QStandardItemModel>

namespace tervalane {

BoundSwitch::BoundSwitch(const QString& text, WorkspaceModel& model, std::function<bool()> read,
                         std::function<void(bool)> write, QWidget* parent)
    : QCheckBox(text, parent), read_(std::move(read)) {
    refresh();
    // The setter lives in the connection alone and goes away with it; only the getter is needed
    // again, by refresh().
    connect(this, &QCheckBox::clicked, this, [write = std::move(write)](bool on) { write(on); });
    connect(&model, &WorkspaceModel::changed, this, &BoundSwitch::refresh);
}

void BoundSwitch::refresh() {
    const QSignalBlocker quiet(this);
    setChecked(read_());
}

BoundPicker::BoundPicker(WorkspaceModel& model, std::vector<PickerOption> options,
                         std::function<QVariant()> read, std::function<void(const QVariant&)> write,
                         QWidget* parent)
    : QComboBox(parent), read_(std::move(read)) {
    for (const PickerOption& option : options)
        addItem(option.text, option.tag);
    refresh();
    connect(this, &QComboBox::activated, this,
            [this, write = std::move(write)](int index) { write(itemData(index)); });
    connect(&model, &WorkspaceModel::changed, this, &BoundPicker::refresh);
}

void BoundPicker::refresh() {
    const QSignalBlocker quiet(this);
    // findData() gives -1 for a value without an option, which clears the display: a stored 100
    // among the tags 64 and 256 shows as blank.
    setCurrentIndex(findData(read_()));
}

void BoundPicker::setOptionEnabled(int index, bool enabled) {
    auto* items = qobject_cast<QStandardItemModel*>(model());
    // An index outside the list, or another kind of item model, yields no item and changes
    // nothing.
    if (QStandardItem* item = items ? items->item(index) : nullptr)
        item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled
                               : item->flags() & ~Qt::ItemIsEnabled);
}

bool BoundPicker::optionEnabled(int index) const {
    const auto* items = qobject_cast<const QStandardItemModel*>(model());
    const QStandardItem* item = items ? items->item(index) : nullptr;
    return item && item->isEnabled();
}

} // namespace tervalane
