/*
 * Shows the saved sites as a searchable, sortable list beside a details pane, and opens the
 * sheets, confirmations, alerts and file panels that go with them. User actions are passed to the
 * window's model, whose changed signal runs refresh() to bring the toolbar, list, details and
 * sheets in line with its state. Fields such as shownEmpty_, detailed_ and appliedRenameFocus_
 * record what was last drawn, so that refresh() rebuilds only what differs. Rows carry a site's id
 * as text, and the handlers use it to find the site in the model again.
 */
#include "ui/sites/SitesWindow.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/main/TervalaneSearchField.h"
#include "ui/main/UnavailableContentView.h"
#include "ui/sites/PlainMessageBox.h"
#include "ui/sites/SavedSiteEditorDialog.h"
#include "ui/sites/SavedSitePasswordDialog.h"
#include "ui/sites/SiteIdentityModel.h"
#include "ui/sites/SiteIdentityView.h"
#include "ui/sites/SiteRowDelegate.h"
#include "workspace/WorkspaceModel.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tervalane {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}
// Passes the length along because a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// Site names, hosts and user names are free text. Qt's default guesses the format, so a name like
// "<b>x</b>" would come out as bold x; plain text shows it as typed.
QLabel* plain(const QString& value, QWidget* parent, bool selectable = false) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* secondary(const QString& value, QWidget* parent) {
    QLabel* label = plain(value, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QIcon symbol(const char* name) {
    return halvex::HalvexSystemSymbols::glyphOrSymbol(QString::fromLatin1(name), 16);
}

// What the sheet on the window stands for: the editor request or the
// password sheet's site.
const char* const presentsProperty = "tervalanePresents";

} // namespace

SitesWindow::SitesWindow(WorkspaceModel& model, SitesWindowModel::Windows windows, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model, std::move(windows)) {
    setObjectName(QStringLiteral("sites"));
    setWindowTitle(QStringLiteral("Tervalane Sites"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Needs the window's layout to be in place already, since the bar is added through layout().
    buildToolbar();

    auto* split = new QSplitter(Qt::Horizontal, this);
    split_ = split;
    split->setMinimumSize(640, 360);
    split->addWidget(buildSidebar());
    pane_ = new QStackedWidget(split);
    pane_->setMinimumWidth(380);
    loadingPage_ = new QWidget(pane_);
    auto* loadingRow = new QHBoxLayout(loadingPage_);
    loadingRow->addStretch();
    auto* spinner = new QProgressBar(loadingPage_);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(80);
    spinner->setTextVisible(false);
    loadingRow->addWidget(spinner);
    loadingRow->addWidget(new QLabel(QStringLiteral("Loading Sites…"), loadingPage_));
    loadingRow->addStretch();
    pane_->addWidget(loadingPage_);
    detailArea_ = new QScrollArea(pane_);
    detailArea_->setWidgetResizable(true);
    detailArea_->setFrameShape(QFrame::NoFrame);
    pane_->addWidget(detailArea_);
    split->addWidget(pane_);
    // Gives the extra width of a larger window to the details pane. The starting sizes of 250 and
    // 510 add up to the window's initial width of 760.
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    split->setSizes({250, 510});
    layout->addWidget(split, 1);

    // The window's find command until the application's menu offers it.
    auto* search = new QAction(QStringLiteral("Search Sites…"), this);
    search->setShortcut(QKeySequence::Find);
    search->setShortcutContext(Qt::WindowShortcut);
    connect(search, &QAction::triggered, this, [this] { model_.focusSearch(); });
    addAction(search);

    connect(&model_, &SitesWindowModel::changed, this, &SitesWindow::refresh);
    // Draws the state from before loading. It has to come last, as refresh() touches widgets from
    // the toolbar, the sidebar and the pane.
    refresh();
}

// The model and identity_ are members and are destroyed before the base class deletes the child
// widgets. The sheet and the details form hold references to them, so both are deleted here by
// hand while those objects still exist. takeWidget() hands over ownership of the form and returns
// null when there is none, which delete accepts.
SitesWindow::~SitesWindow() {
    // The state goes before the child widgets: nothing they send reaches it.
    model_.disconnect(this);
    list_->selectionModel()->disconnect(this);
    // The sheets talk to the models on their way out.
    delete sheet_.data();
    delete detailArea_->takeWidget();
}

void SitesWindow::buildToolbar() {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("sites.toolbar"));
    bar->setMovable(false);
    newSite_ = new QPushButton(symbol("plus"), QStringLiteral("New Site"), bar);
    newSite_->setObjectName(QStringLiteral("sites.new"));
    connect(newSite_, &QPushButton::clicked, this, [this] { model_.newSite(); });
    bar->addWidget(newSite_);
    // An expanding blank widget pushes Actions and Connect to the far end of the bar.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    actions_ = new QToolButton(bar);
    actions_->setObjectName(QStringLiteral("sites.actions"));
    actions_->setText(QStringLiteral("Actions"));
    actions_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(actions_);
    actions_->setMenu(menu);
    // Built when it opens, so every item is enabled from the state then.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // clear() also deletes the actions the menu owns, so the entries of the last opening go
        // together with their connections.
        menu->clear();
        if (const std::optional<SavedSite> site = model_.site()) {
            fillActions(menu, *site);
            menu->addSeparator();
        }
        QAction* importing =
            menu->addAction(symbol("square.and.arrow.down"), QStringLiteral("Import Sites…"));
        connect(importing, &QAction::triggered, this,
                [this] { openFilePanel(SitesWindowModel::FilePanel::importing); });
        QAction* exporting =
            menu->addAction(symbol("square.and.arrow.up"), QStringLiteral("Export Sites…"));
        // Exporting needs a workspace with at least one site, while importing stays available for
        // an empty list.
        exporting->setEnabled(model_.workspace() && !model_.workspace()->sites().empty());
        connect(exporting, &QAction::triggered, this,
                [this] { openFilePanel(SitesWindowModel::FilePanel::exporting); });
        menu->addSeparator();
        QAction* trusted =
            menu->addAction(symbol("lock.shield"), QStringLiteral("Trusted SSH Servers…"));
        connect(trusted, &QAction::triggered, this, [this] { model_.openTrustedServers(); });
    });
    bar->addWidget(actions_);
    connect_ = new QPushButton(QStringLiteral("Connect"), bar);
    connect_->setObjectName(QStringLiteral("sites.connect"));
    connect_->setDefault(true);
    // Asks for the site at the click instead of capturing one, so the button follows the
    // selection.
    connect(connect_, &QPushButton::clicked, this, [this] {
        if (const std::optional<SavedSite> site = model_.site())
            model_.connect(*site);
    });
    bar->addWidget(connect_);
    layout()->addWidget(bar);
}

