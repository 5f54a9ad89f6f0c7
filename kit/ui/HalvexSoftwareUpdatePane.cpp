/*
 * Shows either an idle section, with a status text and a check button, or the offer of an update,
 * and hands a chosen download to the browser. setContent() replaces what is shown, and render()
 * redraws the widgets from content_ and the state of the handoff. A click on Get Update runs
 * through requestDownload(), which may first ask by way of confirm(), to openDownload(). accepts()
 * is tested at both ends of that path, since the content may change while the question is open.
 * Hiding the pane, a changed update or a newly started check ends the handoff through
 * resetHandoff().
 */
#include "kit/ui/HalvexSoftwareUpdatePane.h"

#include "kit/HalvexUpdatePresentationRules.h"
#include "kit/ui/HalvexGlyphs.h"
#include "kit/ui/SettingsStyle.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

namespace halvex {

namespace {

constexpr int iconSize = 56;

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* wrappingLabel() {
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    ui::makeSelectable(label);
    return label;
}

// Leading buttons, the free width, then the trailing ones.
QWidget* buttonRow(std::initializer_list<QPushButton*> leading,
                   std::initializer_list<QPushButton*> trailing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : leading)
        layout->addWidget(button);
    layout->addStretch(1);
    for (QPushButton* button : trailing)
        layout->addWidget(button);
    return row;
}

QWidget* column(std::initializer_list<QWidget*> widgets) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    return holder;
}

} // namespace

HalvexUpdateHandoff HalvexUpdateHandoff::withDesktopBrowser(std::function<void()> showApplication,
                                                            std::function<void()> quit) {
    return {.openURL =
                [](const std::string& url) {
                    // Strict parsing refuses a malformed address instead of repairing it, and the
                    // false result leads to the failure message in openDownload(). True means only
                    // that the desktop took the request, not that anything was downloaded.
                    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
                    return address.isValid() && QDesktopServices::openUrl(address);
                },
            .showApplication = std::move(showApplication),
            .quit = std::move(quit)};
}

HalvexSoftwareUpdatePane::HalvexSoftwareUpdatePane(Content content, HalvexUpdateHandoff handoff,
                                                   QWidget* parent)
    : QWidget(parent), content_(std::move(content)), handoff_(std::move(handoff)) {
    // Must come before render(), which writes to the widgets made here.
    build();
    render();
}

