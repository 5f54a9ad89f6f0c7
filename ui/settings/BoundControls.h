#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// A switch over one Boolean setting of a workspace. The model's value is
// shown without emitting, so showing never writes; only a click by the user
// reaches the setter. Follows every change of the model, wherever it came
// from.
class BoundSwitch final : public QCheckBox {
    Q_OBJECT

public:
    BoundSwitch(const QString& text, WorkspaceModel& model, std::function<bool()> read,
                std::function<void(bool)> write, QWidget* parent = nullptr);

    void refresh();

private:
    std::function<bool()> read_;
};

// One choice of a picker: its text and the value it stands for.
struct PickerOption {
    QString text;
    QVariant tag;
};

// A pop-up choice over one setting, each option carrying its tag as item
// data. A value no option carries shows no option and stays stored as it is
// until the user picks one; only a pick by the user reaches the setter.
class BoundPicker final : public QComboBox {
    Q_OBJECT

public:
    BoundPicker(WorkspaceModel& model, std::vector<PickerOption> options,
                std::function<QVariant()> read, std::function<void(const QVariant&)> write,
                QWidget* parent = nullptr);

    void refresh();
    // A disabled option stays in the list and cannot be chosen.
    void setOptionEnabled(int index, bool enabled);
    bool optionEnabled(int index) const;

private:
    std::function<QVariant()> read_;
};

} // namespace tervalane