QWidget* SitesWindow::buildSidebar() {
    auto* sidebar = new QWidget;
    sidebar->setMinimumWidth(218);
    sidebar->setMaximumWidth(320);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(8);
    search_ = new TervalaneSearchField(
        {QStringLiteral("Search Sites"), QStringLiteral("Search sites"), {}, 0}, sidebar);
    search_->setObjectName(QStringLiteral("sites.search"));
    search_->writeText = [this](const QString& typed) {
        model_.setFilter(typed.toStdString());
    };
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);

    sort_ = new QToolButton(sidebar);
    sort_->setObjectName(QStringLiteral("sites.sort"));
    sort_->setAutoRaise(true);
    sort_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sort_->setIcon(symbol("arrow.up.arrow.down"));
    sort_->setPopupMode(QToolButton::InstantPopup);
    auto* sortMenu = new QMenu(sort_);
    sort_->setMenu(sortMenu);
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] {
        sortMenu->clear();
        sortMenu->addSection(QStringLiteral("Sort By"));
        // An action group is exclusive by default. Giving the sort keys and the directions a group
        // each lets both sections carry a tick of their own.
        auto* orders = new QActionGroup(sortMenu);
        for (SiteSortOrder order : SiteSortOrder::allCases()) {
            QAction* item = sortMenu->addAction(text(order.title()));
            item->setCheckable(true);
            // An unknown stored text marks no entry.
            item->setChecked(model_.sortOrder() == order.rawValue());
            orders->addAction(item);
            connect(item, &QAction::triggered, this, [this, order] { model_.setSortOrder(order); });
        }
        sortMenu->addSection(QStringLiteral("Order"));
        auto* directions = new QActionGroup(sortMenu);
        for (bool ascending : {true, false}) {
            QAction* item = sortMenu->addAction(ascending ? QStringLiteral("Ascending")
                                                          : QStringLiteral("Descending"));
            item->setCheckable(true);
            item->setChecked(model_.sortAscending() == ascending);
            directions->addAction(item);
            connect(item, &QAction::triggered, this,
                    [this, ascending] { model_.setSortAscending(ascending); });
        }
    });
    auto* sortRow = new QHBoxLayout;
    sortRow->setContentsMargins(12, 0, 12, 0);
    sortRow->addWidget(sort_);
    sortRow->addStretch();
    column->addLayout(sortRow);

    list_ = new QListView(sidebar);
    list_->setObjectName(QStringLiteral("sites.list"));
    rows_ = new QStandardItemModel(list_);
    list_->setModel(rows_);
    list_->setItemDelegate(new SiteRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets the view measure one row for all. This holds because the delegate's sizeHint() depends
    // on the font and ignores the index.
    list_->setUniformItemSizes(true);
    // Return and Delete on the list are handled in eventFilter().
    list_->installEventFilter(this);
    column->addWidget(list_, 1);

    // Must follow setModel(), which gives the view a new selection model. refreshList() moves the
    // current row itself with applying_ set; without that test, emptying the rows for a rebuild
    // would reach the model as the user selecting nothing.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now) {
                if (applying_)
                    return;
                model_.select(
                    now.isValid()
                        ? Uuid::parse(now.data(SiteRowDelegate::idRole).toString().toStdString())
                        : std::nullopt);
            });
    // Looks the id up among the sites now listed, so the connection uses the model's present data.
    // An id that doesn't parse gives an empty optional, which equals no site's id, and nothing
    // happens.
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const auto id = Uuid::parse(index.data(SiteRowDelegate::idRole).toString().toStdString());
        for (const SavedSite& site : model_.filteredSites())
            if (site.id == id)
                model_.connect(site);
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        const auto id = Uuid::parse(index.data(SiteRowDelegate::idRole).toString().toStdString());
        for (const SavedSite& site : model_.filteredSites()) {
            if (site.id != id)
                continue;
            // popup() returns at once, so the menu has to outlive this handler: it lives on the
            // heap and deletes itself when closed. Its actions copy the site, as the loop's
            // reference is gone by the time one is chosen.
            auto* menu = new QMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* connecting =
                menu->addAction(symbol("cable.connector"), QStringLiteral("Connect…"));
            connect(connecting, &QAction::triggered, this, [this, site] { model_.connect(site); });
            menu->addSeparator();
            fillActions(menu, site);
            menu->popup(list_->viewport()->mapToGlobal(at));
        }
    });
    return sidebar;
}

