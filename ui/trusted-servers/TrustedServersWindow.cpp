/*
 * Draws the trusted servers window from its model. The model's changed() signal leads to
 * refresh(), which compares the published servers and the selection with what was last drawn and
 * rebuilds the parts that differ. Clicks go the other way: they call the model, whose signal
 * brings the result back to refresh(). The confirmation and error boxes open from there too, when
 * the model holds a target or an error, and their callbacks clear it again.
 */
#include "ui/trusted-servers/TrustedServersWindow.h"

#include "ui/main/UnavailableContentView.h"
#include "ui/sites/PlainMessageBox.h"
#include "workspace/WorkspaceModel.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tervalane {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Plain text is forced because QLabel would otherwise guess from the content whether to read it as
// rich text. Wrapping is on by default here; a caller that needs one unbroken line turns it off
// afterwards.
QLabel* plain(const QString& value, QWidget* parent, bool selectable = false) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* secondary(const QString& value, QWidget* parent) {
    QLabel* label = plain(value, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

TrustedServersWindow::TrustedServersWindow(WorkspaceModel& root, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(root) {
    setObjectName(QStringLiteral("trusted-servers"));
    setWindowTitle(QStringLiteral("Trusted SSH Servers"));
    setMinimumSize(620, 320);
    resize(720, 410);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Two pages, one for an empty list and one for the splitter. refresh() picks between them.
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    empty_ = new QWidget(pages_);
    auto* centred = new QVBoxLayout(empty_);
    centred->addStretch();
    centred->addWidget(new UnavailableContentView(
        QStringLiteral("No Trusted Servers"), QStringLiteral("lock.shield"),
        QStringLiteral("Choose Trust and Remember when connecting to an SFTP server."), {},
        empty_));
    centred->addStretch();
    pages_->addWidget(empty_);

    auto* split = new QSplitter(Qt::Horizontal, pages_);
    listing_ = split;
    list_ = new QListWidget(split);
    list_->setObjectName(QStringLiteral("trusted-servers.list"));
    list_->setMinimumWidth(185);
    detailPages_ = new QStackedWidget(split);
    detailArea_ = new QScrollArea(detailPages_);
    detailArea_->setWidgetResizable(true);
    detailArea_->setFrameShape(QFrame::NoFrame);
    detailPages_->addWidget(detailArea_);
    nothingSelected_ =
        secondary(QStringLiteral("Select a server to see its fingerprint."), detailPages_);
    nothingSelected_->setAlignment(Qt::AlignCenter);
    detailPages_->addWidget(nothingSelected_);
    split->addWidget(list_);
    split->addWidget(detailPages_);
    // Extra width goes to the details pane, which has index 1. The starting widths add up to the
    // opening width of the window: 215 + 505 = 720.
    split->setStretchFactor(1, 1);
    split->setSizes({215, 505});
    split->setChildrenCollapsible(false);
    pages_->addWidget(listing_);

    // Row changes made by refresh() itself are ignored through applying_, and row -1, meaning no
    // current row, is not passed on as a selection.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!applying_ && row >= 0 && row < int(rows_.size()))
            model_.select(rows_[std::size_t(row)].endpoint);
    });
    connect(&model_, &TrustedServersModel::changed, this, &TrustedServersWindow::refresh);
    // The first drawing comes last because refresh() uses the pages, the list and the details pane
    // built above.
    refresh();
}

TrustedServersWindow::~TrustedServersWindow() {
    // The state goes before the child widgets: nothing they send reaches it.
    model_.disconnect(this);
    list_->disconnect(this);
}

void TrustedServersWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The store is read on the first show only; hiding the window and showing it again does not
    // read it a second time.
    if (!loaded_) {
        loaded_ = true;
        model_.load();
    }
}

