/*
 * Shows a single Get Info panel, reused for each request and tied to the workspace window that
 * asked last. show() follows that window's closing and destruction, makes and places the panel if
 * there is none yet, then replaces its whole content with a snapshot of the new request. When the
 * owner closes, the panel closes too but is kept for the next request.
 */
#include "ui/info/FileInfoPanelController.h"

#include "ui/browser/FileTypeIcons.h"
#include "ui/info/FileInfoDetails.h"
#include "ui/window/WidgetWorkspaceWindow.h"

#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tervalane {

namespace {

constexpr int minimumWidth = 360;
constexpr int minimumHeight = 280;

QLabel* selectable(const QString& text) {
    auto* label = new QLabel(text);
    // File names may contain markup such as "<b>"; automatic detection would render it and hide
    // the real name.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

QLabel* secondary(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // A palette role and not a fixed colour, so the dimmed text follows a change between light and
    // dark.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The panel's window: Escape closes it, wherever the focus is inside.
class FileInfoWindow final : public QWidget {
public:
    // Without a Qt parent it is a window of its own, and the controller alone owns it.
    FileInfoWindow() : QWidget(nullptr, Qt::Window) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Keys that the focused child ignores travel up to the window, so one handler here is
        // enough. With a modifier held, Escape is passed on.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

// The content for one request: a snapshot, never updated.
QWidget* content(const FileInfoRequest& request, QWidget& panel) {
    // Returned without a parent: the caller has to put it into a layout, which then owns it.
    auto* whole = new QWidget;
    whole->setObjectName(QStringLiteral("fileInfo.panel"));
    whole->setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(whole);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(16);
    column->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel;
    // A local is enough, because the pixmap is handed to the label by value.
    FileTypeIcons icons;
    icon->setPixmap(icons.icon(request.row).pixmap(48, 48));
    icon->setFixedSize(48, 48);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* name = selectable(QString::fromStdString(request.row.name()));
    name->setObjectName(QStringLiteral("fileInfo.name"));
    QFont big = name->font();
    // Scaled from the label's own font, so the heading keeps its proportion when the user's font
    // size changes.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setWeight(QFont::DemiBold);
    name->setFont(big);
    titles->addWidget(name);
    titles->addWidget(secondary(QString::fromStdString(request.row.kindText())));
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(divider());

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    int line = 0;
    for (const FileInfoDetails::Detail& detail : FileInfoDetails::details(request)) {
        grid->addWidget(secondary(detail.label), line, 0, Qt::AlignRight | Qt::AlignTop);
        QLabel* value = selectable(detail.value);
        value->setObjectName(QStringLiteral("fileInfo.value.") + detail.label);
        grid->addWidget(value, line, 1, Qt::AlignTop);
        ++line;
    }
    // Spare width goes to the values, so long paths wrap as late as possible while the labels stay
    // narrow.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    if (FileInfoDetails::approximateDate(request.row)) {
        QLabel* caption = secondary(QStringLiteral(
            "Approximate server listing date; timezone or precision is unavailable."));
        caption->setObjectName(QStringLiteral("fileInfo.approximate"));
        caption->setWordWrap(true);
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        caption->setFont(small);
        column->addWidget(caption);
    }
    // Takes up spare height, which keeps the rows together at the top of a tall panel.
    column->addStretch(1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    // Makes the body follow the viewport's width, so that the wrapped labels wrap anew when the
    // window is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider());

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 16, 16, 16);
    auto* copy = new QPushButton(QStringLiteral("Copy Path"));
    copy->setObjectName(QStringLiteral("fileInfo.copyPath"));
    copy->setAutoDefault(false);
    // Copied for the handler: the button may be clicked long after the request passed in is gone.
    const QString location = QString::fromStdString(request.location);
    QObject::connect(copy, &QPushButton::clicked,
                     [location] { QGuiApplication::clipboard()->setText(location); });
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("fileInfo.close"));
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, &panel, &QWidget::close);
    bar->addWidget(copy);
    bar->addStretch(1);
    bar->addWidget(close);
    layout->addLayout(bar);
    return whole;
}

} // namespace

FileInfoPanelController::FileInfoPanelController() = default;

FileInfoPanelController::~FileInfoPanelController() {
    // Cut while the members still exist; QObject's own destructor would do it only after they are
    // destroyed, and a late signal could reach them.
    disconnect(closing_);
    disconnect(gone_);
}

void FileInfoPanelController::show(const FileInfoRequest& request, WorkspaceWindow* window) {
    // A request from a missing or hidden window changes nothing, and a panel already open keeps
    // its content.
    if (!window || !window->isVisible())
        return;
    // Connects only on a change of owner, so repeated requests from one window do not pile up
    // connections.
    if (owner_ != window) {
        disconnect(closing_);
        disconnect(gone_);
        owner_ = window;
        closing_ = connect(window, &WorkspaceWindow::closing, this,
                           &FileInfoPanelController::ownerClosing);
        // Covers a window that is deleted without having announced its closing.
        gone_ = connect(window, &QObject::destroyed, this, &FileInfoPanelController::ownerClosing);
    }
    // Placement happens only here, so a panel the user has moved is not pulled back by the next
    // request.
    if (!panel_)
        makePanel(*window);
    panel_->setWindowTitle(QString::fromStdString(request.row.name()) + QStringLiteral(" Info"));
    // The cast relies on makePanel() having installed exactly this kind of layout.
    auto* layout = static_cast<QVBoxLayout*>(panel_->layout());
    while (QLayoutItem* old = layout->takeAt(0)) {
        // A layout item does not own its widget, so both are deleted, the widget first because it
        // is reached through the item.
        delete old->widget();
        delete old;
    }
    layout->addWidget(content(request, *panel_));
    panel_->show();
    // The panel may already be open behind other windows, where show() alone would change nothing.
    panel_->raise();
    panel_->activateWindow();
}

void FileInfoPanelController::makePanel(WorkspaceWindow& owner) {
    panel_ = std::make_unique<FileInfoWindow>();
    panel_->setObjectName(QStringLiteral("fileInfo.window"));
    auto* layout = new QVBoxLayout(panel_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    panel_->setMinimumSize(minimumWidth, minimumHeight);
    panel_->resize(width, height);

    const auto* shown = qobject_cast<WidgetWorkspaceWindow*>(&owner);
    const QWidget* frame = shown && shown->widget() ? shown->widget()->window() : nullptr;
    // Without a frame this is an empty rectangle at 0,0. Centring on it gives negative
    // coordinates, which placement() then moves to the edge of the primary screen's area.
    const QRect ownerFrame = frame ? frame->frameGeometry() : QRect();
    std::optional<QRect> bounds;
    if (const QScreen* screen = frame ? frame->screen() : QGuiApplication::primaryScreen())
        bounds = screen->availableGeometry();
    panel_->move(FileInfoDetails::placement(ownerFrame, bounds, QSize(width, height)));
}

void FileInfoPanelController::ownerClosing() {
    // Only the current owner's signals are connected.
    if (panel_)
        panel_->close();
    // Also keeps the destruction that may follow from arriving here again. With the owner
    // forgotten, a later show() from the same window connects anew.
    disconnect(closing_);
    disconnect(gone_);
    owner_.clear();
}

} // namespace tervalane