// Fills both the toolbar's Actions menu and the list's context menu, so the two offer the same
// entries for a site. An item without an action stands for a separator. Each entry keeps its own
// copy of the site and performs the action on that copy, even if the selection moves while the
// menu is open.
void SitesWindow::fillActions(QMenu* menu, const SavedSite& site) {
    for (const SitesWindowModel::ActionItem& item : model_.siteActions(site)) {
        if (!item.action) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(symbol(item.symbol.c_str()), text(item.title));
        action->setEnabled(item.enabled);
        action->setToolTip(text(item.help));
        const SitesWindowModel::Action which = *item.action;
        connect(action, &QAction::triggered, this,
                [this, which, site] { model_.perform(which, site); });
    }
    // QMenu leaves out its actions' tooltips by default, and these carry each item's help text.
    menu->setToolTipsVisible(true);
}

// Runs at every change of the model, whatever caused it, and takes the state afresh. The helpers
// compare it with what is already on screen, so a change elsewhere doesn't rebuild the list or the
// details form.
void SitesWindow::refresh() {
    const bool usable = model_.usable();
    newSite_->setEnabled(usable);
    actions_->setEnabled(usable);
    connect_->setEnabled(usable && model_.site().has_value());
    split_->setEnabled(usable);
    sort_->setText(QStringLiteral("Sort by ") + text(model_.currentSortOrder().title()));
    search_->update({QStringLiteral("Search Sites"), QStringLiteral("Search sites"),
                     text(model_.filter()), model_.searchFocus()});
    refreshList();
    refreshDetails();
    present();
}

