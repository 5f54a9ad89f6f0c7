#pragma once

#include <QWidget>

namespace halvex {

// Hosts a settings pane at a size its creator chooses: 560 pixels wide and
// the preferred height, whatever the content asks for; a window may squeeze
// it vertically.
class HalvexSettingsHostView : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 560;

    HalvexSettingsHostView(QWidget* content, int preferredHeight, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int preferredHeight_;
};

} // namespace halvex