void HalvexSoftwareUpdatePane::build() {
    setFixedWidth(paneWidth);

    auto* icon = new QLabel;
    // The application's own icon is preferred, and the "updates" glyph stands in when none is set.
    const QIcon application = QApplication::windowIcon();
    icon->setPixmap((application.isNull() ? HalvexGlyphs::image("updates", iconSize) : application)
                        .pixmap(iconSize, iconSize));
    icon->setFixedSize(iconSize, iconSize);
    // QIcon does not enlarge its images, so a small icon may give a pixmap below the requested
    // size; scaling makes it fill the square.
    icon->setScaledContents(true);
    auto* title = new QLabel(tr("Software Update"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    productLine_ = new QLabel;
    ui::makeSecondary(productLine_);
    progress_ = new QProgressBar;
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(60);
    auto* header = new QWidget;
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(5);
    names->addWidget(title);
    names->addWidget(productLine_);
    headerLayout->addLayout(names);
    headerLayout->addStretch(1);
    headerLayout->addWidget(progress_);

    status_ = wrappingLabel();
    auto* releaseNotes = new QPushButton(tr("Release Notes"));
    // The handlers read content_ at the time of the click, so callbacks replaced by setContent()
    // take effect without a new connection. A callback that was not given makes its button do
    // nothing.
    connect(releaseNotes, &QPushButton::clicked, this, [this] {
        if (content_.releaseNotes)
            content_.releaseNotes();
    });
    closeButton_ = new QPushButton(tr("Close"));
    connect(closeButton_, &QPushButton::clicked, this, [this] {
        if (content_.close)
            content_.close();
    });
    checkButton_ = new QPushButton;
    checkButton_->setDefault(true);
    connect(checkButton_, &QPushButton::clicked, this, [this] {
        if (content_.check)
            content_.check();
    });
    idle_ = column({status_, buttonRow({releaseNotes}, {closeButton_, checkButton_})});

    headline_ = new QLabel;
    QFont headlineFont = headline_->font();
    headlineFont.setBold(true);
    headline_->setFont(headlineFont);
    headline_->setWordWrap(true);
    requirement_ = new QLabel;
    ui::makeCaption(requirement_);
    ui::makeSecondary(requirement_);
    notes_ = wrappingLabel();
    notes_->setContentsMargins(12, 12, 12, 12);
    notes_->setObjectName("notes");
    notes_->setAutoFillBackground(true);
    notes_->setBackgroundRole(QPalette::Base);
    auto* notesArea = new QScrollArea;
    notesArea->setWidget(notes_);
    notesArea->setWidgetResizable(true);
    notesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    notesArea->setMinimumHeight(150);
    notesArea->setMaximumHeight(240);
    notesArea->setStyleSheet("QScrollArea { border: 1px solid palette(mid); border-radius: 6px; }");
    handoffText_ = wrappingLabel();
    ui::makeCaption(handoffText_);

    auto* showApplication = new QPushButton(tr("Show Current Application"));
    connect(showApplication, &QPushButton::clicked, this, [this] {
        if (handoff_.showApplication)
            handoff_.showApplication();
    });
    auto* quit = new QPushButton(tr("Quit for Update"));
    connect(quit, &QPushButton::clicked, this, [this] {
        if (handoff_.quit)
            handoff_.quit();
    });
    // Stays hidden until downloadOpened_ is set, as showing the application or quitting for the
    // update makes sense only once a download has been handed over.
    afterDownload_ = buttonRow({showApplication}, {quit});

    auto* ignore = new QPushButton(tr("Ignore This Version"));
    // Without an update there is no version to ignore, and the click does not close the pane
    // either. With one, the version is reported before the close callback runs.
    connect(ignore, &QPushButton::clicked, this, [this] {
        if (!content_.update)
            return;
        if (content_.ignore)
            content_.ignore(content_.update->version);
        if (content_.close)
            content_.close();
    });
    laterButton_ = new QPushButton(tr("Later"));
    connect(laterButton_, &QPushButton::clicked, this, [this] {
        if (content_.close)
            content_.close();
    });
    getButton_ = new QPushButton(tr("Get Update"));
    getButton_->setDefault(true);
    connect(getButton_, &QPushButton::clicked, this, [this] {
        if (content_.update)
            requestDownload(*content_.update);
    });
    offer_ = column({headline_, requirement_, notesArea, handoffText_, afterDownload_,
                     buttonRow({ignore}, {laterButton_, getButton_})});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->addWidget(header);
    layout->addWidget(idle_);
    layout->addWidget(offer_);

    // Return and Escape reach the section on show: a widget window has no
    // default button of its own.
    const auto press = [this](bool primary) {
        // Follows the same test as render(), so the key reaches a button of the visible section:
        // with an update Escape clicks Later, without one it clicks Close.
        QPushButton* button = content_.update ? (primary ? getButton_ : laterButton_)
                                              : (primary ? checkButton_ : closeButton_);
        // While a check runs both primary buttons are disabled, so Return cannot start another
        // check or a download.
        if (button->isEnabled())
            button->click();
    };
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // Limits the key to times when the focus is on this pane or a widget inside it; other
        // parts of the same window keep their own use of it.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [press] { press(true); });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [press] { press(false); });
}

void HalvexSoftwareUpdatePane::setContent(Content content) {
    // Both comparisons need the old content, so they must come before the move overwrites it.
    const bool updateChanged = content.update != content_.update;
    const bool checkStarted = content.checking && !content_.checking;
    content_ = std::move(content);
    // A message about an earlier download must not stand beside another update or outlast a new
    // check. A changed status text alone keeps it, and so does the end of a check that leaves the
    // update the same.
    if (updateChanged || checkStarted)
        resetHandoff();
    render();
}

void HalvexSoftwareUpdatePane::render() {
    const QString name = fromStd(content_.product.displayName);
    productLine_->setText(name + " " + fromStd(content_.product.version));
    progress_->setVisible(content_.checking);

    idle_->setVisible(!content_.update);
    offer_->setVisible(content_.update.has_value());
    // With no update, only the idle section is filled. The widgets of the hidden offer keep their
    // old texts until the next update overwrites them.
    if (!content_.update) {
        status_->setText(content_.statusMessage.empty()
                             ? tr("Check whether a newer version of %1 is available.").arg(name)
                             : fromStd(content_.statusMessage));
        checkButton_->setText(content_.checking ? tr("Checking…") : tr("Check Again"));
        checkButton_->setEnabled(!content_.checking);
        return;
    }
    const HalvexUpdate& update = *content_.update;
    headline_->setText(tr("%1 %2 is available.").arg(name, fromStd(update.version)));
    // An empty minimum version hides the line, which would otherwise read "Requires Linux  or
    // later."
    requirement_->setVisible(!update.minimumSystemVersion.empty());
    requirement_->setText(
        tr("Requires Linux %1 or later.").arg(fromStd(update.minimumSystemVersion)));
    const std::string notes = update.notes();
    // Plain text only: the notes' HTML is never rendered here.
    notes_->setTextFormat(Qt::PlainText);
    notes_->setText(notes.empty() ? tr("See the release notes for details about this update.")
                                  : fromStd(notes));
    handoffText_->setVisible(!handoffMessage_.empty());
    handoffText_->setText(fromStd(handoffMessage_));
    afterDownload_->setVisible(downloadOpened_);
    // The button needs a download address as well as a finished check. An update for which
    // downloadURL() gives nothing is still shown, but cannot be fetched from here.
    getButton_->setEnabled(!content_.checking &&
                           HalvexUpdatePresentationRules::downloadURL(content_.product, update));
}

// An update is acted on only while the pane is shown, no check runs, it equals the one in content_
// and the isCurrentUpdate callback confirms it. A missing callback counts as a refusal.
bool HalvexSoftwareUpdatePane::accepts(const HalvexUpdate& update) const {
    return active_ && !content_.checking && content_.update == update && content_.isCurrentUpdate &&
           content_.isCurrentUpdate(update);
}

void HalvexSoftwareUpdatePane::requestDownload(const HalvexUpdate& update) {
    if (!accepts(update))
        return;
    // A system that meets the requirements goes straight to the browser; otherwise the user has to
    // confirm first, and the download waits in pendingDownload_.
    if (update.systemRequirementsMet()) {
        openDownload(update);
        return;
    }
    // Keeps the update itself for the answer, because the question does not block and the content
    // may be replaced before the user replies.
    pendingDownload_ = update;
    confirmsIncompatibleDownload_ = true;
    confirm(update);
}

void HalvexSoftwareUpdatePane::confirm(const HalvexUpdate& update) {
    auto* alert = new QMessageBox(this);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(tr("Download This Update?"));
    alert->setInformativeText(tr("This update requires Linux %1, which this computer does not "
                                 "meet. You can still download it for a compatible computer.")
                                  .arg(fromStd(update.minimumSystemVersion)));
    QPushButton* cancel = alert->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* anyway = alert->addButton(tr("Download Anyway"), QMessageBox::AcceptRole);
    // Return therefore cancels, and downloading for another computer takes a deliberate choice.
    alert->setDefaultButton(cancel);
    connect(alert, &QMessageBox::buttonClicked, this, [this, anyway](QAbstractButton* clicked) {
        confirmsIncompatibleDownload_ = false;
        // Emptying the pending update before acting on it lets one answer start at most one
        // download. If it was already cleared, even "Download Anyway" does nothing.
        const std::optional<HalvexUpdate> pending = std::exchange(pendingDownload_, std::nullopt);
        if (clicked == anyway && pending)
            openDownload(*pending);
    });
    // Kept so that resetHandoff() can withdraw the question while it is still open.
    alert_ = alert;
    // Returns at once; the answer arrives later in the handler above.
    alert->open();
}

void HalvexSoftwareUpdatePane::openDownload(const HalvexUpdate& update) {
    // Tested again because time may have passed since requestDownload(): a check may have begun,
    // or another update taken this one's place, while the question was open.
    if (!accepts(update))
        return;
    const auto address = HalvexUpdatePresentationRules::downloadURL(content_.product, update);
    if (!address)
        return;
    pendingDownload_.reset();
    // A missing openURL and one that returns false share the failure message. Success also sets
    // downloadOpened_, by which render() reveals the buttons for showing the application and
    // quitting.
    if (handoff_.openURL && handoff_.openURL(*address)) {
        downloadOpened_ = true;
        handoffMessage_ = "Complete the download in your browser. " +
                          HalvexUpdatePresentationRules::installationInstructions(
                              content_.product.displayName, *address);
    } else {
        handoffMessage_ = "The download could not be opened. Check that a browser is available "
                          "and try again. The update has not been installed.";
    }
    render();
}

// Forgets the pending download, the messages and the open question, but does not redraw;
// setContent() and hideEvent() both call render() afterwards.
void HalvexSoftwareUpdatePane::resetHandoff() {
    pendingDownload_.reset();
    confirmsIncompatibleDownload_ = false;
    downloadOpened_ = false;
    handoffMessage_.clear();
    if (alert_) {
        // Disconnected before closing, so that the alert going away cannot run the answer handler
        // for a download that has just been dropped.
        alert_->disconnect(this);
        alert_->close();
    }
}

void HalvexSoftwareUpdatePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    active_ = true;
}

void HalvexSoftwareUpdatePane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Cleared first, so accepts() refuses from here on. The redraw is done now because showEvent()
    // does none, and the next show would otherwise bring back the old handoff message.
    active_ = false;
    resetHandoff();
    render();
}

} // namespace halvex