void SitesWindow::refreshList() {
    const std::vector<SavedSite> shown = model_.filteredSites();
    applying_ = true;
    // Compares exactly what a row shows, plus its id. The row count is tested first, which keeps
    // shown[row] in range, and the loop stops at the first difference. Renaming one of three sites
    // leaves the count at 3 but changes one text, so all rows are built again.
    bool same = rows_->rowCount() == int(shown.size());
    for (int row = 0; same && row < rows_->rowCount(); ++row) {
        const QStandardItem* item = rows_->item(row);
        same = item->data(SiteRowDelegate::idRole).toString() == text(shown[row].id.text()) &&
               item->text() == text(shown[row].name) &&
               item->data(SiteRowDelegate::subtitleRole).toString() ==
                   text(SitesWindowModel::subtitle(shown[row]));
    }
    if (!same) {
        rows_->clear();
        for (const SavedSite& site : shown) {
            auto* item = new QStandardItem(text(site.name));
            item->setData(text(SitesWindowModel::subtitle(site)), SiteRowDelegate::subtitleRole);
            item->setData(text(site.id.text()), SiteRowDelegate::idRole);
            // The delegate cuts long names short; the tooltip gives the full one.
            item->setToolTip(text(site.name));
            rows_->appendRow(item);
        }
    }
    // Stays at -1 when nothing is selected or the search hides the selected site. The list then
    // shows no current row, but the model keeps its selection because applying_ silences the
    // handler.
    int selectedRow = -1;
    for (std::size_t row = 0; row < shown.size(); ++row)
        if (shown[row].id == model_.selected())
            selectedRow = int(row);
    const QModelIndex wanted = selectedRow >= 0 ? rows_->index(selectedRow, 0) : QModelIndex();
    if (list_->currentIndex() != wanted) {
        list_->selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::ClearAndSelect);
        if (!wanted.isValid())
            list_->selectionModel()->clearSelection();
    }
    // Must be reset after the last change to the selection, or the user's own clicks would be
    // ignored from then on.
    applying_ = false;
}