void TrustedServersWindow::refresh() {
    WorkspaceModel* root = model_.workspace();
    // A workspace that is already gone counts as an empty list, which leads to the empty page.
    const std::vector<TrustedSSHServer> servers =
        root ? root->trustedServers() : std::vector<TrustedSSHServer>{};
    pages_->setCurrentWidget(servers.empty() ? empty_ : listing_);

    // Covers both clear() and setCurrentRow(), since each can send currentRowChanged. Without the
    // flag, redrawing the list would write a selection back to the workspace.
    applying_ = true;
    if (servers != rows_) {
        rows_ = servers;
        list_->clear();
        for (const TrustedSSHServer& server : rows_)
            list_->addItem(text(server.endpoint.address()));
    }
    const std::optional<TrustedSSHServer> selected = model_.selected();
    // Stays -1 when no listed server is selected, and setCurrentRow(-1) then clears the highlight.
    // With servers A and B listed and B selected, it ends as 1.
    int row = -1;
    for (std::size_t index = 0; selected && index < rows_.size(); ++index)
        if (rows_[index].endpoint == selected->endpoint)
            row = int(index);
    if (list_->currentRow() != row)
        list_->setCurrentRow(row);
    applying_ = false;

    // Signals that leave the selected server unchanged skip the rebuild, so the pane keeps its
    // scroll position and any text the user has marked.
    if (selected != detailed_) {
        detailed_ = selected;
        showDetails();
    }
    detailPages_->setCurrentWidget(selected ? static_cast<QWidget*>(detailArea_)
                                            : nothingSelected_);
    // The window takes no input while a forget runs and is enabled again by the refresh that
    // follows its end.
    setEnabled(!model_.busy());
    // changed() may arrive many times while a box is open. The pointer to the box keeps a second
    // one from opening, and it becomes null by itself once the box is destroyed.
    if (model_.forgetTarget() && !confirmation_)
        showConfirmation();
    if (model_.error() && !alert_)
        showError();
}

// Builds the whole pane anew for detailed_. With no server it makes an empty column, which drops
// the previous server's labels.
void TrustedServersWindow::showDetails() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    if (detailed_) {
        QLabel* address = plain(text(detailed_->endpoint.address()), content, true);
        address->setObjectName(QStringLiteral("trusted-servers.address"));
        QFont title = address->font();
        title.setPointSizeF(title.pointSizeF() * 1.4);
        title.setWeight(QFont::DemiBold);
        address->setFont(title);
        column->addWidget(address);
        if (detailed_->keys.size() >= 2)
            column->addWidget(secondary(text(TrustedServersModel::twoKeyWarning()), content));
        for (const SSHHostKey& key : detailed_->keys) {
            // A key may be known by its fingerprint alone, and then it gets no algorithm line. One
            // key with an algorithm and one without give a single algorithm line and two
            // fingerprint blocks.
            if (key.algorithm()) {
                auto* algorithm = new QWidget(content);
                auto* line = new QHBoxLayout(algorithm);
                line->setContentsMargins(0, 0, 0, 0);
                line->addWidget(new QLabel(QStringLiteral("Key Algorithm"), algorithm));
                line->addWidget(plain(text(*key.algorithm()), algorithm, true), 1);
                column->addWidget(algorithm);
            }
            auto* fingerprint = new QVBoxLayout;
            fingerprint->setSpacing(5);
            fingerprint->addWidget(secondary(QStringLiteral("Fingerprint"), content));
            QLabel* value = plain(text(key.displayFingerprint()), content, true);
            // Undoes the wrapping set by plain(), so the fingerprint stays on one line.
            value->setWordWrap(false);
            value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            fingerprint->addWidget(value);
            column->addLayout(fingerprint);
        }
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        column->addWidget(divider);
        auto* forget = new QPushButton(QStringLiteral("Forget Trusted Key…"), content);
        forget->setObjectName(QStringLiteral("trusted-servers.forget"));
        connect(forget, &QPushButton::clicked, this, [this] { model_.confirmForget(); });
        column->addWidget(forget, 0, Qt::AlignLeft);
    }
    column->addStretch();
    // The scroll area takes ownership of the new content and deletes the old one, along with its
    // forget button.
    detailArea_->setWidget(content);
}

void TrustedServersWindow::showConfirmation() {
    // Copied because the callback clears the model's target before it needs the server again.
    const TrustedSSHServer server = *model_.forgetTarget();
    confirmation_ = openDestructiveConfirmation(
        this, QStringLiteral("trusted-servers.confirmation"),
        text(TrustedServersModel::confirmationTitle()),
        text(TrustedServersModel::confirmationMessage(server)),
        QStringLiteral("Forget Key and Saved Passwords"), [this, server](bool confirmed) {
            // The target goes first. forget() emits changed(), and refresh() must not find a
            // target still waiting at that point, or it could ask again.
            model_.clearForgetTarget();
            if (confirmed)
                model_.forget(server);
        });
}

void TrustedServersWindow::showError() {
    // Closing the box clears the model's error, so the refresh that follows has nothing to show
    // and a later error can open a new box.
    alert_ =
        openPlainAlert(this, QStringLiteral("trusted-servers.alert"), text(model_.errorTitle()),
                       text(model_.error().value_or("")), [this] { model_.clearError(); });
}

} // namespace tervalane
