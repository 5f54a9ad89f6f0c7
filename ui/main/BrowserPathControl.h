#pragma once

#include <QByteArray>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QHBoxLayout;
class QToolButton;

namespace tervalane {

class MainWindowCommands;

// The current folder of one pane as a row of flat buttons, one per
// component. A click on an ancestor opens it through select; a folder
// dropped on the control opens it through the workspace's dropped-folder
// commands. It never navigates by itself.
class BrowserPathControl final : public QWidget {
    Q_OBJECT

public:
    BrowserPathControl(bool isLocal, MainWindowCommands& commands, QWidget* parent = nullptr);

    // Opens a path in the pane.
    std::function<void(const std::string& path)> select;

    // The folder as components, the first being "/". The buttons are made
    // again only when the components' bytes differ from those shown: names
    // that differ only in their Unicode normalization are different.
    void update(const std::vector<std::string>& components);

    // The buttons in order, for the pane's tests and its menu.
    std::vector<QToolButton*> items() const { return items_; }
    // The path a button opens (none for the last one).
    void clicked(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();

    const bool isLocal_;
    MainWindowCommands& commands_;
    std::vector<QByteArray> keys_;
    std::vector<QToolButton*> items_;
    QHBoxLayout* layout_;
};

} // namespace tervalane