// Picks one of three pages: the spinner while loading, an explanation when no site is selected, or
// the details form. The last two are kept between calls and rebuilt when their content would
// differ.
void SitesWindow::refreshDetails() {
    if (model_.loading()) {
        pane_->setCurrentWidget(loadingPage_);
        return;
    }
    const std::optional<SavedSite> site = model_.site();
    if (!site) {
        const SitesWindowModel::EmptyState state = model_.emptyState();
        // The page depends on the kind of empty state alone, so it is kept until that kind
        // changes.
        if (shownEmpty_ != state) {
            shownEmpty_ = state;
            if (emptyPage_) {
                pane_->removeWidget(emptyPage_);
                // Deleted later and not at once, because this can run from a click on a button of
                // that very page, such as Clear Search.
                emptyPage_->deleteLater();
            }
            emptyPage_ = new QWidget(pane_);
            auto* centred = new QVBoxLayout(emptyPage_);
            switch (state) {
            case SitesWindowModel::EmptyState::noSites: {
                empty_ = new UnavailableContentView(
                    QStringLiteral("No Saved Sites"), QStringLiteral("server.rack"),
                    QStringLiteral("Save a server connection to reconnect quickly, or import your "
                                   "saved sites."),
                    QStringLiteral("New Site…"), emptyPage_);
                connect(empty_->button(), &QPushButton::clicked, this,
                        [this] { model_.newSite(); });
                auto* importing = new QPushButton(QStringLiteral("Import Sites…"), empty_);
                connect(importing, &QPushButton::clicked, this,
                        [this] { openFilePanel(SitesWindowModel::FilePanel::importing); });
                empty_->layout()->addWidget(importing);
                empty_->layout()->setAlignment(importing, Qt::AlignHCenter);
                break;
            }
            case SitesWindowModel::EmptyState::noMatches:
                empty_ = new UnavailableContentView(
                    QStringLiteral("No Matching Sites"), QStringLiteral("magnifyingglass"),
                    QStringLiteral("Try a different site name, server, username, or protocol."),
                    QStringLiteral("Clear Search"), emptyPage_);
                connect(empty_->button(), &QPushButton::clicked, this,
                        [this] { model_.setFilter(""); });
                break;
            case SitesWindowModel::EmptyState::selectSite:
                empty_ = new UnavailableContentView(
                    QStringLiteral("Select a Site"), QStringLiteral("server.rack"),
                    QStringLiteral("Choose a saved site in the sidebar to review its details and "
                                   "connect."),
                    {}, emptyPage_);
                break;
            }
            empty_->setObjectName(QStringLiteral("sites.empty"));
            centred->addStretch();
            centred->addWidget(empty_);
            centred->addStretch();
            pane_->addWidget(emptyPage_);
        }
        pane_->setCurrentWidget(emptyPage_);
        // Forgets the drawn site, so the next selection gets a newly built form even when it is
        // the same site.
        detailed_.reset();
        return;
    }
    // A rename of another site doesn't turn this form into its editing version.
    const bool renaming = model_.renaming() && model_.renaming()->id == site->id;
    // details() fixes its content when it builds the form, so a change of site, rename mode or
    // busy state calls for a new one. Starting a rename, for example, turns detailedRenaming_ from
    // false to true and swaps the name label for a text field.
    if (site != detailed_ || renaming != detailedRenaming_ || model_.busy() != detailedBusy_) {
        detailed_ = site;
        detailedRenaming_ = renaming;
        detailedBusy_ = model_.busy();
        // Keeps the old identity model alive until setWidget() has deleted the old form, whose
        // identity view still refers to it. Assigning over identity_ directly would destroy the
        // model under that view.
        std::unique_ptr<SiteIdentityModel> previous;
        const std::optional<SSHHost> endpoint = site->sshHost();
        // The identity model is replaced only when the server changes, so renaming a site keeps
        // its loaded state. A site without an SSH host, or a window model without an owner, leaves
        // identity_ null and the form then has no identity section.
        if (!endpoint || !identity_ || identity_->endpoint() != *endpoint) {
            previous = std::move(identity_);
            if (endpoint && model_.owner())
                identity_ = std::make_unique<SiteIdentityModel>(
                    *model_.owner(), *endpoint,
                    [this, host = *endpoint] { model_.manageTrustedServers(host); });
        }
        // Both point into the form that setWidget() is about to delete. details() sets them again
        // only for a rename, so they would otherwise be left dangling.
        renameField_ = nullptr;
        renameSave_ = nullptr;
        detailArea_->setWidget(details(*site));
        previous.reset();
    }
    if (renameField_) {
        // setText() moves the cursor to the end, so it is called only when the draft really
        // differs; otherwise each typed letter in the middle of the name would throw the cursor
        // out of place.
        if (renameField_->text() != text(model_.draftName()))
            renameField_->setText(text(model_.draftName()));
        // A name made of spaces alone trims to nothing and can't be saved.
        renameSave_->setEnabled(!QString(text(model_.draftName())).trimmed().isEmpty());
        // Each value of the model's focus counter moves the focus once, so later refreshes don't
        // pull it back from where the user went. While an alert is open the request stays pending
        // for a later refresh.
        if (appliedRenameFocus_ != model_.renameFocus() && !alert_) {
            appliedRenameFocus_ = model_.renameFocus();
            renameField_->setFocus(Qt::OtherFocusReason);
        }
    }
    pane_->setCurrentWidget(detailArea_);
}

