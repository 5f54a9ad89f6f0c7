/*
 * Builds one browser pane, local or remote, out of a header, a path bar, a file table with
 * overlays and a footer, and keeps it in step with the workspace model. The constructor creates
 * the widgets once; update() then reads the model and pushes path, rows, busy state and the choice
 * of overlay into them, so the pane shows nothing current until it has been called. User input
 * goes the other way, through the model, the window commands or callbacks set by the owner. A
 * folder drop is accepted at once but opened on a later event loop turn, after its conditions are
 * tested again.
 */
#include "ui/main/BrowserPane.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "platform/qt/EventLoop.h"
#include "ui/browser/BrowserTable.h"
#include "ui/browser/FileTable.h"
#include "ui/browser/WorkspaceFileOperations.h"
#include "ui/main/BrowserContextMenu.h"
#include "ui/main/BrowserPathControl.h"
#include "ui/main/MainWindowCommands.h"
#include "ui/main/UnavailableContentView.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tervalane {

namespace {

const QString droppedFolderError = QStringLiteral(
    "Couldn’t Open Dropped Folder\n\nThe file manager did not provide a usable folder "
    "location. Drop a folder from the file manager again, or click Choose Folder to select it.");

QIcon symbol(const char* name, int size = 16) {
    return halvex::HalvexSystemSymbols::glyphOrSymbol(QString::fromLatin1(name), size);
}

// The bar has no parent yet; the layout it is added to gives it one. Without auto-fill a plain
// child widget paints no background, and the role would have no effect.
QWidget* bar(int height) {
    auto* widget = new QWidget;
    widget->setFixedHeight(height);
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window);
    return widget;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The items of a text/uri-list, however many: a drop of two folders or of
// something that is not a URL at all must be told apart from one folder.
QList<QByteArray> uriListItems(const QMimeData& data) {
    QList<QByteArray> items;
    for (const QByteArray& line : data.data(QStringLiteral("text/uri-list")).split('\n')) {
        const QByteArray item = line.trimmed();
        if (!item.isEmpty() && !item.startsWith('#'))
            items.push_back(item);
    }
    return items;
}

// A widget that hands folder drops to a function, taking them only as copies.
class FolderDropTarget : public QWidget {
public:
    // Returns whether the drop was taken; false, or no function at all, makes the widget ignore
    // the drop.
    std::function<bool(const QMimeData&)> drop;

protected:
    // A drag enter event is also a drag move event, so take() serves both.
    void dragEnterEvent(QDragEnterEvent* event) override { take(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { take(event); }
    void dropEvent(QDropEvent* event) override {
        if (wanted(*event) && drop && drop(*event->mimeData())) {
            // Set before accepting, because a drag source may remove the original after a move; a
            // copy leaves the folder where it is.
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

private:
    // A drag that offers only a move is refused, as is one that carries no URI list.
    static bool wanted(const QDropEvent& event) {
        return (event.possibleActions() & Qt::CopyAction) && event.mimeData() &&
               event.mimeData()->hasFormat(QStringLiteral("text/uri-list"));
    }
    void take(QDragMoveEvent* event) {
        // BrowserPane::update() switches acceptDrops() at run time, so it is read again on each
        // enter and move.
        if (wanted(*event) && acceptDrops()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
};

// The overlays sit on the table's viewport, filling it, so an overlay that
// takes no clicks lets them through to the table beneath.
class OverlayHolder : public FolderDropTarget {
public:
    // The holder is in no layout of the viewport, so it takes the viewport's size here and follows
    // later resizes through the event filter.
    explicit OverlayHolder(QWidget* viewport) {
        setParent(viewport);
        viewport->installEventFilter(this);
        setGeometry(viewport->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter is installed on the viewport alone, which is why watched can be cast to a
        // widget without a check.
        if (event->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is only observed; returning true would keep the resize from the viewport
        // itself.
        return false;
    }
};

} // namespace

// The model and the commands are kept by reference and must outlive the pane. The member
// initializers set pane_ before the make functions run, and those choose the local or remote parts
// by it.
BrowserPane::BrowserPane(WorkspaceModel& model, Pane pane, MainWindowCommands& commands,
                         QWidget* parent)
    : QWidget(parent), model_(model), pane_(pane), commands_(commands) {
    setObjectName(pane == Pane::local ? QStringLiteral("localPane") : QStringLiteral("remotePane"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider());
    layout->addWidget(makePathBar());
    // The stretch of 1 gives spare height to the table; the bars have fixed heights.
    layout->addWidget(makeTableArea(), 1);
    // The line and the bar are both kept as members so that update() can hide them together.
    footerLine_ = divider();
    layout->addWidget(footerLine_);
    footerBar_ = bar(26);
    auto* footerLayout = new QHBoxLayout(footerBar_);
    footerLayout->setContentsMargins(12, 0, 12, 0);
    footer_ = new QLabel;
    footer_->setForegroundRole(QPalette::PlaceholderText);
    footerLayout->addWidget(footer_);
    footerLayout->addStretch(1);
    layout->addWidget(footerBar_);
}

// Defined here, where BrowserContextMenu is a complete type, which a unique_ptr to it needs in
// order to destroy it.
BrowserPane::~BrowserPane() = default;

QWidget* BrowserPane::makeHeader() {
    QWidget* header = bar(40);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    QFont headline = font();
    headline.setBold(true);
    // chooseFolder_ and goToFolder_ are set only in this branch, so code that runs for both panes
    // must not use them.
    if (pane_ == Pane::local) {
        auto* title = new QToolButton;
        title->setObjectName(QStringLiteral("localFolderActions"));
        title->setText(QStringLiteral("Local"));
        title->setIcon(symbol("laptopcomputer"));
        title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The button has no action of its own, so a press opens the menu directly.
        title->setPopupMode(QToolButton::InstantPopup);
        title->setAutoRaise(true);
        title->setFont(headline);
        title->setAccessibleName(QStringLiteral("Local folder actions"));
        auto* menu = new QMenu(title);
        chooseFolder_ =
            menu->addAction(symbol("folder.badge.plus"), QStringLiteral("Choose Folder…"),
                            [this] { commands_.chooseLocalFolder(); });
        goToFolder_ = menu->addAction(symbol("folder"), QStringLiteral("Go to Folder…"),
                                      [this] { model_.beginGoToFolder(Pane::local); });
        // Enabled by the model as it is when the menu opens.
        connect(menu, &QMenu::aboutToShow, this, [this] {
            chooseFolder_->setEnabled(commands_.canChooseLocal());
            goToFolder_->setEnabled(model_.localDirectory().has_value());
        });
        title->setMenu(menu);
        layout->addWidget(title);
    } else {
        auto* icon = new QLabel;
        icon->setPixmap(symbol("server.rack").pixmap(16, 16));
        layout->addWidget(icon);
        auto* title = new QLabel(QStringLiteral("Remote"));
        title->setFont(headline);
        layout->addWidget(title);
    }
    layout->addStretch(1);
    // Icon and text share one box, so update() can show or hide the badge with a single call.
    badgeBox_ = new QWidget;
    auto* badgeLayout = new QHBoxLayout(badgeBox_);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setSpacing(4);
    badgeIcon_ = new QLabel;
    badgeLayout->addWidget(badgeIcon_);
    badge_ = new QLabel;
    badge_->setObjectName(QStringLiteral("protocolBadge"));
    badge_->setForegroundRole(QPalette::PlaceholderText);
    badgeLayout->addWidget(badge_);
    layout->addWidget(badgeBox_);
    busy_ = new QProgressBar;
    // A range from 0 to 0 turns the bar into a moving busy indicator without a percentage.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(48, 8);
    busy_->setAccessibleName(QStringLiteral("Loading directory"));
    layout->addWidget(busy_);
    return header;
}

QWidget* BrowserPane::makePathBar() {
    QWidget* pathBar = bar(36);
    auto* layout = new QHBoxLayout(pathBar);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    struct Move {
        const char* title;
        const char* symbol;
        int direction;
    };
    // The last number is the direction given to the model: -1 for back, 1 for forward, 0 for the
    // parent folder. navigate() and canGo() both receive the same value.
    for (const Move& move : {Move{"Back", "chevron.left", -1}, Move{"Forward", "chevron.right", 1},
                             Move{"Parent folder", "arrow.up", 0}}) {
        auto* button = new QToolButton;
        button->setAutoRaise(true);
        button->setIcon(symbol(move.symbol));
        button->setMinimumWidth(16);
        button->setToolTip(QString::fromUtf8(move.title));
        button->setAccessibleName(QString::fromUtf8(move.title));
        // move refers into a list that is gone after the loop, so the handler captures a copy of
        // the number.
        const int direction = move.direction;
        connect(button, &QToolButton::clicked, this,
                [this, direction] { model_.navigate(pane_, direction); });
        buttons->addWidget(button);
        // update() walks these pairs to enable each button by its own direction.
        navigation_.emplace_back(button, direction);
    }
    layout->addLayout(buttons);

    // The placeholder and the path control share this place in the bar; update() shows one and
    // hides the other.
    auto* placeholderTarget = new FolderDropTarget;
    placeholderTarget->drop = [this](const QMimeData& data) {
        return receiveLocalFolderDrop(data);
    };
    auto* placeholderLayout = new QHBoxLayout(placeholderTarget);
    placeholderLayout->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new QLabel(pane_ == Pane::local ? QStringLiteral("Choose a local folder")
                                                   : QStringLiteral("/"));
    placeholderLayout->addWidget(placeholder_);
    // Only the local placeholder takes a folder.
    placeholderTarget->setAcceptDrops(pane_ == Pane::local);
    layout->addWidget(placeholderTarget, 1);

    pathControl_ = new BrowserPathControl(pane_ == Pane::local, commands_);
    // If go() throws a standard exception for a path, its message becomes the workspace's error
    // text and the exception does not travel back into the path control.
    pathControl_->select = [this](const std::string& path) {
        try {
            model_.go(path, pane_, std::nullopt);
        } catch (const std::exception& error) {
            model_.setError(error.what());
        }
    };
    pathControl_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pathControl_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(this);
        // popup() returns while the menu is still open, so the menu lives on the heap and deletes
        // itself on closing. Otherwise one menu per right click would pile up under the pane until
        // the pane is destroyed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(symbol("folder"), QStringLiteral("Go to Folder…"),
                        [this] { model_.beginGoToFolder(pane_); });
        menu->addAction(symbol("doc.on.doc"), QStringLiteral("Copy Path"), [this] { copyPath(); });
        menu->popup(pathControl_->mapToGlobal(at));
    });
    layout->addWidget(pathControl_, 1);
    return pathBar;
}

QWidget* BrowserPane::makeTableArea() {
    table_ = new BrowserTable(model_, pane_, *new WorkspaceFileOperations(model_));
    contextMenu_ = std::make_unique<BrowserContextMenu>(model_, commands_, *table_);
    // Called with the clicked row, and builds a new menu each time, so the menu reflects the table
    // at that moment.
    table_->contextMenu = [this](int row) {
        return contextMenu_->menu(row);
    };
    // The owner's callback is looked up when the order changes, so it may be set after the pane is
    // built, or not at all.
    table_->sortingChanged = [this](std::vector<FileRowComparator> order) {
        if (sortingChanged)
            sortingChanged(std::move(order));
    };
    auto* holder = new OverlayHolder(table_->table().viewport());
    // The function is set once, but a widget accepts no drops by default; update() turns them on
    // only for the "No Local Folder" view.
    holder->drop = [this](const QMimeData& data) {
        return receiveLocalFolderDrop(data);
    };
    auto* holderLayout = new QVBoxLayout(holder);
    overlays_ = new QStackedWidget;
    // Equal stretches above and below keep the overlay centred in height.
    holderLayout->addStretch(1);
    holderLayout->addWidget(overlays_);
    holderLayout->addStretch(1);

    noLocalFolder_ =
        new UnavailableContentView(QStringLiteral("No Local Folder"), QStringLiteral("folder"),
                                   QStringLiteral("Choose a folder, or drop a folder here."),
                                   QStringLiteral("Choose Folder…"));
    connect(noLocalFolder_->button(), &QPushButton::clicked, this,
            [this] { commands_.chooseLocalFolder(); });
    notConnected_ = new UnavailableContentView(
        QStringLiteral("Not Connected"), QStringLiteral("network"),
        QStringLiteral("Connect to a server to browse and transfer files."),
        QStringLiteral("Connect…"));
    connect(notConnected_->button(), &QPushButton::clicked, this, [this] {
        if (connectAction)
            connectAction();
    });
    // The description is empty here because it names the active filter, which update() fills in
    // each time the view is chosen.
    noResults_ = new UnavailableContentView(QStringLiteral("No Results"),
                                            QStringLiteral("magnifyingglass"), QString());
    noItems_ =
        new UnavailableContentView(QStringLiteral("No Items"), QStringLiteral("folder"),
                                   QStringLiteral("There are no visible items in this folder."));
    for (QWidget* overlay :
         {static_cast<QWidget*>(noLocalFolder_), static_cast<QWidget*>(notConnected_),
          static_cast<QWidget*>(noResults_), static_cast<QWidget*>(noItems_)})
        overlays_->addWidget(overlay);
    // Only the table goes into the pane's layout; the holder comes along as a child of its
    // viewport.
    return table_;
}

QWidget* BrowserPane::shownOverlay() const {
    QWidget* holder = overlays_->parentWidget();
    // isHidden() reports what update() asked for. isVisible() would also be false while the window
    // itself is not yet shown.
    return holder->isHidden() ? nullptr : overlays_->currentWidget();
}

bool BrowserPane::overlayTakesClicks() const {
    // Reads the attribute as update() last left it, without asking whether an overlay is showing.
    // Before the first update() the attribute is unset and the answer is true.
    return !overlays_->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents);
}

// Reads the model afresh on each call and is the one place where the choice of overlay and the
// footer text are set. It has to run after a model change for the pane to show it.
void BrowserPane::update(const std::vector<FileRowComparator>& sort) {
    const bool local = pane_ == Pane::local;
    const bool busy = local ? model_.localBusy() : model_.remoteBusy();
    const auto& connection = model_.connection();
    // For the remote pane this means there is a connection, not that a listing has arrived.
    const bool located = local ? model_.localDirectory().has_value() : connection.has_value();

    badgeBox_->setVisible(!local && connection);
    if (!local && connection) {
        const TransferProtocol protocol = connection->transport();
        const char* lock = protocol == TransferProtocol::ftp ? "lock.open" : "lock";
        badgeIcon_->setPixmap(symbol(lock, 12).pixmap(12, 12));
        badge_->setProperty("symbol", QString::fromLatin1(lock));
        // The length is passed explicitly, so the protocol text need not end in a null byte.
        badge_->setText(QString::fromUtf8(protocol.rawValue().data(),
                                          static_cast<qsizetype>(protocol.rawValue().size())));
    }
    busy_->setVisible(busy);

    for (const auto& [button, direction] : navigation_)
        button->setEnabled(model_.canGo(pane_, direction));

    // The parent is the drop target, so hiding it takes away the label and the place to drop at
    // once.
    placeholder_->parentWidget()->setVisible(!located);
    pathControl_->setVisible(located);
    if (located) {
        // The root comes first and empty parts are skipped: "/srv//data/" splits into "", "srv",
        // "", "data", "" and gives "/", "srv", "data".
        std::vector<std::string> components{"/"};
        if (local) {
            for (const QByteArray& part :
                 QByteArray::fromStdString(*model_.localDirectory()).split('/'))
                if (!part.isEmpty())
                    components.push_back(part.toStdString());
        } else {
            for (const std::string& part : model_.remotePath().components())
                components.push_back(part);
        }
        pathControl_->update(components);
        // The path stays readable during loading but cannot be used to start another move.
        pathControl_->setEnabled(!busy);
    }

    const WorkspaceModel::ListingCache& listing = model_.listing(pane_, sort);
    const auto& request = model_.browserFocusRequest();
    const std::set<std::string>& selection =
        local ? model_.localSelection() : model_.remoteSelection();
    table_->update({listing.rows, listing.revision, selection,
                    request ? std::optional<Uuid>(request->id()) : std::nullopt});

    QWidget* holder = overlays_->parentWidget();
    // An empty list while loading is no result yet, so no overlay appears until the work has
    // ended.
    const bool empty = listing.rows.empty() && !busy;
    holder->setVisible(empty);
    // With rows present the holder is only hidden. It keeps its last view and attributes, and
    // shownOverlay() returns null.
    if (empty) {
        QWidget* shown = noItems_;
        // A missing folder or connection is tested before the filter, because a filter left active
        // would otherwise blame the search for a pane that has nothing to list. "No Items" remains
        // when none of these apply.
        if (local && !model_.localDirectory())
            shown = noLocalFolder_;
        else if (!local && !connection)
            shown = notConnected_;
        else if (const std::string filter = model_.activeFilter(pane_); !filter.empty()) {
            noResults_->setDescription(
                QStringLiteral("No results for “%1”.").arg(QString::fromStdString(filter)));
            shown = noResults_;
        }
        overlays_->setCurrentWidget(shown);
        noLocalFolder_->button()->setEnabled(commands_.canChooseLocal());
        // Only the two views with a button take clicks; the others let the
        // table under them keep its menu and drops.
        const bool takesClicks = shown == noLocalFolder_ || shown == notConnected_;
        // The attribute covers the holder's children too, so clicks on the text of a passive view
        // also reach the table.
        holder->setAttribute(Qt::WA_TransparentForMouseEvents, !takesClicks);
        holder->setAcceptDrops(shown == noLocalFolder_);
    }

    const bool counting = model_.showItemCount();
    footerLine_->setVisible(counting);
    footerBar_->setVisible(counting);
    // Twelve rows with three selected read "12 items, 3 selected"; with no selection the second
    // part is left out. The text is set even while the footer is hidden, so it is up to date when
    // the footer appears.
    QString count = QString::number(listing.rows.size()) + QStringLiteral(" items");
    if (!selection.empty())
        count +=
            QStringLiteral(", ") + QString::number(selection.size()) + QStringLiteral(" selected");
    footer_->setText(count);
}

// Serves both the path bar placeholder and the table overlay. The result says whether the drop was
// taken, not whether the folder was opened, since opening happens later.
bool BrowserPane::receiveLocalFolderDrop(const QMimeData& data) {
    if (model_.localDirectory() || !commands_.canChooseLocal())
        return false;
    const QList<QByteArray> items = uriListItems(data);
    // Two folders, or a list without any item, are refused here, and the drag source sees the drop
    // as ignored.
    if (items.size() != 1)
        return false;
    const QUrl url = QUrl::fromEncoded(items.front());
    // A single item that is no local file is still taken; the posted step then reports it as an
    // error instead of the drop silently failing.
    const bool usable = url.isValid() && url.isLocalFile();
    const std::string path = usable ? QFile::encodeName(url.toLocalFile()).toStdString() : "";
    // The workspace or the pane may be destroyed before the posted step runs; these pointers then
    // turn null.
    QPointer<WorkspaceModel> workspace(&model_);
    QPointer<BrowserPane> self(this);
    // Taken now, opened on a later turn, when the pane may no longer want it.
    postTo(this, [workspace, self, usable, path] {
        // The null tests must come first, as the later ones use both objects. A folder chosen in
        // the meantime wins, and the drop is given up without an error.
        if (!workspace || !self || workspace->localDirectory() || !self->commands_.canChooseLocal())
            return;
        if (usable)
            self->commands_.receiveDrop({path}, Pane::local);
        else
            workspace->setError(droppedFolderError.toStdString());
    });
    return true;
}

void BrowserPane::copyPath() {
    QString text;
    if (pane_ == Pane::local) {
        // The model keeps the path as file system bytes, so decodeName() turns it into text, the
        // reverse of encodeName() in the drop handler.
        if (model_.localDirectory())
            text = QFile::decodeName(QByteArray::fromStdString(*model_.localDirectory()));
    } else {
        // The path already starts with a slash, so the first component gets none: "srv" and "data"
        // give "/srv/data", and no components give "/".
        std::string path = "/";
        const auto& components = model_.remotePath().components();
        for (std::size_t index = 0; index < components.size(); ++index)
            path += (index ? "/" : "") + components[index];
        text = QString::fromStdString(path);
    }
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(text);
}

} // namespace tervalane
