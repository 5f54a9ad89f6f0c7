#pragma once

#include "ui/settings/BoundControls.h"
#include "workspace/WorkspaceModel.h"

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace tervalane {

// A settings pane in the grouped style: titled sections one under another,
// each with its footer, if any, below it.
class SettingsForm : public QWidget {
    Q_OBJECT

public:
    explicit SettingsForm(QWidget* parent = nullptr);

    // The rows' layout of a new section at the end of the pane.
    QFormLayout* addSection(const QString& title, const QString& footer = {});

private:
    QVBoxLayout* sections_;
};

// A label whose text is shown as it is, never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// The number in decimal without digit grouping, then the unit ("" for a
// bare count).
QString numberText(std::int64_t number, const QString& unit);
// One option per number, tagged with it.
std::vector<PickerOption> numberOptions(std::initializer_list<std::int64_t> numbers,
                                        const QString& unit = {});

// Controls bound to one setting of the model through its getter and setter.
BoundSwitch* settingSwitch(const QString& text, WorkspaceModel& model,
                           bool (WorkspaceModel::*read)() const,
                           void (WorkspaceModel::*write)(bool));
BoundPicker* numberPicker(WorkspaceModel& model, std::vector<PickerOption> options,
                          std::int64_t (WorkspaceModel::*read)() const,
                          void (WorkspaceModel::*write)(std::int64_t));

// A picker over every case of an enumeration, each shown by and tagged with
// its stored text.
template <class Value, std::size_t Count, class Text, class FromText>
BoundPicker* casePicker(WorkspaceModel& model, const std::array<Value, Count>& cases, Text text,
                        FromText fromText, Value (WorkspaceModel::*read)() const,
                        void (WorkspaceModel::*write)(Value)) {
    std::vector<PickerOption> options;
    for (const Value value : cases) {
        const QString stored = QString::fromUtf8(text(value));
        options.push_back({stored, stored});
    }
    return new BoundPicker(
        model, std::move(options),
        [&model, read, text] { return QVariant(QString::fromUtf8(text((model.*read)()))); },
        [&model, write, fromText](const QVariant& tag) {
            if (const auto value = fromText(tag.toString().toStdString()))
                (model.*write)(*value);
        });
}

} // namespace tervalane