// Builds a form without a parent for the scroll area to take over. It reads detailedRenaming_ and
// identity_, so the caller must have set both for this site first, and when renaming it fills
// renameField_ and renameSave_ as a side effect. The handlers copy the site; a changed site gets a
// new form, which keeps the copies current.
QWidget* SitesWindow::details(const SavedSite& site) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(26);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    auto* image = new QLabel(content);
    image->setPixmap(halvex::HalvexSystemSymbols::glyphOrSymbol(QStringLiteral("server.rack"), 39)
                         .pixmap(50, 50));
    image->setFixedSize(50, 50);
    header->addWidget(image);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    if (detailedRenaming_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        renameField_ = new QLineEdit(content);
        renameField_->setObjectName(QStringLiteral("sites.rename"));
        renameField_->setPlaceholderText(QStringLiteral("Site Name"));
        renameField_->setText(text(model_.draftName()));
        renameField_->installEventFilter(this);
        // textEdited reports typing but not setText(), so writing the draft back into the field
        // during a refresh doesn't return here as a new edit.
        connect(renameField_, &QLineEdit::textEdited, this,
                [this](const QString& typed) { model_.setDraftName(typed.toStdString()); });
        connect(renameField_, &QLineEdit::returnPressed, this, [this] { model_.saveName(); });
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
        connect(cancel, &QPushButton::clicked, this, [this] { model_.cancelRename(); });
        renameSave_ = new QPushButton(QStringLiteral("Save"), content);
        connect(renameSave_, &QPushButton::clicked, this, [this] { model_.saveName(); });
        row->addWidget(renameField_, 1);
        row->addWidget(cancel);
        row->addWidget(renameSave_);
        titles->addLayout(row);
        // Makes the recorded count differ from the model's, so the new field gets the focus. With
        // a count of 3 this stores 2; refreshDetails() then sees 2 against 3, sets the focus and
        // stores 3.
        appliedRenameFocus_ = model_.renameFocus() - 1;
    } else {
        QLabel* name = plain(text(site.name), content, true);
        name->setObjectName(QStringLiteral("sites.detail.name"));
        QFont title = name->font();
        title.setPointSizeF(title.pointSizeF() * 1.6);
        title.setWeight(QFont::DemiBold);
        name->setFont(title);
        titles->addWidget(name);
    }
    auto* protocolRow = new QHBoxLayout;
    protocolRow->setSpacing(4);
    auto* lock = new QLabel(content);
    // Plain FTP is the one mode drawn with an open padlock.
    lock->setPixmap(
        symbol(site.mode == TransferProtocol::ftp ? "lock.open" : "lock").pixmap(12, 12));
    protocolRow->addWidget(lock);
    protocolRow->addWidget(secondary(text(site.mode.rawValue()), content));
    protocolRow->addStretch();
    titles->addLayout(protocolRow);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    auto* pencil = new QToolButton(content);
    pencil->setIcon(symbol("pencil"));
    pencil->setToolTip(QStringLiteral("Edit Site…"));
    pencil->setAccessibleName(QStringLiteral("Edit Site"));
    // Editing is held back during any rename, including one of another site.
    pencil->setEnabled(model_.usable() && !model_.renaming());
    connect(pencil, &QToolButton::clicked, this, [this, site] { model_.edit(site); });
    header->addWidget(pencil, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(11);
    int row = 0;
    // Puts a caption and its value in the next grid row and counts up: Server lands in row 0, Port
    // in 1 and Username in 2. Captions sit at the top so that they line up with the first line of
    // a value that wraps, such as the password help.
    const auto addRow = [&](const QString& caption, QWidget* value) {
        QLabel* label = secondary(caption, content);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    addRow(QStringLiteral("Server"), plain(text(site.host), content, true));
    QLabel* port = plain(QString::number(site.port), content);
    port->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    addRow(QStringLiteral("Port"), port);
    addRow(QStringLiteral("Username"), plain(text(site.username), content, true));
    if (site.canStorePassword()) {
        auto* change = new QPushButton(QStringLiteral("Change Saved Password…"), content);
        connect(change, &QPushButton::clicked, this, [this, site] { model_.editPassword(site); });
        // The holder's stretch keeps the button at its natural width; placed straight in the grid,
        // it would fill the whole column.
        auto* holder = new QWidget(content);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(change);
        line->addStretch();
        addRow(QStringLiteral("Password"), holder);
    } else {
        QLabel* help = secondary(text(SitesWindowModel::passwordHelp(site)), content);
        help->setWordWrap(true);
        addRow(QStringLiteral("Password"), help);
    }
    addRow(QStringLiteral("Starting Folder"),
           site.startingDirectory ? plain(text(*site.startingDirectory), content, true)
                                  : secondary(QStringLiteral("Login folder"), content));
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    if (identity_)
        column->addWidget(new SiteIdentityView(*identity_, content));
    column->addStretch();
    return content;
}

// Brings the open sheets in line with the model: first it closes a sheet whose subject is no
// longer wanted, then it opens the wanted sheet, a confirmation or a message, in that order of
// precedence. Each is held back while another of them is open and gets its turn at a later call.
void SitesWindow::present() {
    // The editor: one sheet per request, closed once the request is gone.
    const auto presents = [this] {
        return sheet_ ? sheet_->property(presentsProperty).toString() : QString();
    };
    // Names the wanted sheet by kind and id. The same text is stored on the dialog, so repeated
    // refreshes recognise it and leave it open, while another id or kind closes it.
    QString wanted;
    if (model_.siteEditor())
        wanted = QStringLiteral("editor:") + text(model_.siteEditor()->id.text());
    else if (model_.editingPassword())
        wanted = QStringLiteral("password:") + text(model_.editingPassword()->id.text());
    if (sheet_ && presents() != wanted) {
        QDialog* going = sheet_;
        // Cleared before accept(), which runs the finished handler straight away. That handler
        // then no longer sees this dialog as the current sheet and leaves its deletion to the
        // lines here.
        sheet_.clear();
        going->accept();
        going->deleteLater();
    }
    if (!sheet_ && !wanted.isEmpty() && !confirmation_ && !alert_) {
        if (const std::optional<SiteEditorRequest> request = model_.siteEditor()) {
            // The editor must exist before the dialog, which takes it by reference, and then
            // becomes the dialog's child so that both are deleted together. The saved callback
            // carries the request's id to tell the model which request it answers.
            auto* editor = new SavedSiteEditor(
                *model_.workspace(), *request,
                [this, id = request->id](const SavedSite& site) { model_.editorSaved(id, site); });
            auto* dialog = new SavedSiteEditorDialog(*editor, this);
            editor->setParent(dialog);
            sheet_ = dialog;
        } else {
            auto* editor =
                new SavedSitePasswordEditor(*model_.workspace(), *model_.editingPassword());
            auto* dialog = new SavedSitePasswordDialog(*editor, this);
            editor->setParent(dialog);
            sheet_ = dialog;
        }
        sheet_->setProperty(presentsProperty, wanted);
        QDialog* shown = sheet_;
        // Also runs when the user dismisses the sheet. In that case sheet_ still points at the
        // dialog, so it is cleared and deleted here, and the prefix of wanted tells which of the
        // model's two states to end.
        connect(shown, &QDialog::finished, this, [this, shown, wanted](int) {
            if (sheet_ == shown) {
                sheet_.clear();
                shown->deleteLater();
            }
            if (wanted.startsWith(QStringLiteral("editor:")))
                model_.closeSiteEditor();
            else
                model_.closePasswordEditor();
        });
        sheet_->open();
    }

    const auto confirm = [this](const QString& title, const QString& message,
                                const QString& destructive, auto closed) {
        confirmation_ =
            openDestructiveConfirmation(this, QStringLiteral("sites.confirmation"), title, message,
                                        destructive, [this, closed](bool confirmed) {
                                            // Cleared before the model hears the answer, because
                                            // that call may lead back into present(), which would
                                            // otherwise take the confirmation for still open. The
                                            // alert below does the same.
                                            confirmation_.clear();
                                            (model_.*closed)(confirmed);
                                        });
    };
    // A pending removal comes before a pending password deletion, and only one of them is asked at
    // a time.
    if (!confirmation_ && !sheet_ && !alert_) {
        if (const std::optional<SavedSite> site = model_.deleteTarget())
            confirm(QStringLiteral("Remove this saved site?"),
                    QStringLiteral("Remove ") + text(site->name) + QStringLiteral(" (") +
                        text(site->username) + QStringLiteral("@") + text(site->host) +
                        QStringLiteral(") from Sites and delete its saved password? Server files "
                                       "are kept."),
                    QStringLiteral("Remove Site and Saved Password"),
                    &SitesWindowModel::closeRemoveConfirmation);
        else if (const std::optional<SavedSite> forgetting = model_.passwordTarget())
            confirm(QStringLiteral("Forget this site’s saved password?"),
                    QStringLiteral("Delete the saved password for ") + text(forgetting->name) +
                        QStringLiteral(" (") + text(forgetting->username) + QStringLiteral("@") +
                        text(forgetting->host) + QStringLiteral(") from this computer’s keyring?"),
                    QStringLiteral("Forget Password"), &SitesWindowModel::closeForgetConfirmation);
    }
    if (model_.message() && !alert_ && !sheet_ && !confirmation_) {
        alert_ = openPlainAlert(this, QStringLiteral("sites.alert"), text(model_.messageTitle()),
                                text(*model_.message()), [this] {
                                    alert_.clear();
                                    model_.acknowledgeMessage();
                                });
    }
}

// Does nothing while another sheet, confirmation, alert or panel is up, or while the window is
// hidden. The model then issues an id for the attempt, or refuses by returning none, and the same
// id goes back to it with the result.
void SitesWindow::openFilePanel(SitesWindowModel::FilePanel kind) {
    if (sheet_ || confirmation_ || alert_ || filePanel_ || !isVisible())
        return;
    const std::optional<Uuid> attempt = model_.beginFilePanel();
    if (!attempt)
        return;
    auto* panel = new QFileDialog(this);
    panel->setObjectName(QStringLiteral("sites.filePanel"));
    // The message is added to the dialog's own grid layout further down, which a native panel
    // doesn't offer.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setWindowModality(Qt::WindowModal);
    panel->setNameFilter(QStringLiteral("JSON (*.json)"));
    panel->setDefaultSuffix(QStringLiteral("json"));
    QString message;
    if (kind == SitesWindowModel::FilePanel::importing) {
        panel->setAcceptMode(QFileDialog::AcceptOpen);
        panel->setFileMode(QFileDialog::ExistingFile);
        message = QStringLiteral("Import server profiles. Enter passwords when connecting.");
    } else {
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->selectFile(QStringLiteral("Tervalane Sites.json"));
        message = QStringLiteral("Exports server addresses, usernames and site settings.");
    }
    // rowCount() is the first row after the existing ones, and the message spans every column
    // there. If the layout is not a grid, the panel opens without the message.
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(plain(message, panel), grid->rowCount(), 0, 1, grid->columnCount());
    filePanel_ = panel;
    connect(panel, &QDialog::finished, this, [this, panel, kind, id = *attempt](int result) {
        panel->deleteLater();
        // Stays empty when the panel was cancelled, nothing was chosen or the window has been
        // hidden since. The model is told in those cases too, so that the attempt ends.
        std::optional<std::string> path;
        if (result == QDialog::Accepted && !panel->selectedFiles().isEmpty() && isVisible())
            path = panel->selectedFiles().front().toStdString();
        model_.finishFilePanel(id, kind, std::move(path));
    });
    panel->open();
}

void SitesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The sites are loaded when the window is first shown; hiding and showing it again doesn't
    // repeat that.
    if (!loaded_) {
        loaded_ = true;
        model_.load();
    }
}

void SitesWindow::hideEvent(QHideEvent* event) {
    // Minimising leaves an open panel alone. When the program hides the window, the attempt is
    // cancelled before reject(), since rejecting runs the finished handler, which reports to the
    // model with the id of an attempt already called off.
    if (!event->spontaneous()) {
        model_.cancelFilePanel();
        if (filePanel_)
            filePanel_->reject();
    }
    QWidget::hideEvent(event);
}

// Watches the list and the rename field. Returning true consumes the key, so the widget doesn't
// handle it as well; keys not named here go on to it as usual.
bool SitesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == renameField_ && key == Qt::Key_Escape) {
        model_.cancelRename();
        return true;
    }
    if (watched == list_) {
        // Return and Delete act on the model's current site. Without one the tests fail and the
        // list treats the key in its own way.
        const std::optional<SavedSite> site = model_.site();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && site) {
            model_.connect(*site);
            return true;
        }
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && site) {
            model_.requestRemove(*site);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tervalane
