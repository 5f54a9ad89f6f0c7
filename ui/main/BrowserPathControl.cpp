/*
 * Shows a folder path as a row of buttons and turns a click on an ancestor into a path handed to
 * select. The components are stored as raw bytes in keys_ and rebuild() makes one button for each,
 * so keys_ and items_ share their indexes and clicked() can go from one to the other. Drags take
 * another road: the event is reduced to a BrowserPathDrag, and the functions of BrowserPathDrop
 * decide on it.
 */
#include "ui/main/BrowserPathControl.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/main/BrowserPathDrop.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace tervalane {

namespace {

constexpr int leastWidth = 120;

// "/" and the components after the first up to through, joined by "/":
// as bytes for a local path, decoded (invalid sequences replaced) for a
// server path, which is text.
QByteArray joinedPath(const std::vector<QByteArray>& keys, std::size_t through, bool decode) {
    // The component at index 0 is not read, since the path starts with its slash. With the keys
    // "/", "srv" and "data", through 0 gives "/", 1 gives "/srv" and 2 gives "/srv/data".
    QByteArray path = "/";
    for (std::size_t index = 1; index <= through && index < keys.size(); ++index) {
        if (index > 1)
            path += '/';
        path += decode ? QString::fromUtf8(keys[index]).toUtf8() : keys[index];
    }
    return path;
}

} // namespace

BrowserPathControl::BrowserPathControl(bool isLocal, MainWindowCommands& commands, QWidget* parent)
    : QWidget(parent), isLocal_(isLocal), commands_(commands), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
    setAcceptDrops(true);
    setAccessibleName(isLocal ? QStringLiteral("Local folder path")
                              : QStringLiteral("Remote folder path"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BrowserPathControl::update(const std::vector<std::string>& components) {
    std::vector<QByteArray> keys;
    keys.reserve(components.size());
    for (const std::string& component : components)
        keys.emplace_back(component.data(), static_cast<qsizetype>(component.size()));
    if (keys == keys_)
        return;
    keys_ = std::move(keys);
    rebuild();
}

void BrowserPathControl::rebuild() {
    // Deleting a button also takes it out of the layout. Only the stretch is left, so the new
    // buttons go in from position 0 and stay ahead of it.
    for (QToolButton* item : items_)
        delete item;
    items_.clear();
    for (std::size_t index = 0; index < keys_.size(); ++index) {
        auto* item = new QToolButton(this);
        item->setAutoRaise(true);
        item->setFocusPolicy(Qt::NoFocus);
        item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        item->setText(index == 0 ? QStringLiteral("/") : QString::fromUtf8(keys_[index]));
        const QString symbol =
            isLocal_ || index > 0 ? QStringLiteral("folder") : QStringLiteral("network");
        item->setIcon(halvex::HalvexSystemSymbols::glyphOrSymbol(symbol, 16));
        item->setIconSize(QSize(16, 16));
        // A local button carries its path as exact bytes, because a name that is not valid UTF-8
        // cannot be recovered from the decoded text. A remote button has no such property, which
        // is how clicked() tells the two apart.
        if (isLocal_)
            item->setProperty("path", joinedPath(keys_, index, false));
        connect(item, &QToolButton::clicked, this, [this, item] {
            const auto found = std::find(items_.begin(), items_.end(), item);
            if (found != items_.end())
                clicked(static_cast<int>(found - items_.begin()));
        });
        layout_->insertWidget(static_cast<int>(index), item);
        items_.push_back(item);
    }
    updateGeometry();
}

void BrowserPathControl::clicked(int index) {
    if (!isEnabled() || index < 0 || static_cast<std::size_t>(index) >= items_.size())
        return;
    // The last item is the folder already shown.
    if (static_cast<std::size_t>(index) + 1 == items_.size() || !select)
        return;
    const QVariant path = items_[static_cast<std::size_t>(index)]->property("path");
    if (path.isValid())
        select(path.toByteArray().toStdString());
    else
        select(joinedPath(keys_, static_cast<std::size_t>(index), true).toStdString());
}

QSize BrowserPathControl::sizeHint() const {
    const QSize natural = QWidget::sizeHint();
    return {std::max(natural.width(), leastWidth), natural.height()};
}

QSize BrowserPathControl::minimumSizeHint() const {
    // The width ignores the buttons, so a long path does not stop the surrounding layout from
    // narrowing the pane.
    return {leastWidth, QWidget::minimumSizeHint().height()};
}

void BrowserPathControl::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers moves and the drop only after the enter event is accepted, so both need the same
    // test.
    dragMoveEvent(event);
}

void BrowserPathControl::dragMoveEvent(QDragMoveEvent* event) {
    if (isEnabled() && pathDropAllowed(BrowserPathDrag::of(*event), isLocal_, commands_)) {
        // A copy, so the source never deletes what it dropped.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void BrowserPathControl::dropEvent(QDropEvent* event) {
    if (isEnabled() && acceptPathDrop(BrowserPathDrag::of(*event), isLocal_, commands_)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace tervalane
