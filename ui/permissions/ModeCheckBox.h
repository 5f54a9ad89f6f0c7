#pragma once

#include <QCheckBox>
#include <functional>

namespace tervalane {

// A tri-state checkbox that never changes its own state: a click only asks
// the owner, which sets on, off or mixed from what the items' modes become.
class ModeCheckBox final : public QCheckBox {
    Q_OBJECT

public:
    // label: the accessible name and tool tip; there is no visible title.
    ModeCheckBox(const QString& label, std::function<void()> toggle, QWidget* parent = nullptr);

protected:
    void nextCheckState() override;

private:
    std::function<void()> toggle_;
};

} // namespace tervalane
