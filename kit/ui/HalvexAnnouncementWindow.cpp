/*
 * Lays out one announcement on a fixed-size canvas and hands the user's choice to the service. The
 * answer buttons, Return and closing the window all lead to save(), which records the choice and
 * sets choiceSaved_. answer() then closes the window, and the resulting Close event reaches
 * eventFilter(), which lets it through because the choice is saved. If saving fails, an alert
 * opens and the window stays.
 */
#include "kit/ui/HalvexAnnouncementWindow.h"

#include "kit/ui/HalvexActionButton.h"
#include "kit/ui/HalvexFormCanvas.h"
#include "kit/ui/HalvexHTMLView.h"
#include "kit/ui/HalvexWindowBuilders.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

namespace halvex {

namespace {

// Frames from the canvas's top-left corner.
constexpr QRect titleFrame(20, 14, 660, 20);
constexpr QRect bodyFrame(20, 43, 660, 446);
// The button row mirrors its margins: Ignore starts at 14 and Done ends at 594 + 92 = 686, 14
// short of the width of 700. Remind Later ends at 467 + 127 = 594, exactly where Done begins.
constexpr QRect ignoreFrame(14, 506, 92, 28);
constexpr QRect learnMoreFrame(114, 506, 120, 28);
constexpr QRect remindLaterFrame(467, 506, 127, 28);
constexpr QRect doneFrame(594, 506, 92, 28);

QLabel* titleLabel(const QString& title, QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(13);
    // The font has to be set before fontMetrics() is used below, or the title would be cut to the
    // width of a different font.
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(Qt::red));
    label->setPalette(palette);
    // Markup in a title is shown as typed, unlike in the HTML body.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // One line, cut at the tail; the tooltip holds it whole.
    label->setText(label->fontMetrics().elidedText(title, Qt::ElideRight, titleFrame.width()));
    label->setToolTip(title);
    label->setGeometry(titleFrame);
    return label;
}

} // namespace

HalvexAnnouncementWindow::HalvexAnnouncementWindow(
    const HalvexAnnouncement& announcement, std::shared_ptr<HalvexAnnouncementService> service,
    QObject* parent)
    : HalvexAnnouncementWindow(announcement, std::move(service), &QDesktopServices::openUrl,
                               parent) {}

HalvexAnnouncementWindow::HalvexAnnouncementWindow(
    const HalvexAnnouncement& announcement, std::shared_ptr<HalvexAnnouncementService> service,
    LinkOpener opener, QObject* parent)
    : QObject(parent), service_(std::move(service)), opener_(std::move(opener)) {
    auto* canvas = new HalvexFormCanvas;
    canvas->setFixedSize(width, height);
    titleLabel(QString::fromStdString(announcement.title), canvas);
    auto* body =
        new HalvexHTMLView(QString::fromStdString(announcement.messageHTML), opener_, canvas);
    body->setGeometry(bodyFrame);

    // The handlers live in the buttons and hold this pointer by value. It turns null when this
    // object is destroyed, so a late click does nothing.
    QPointer<HalvexAnnouncementWindow> self(this);
    const auto button = [&](const QString& title, QRect frame, std::function<void()> handler) {
        QAbstractButton* made = HalvexActionButton::create(title, false, std::move(handler));
        made->setParent(canvas);
        made->setGeometry(frame);
        return made;
    };
    const auto answering = [self](HalvexAnnouncementDismissal kind) {
        return [self, kind] {
            if (self)
                self->answer(kind);
        };
    };
    button(tr("Ignore"), ignoreFrame, answering(HalvexAnnouncementDismissal::ignore));
    // Without a link the button's place stays empty; the others keep their fixed frames.
    if (announcement.link) {
        const QUrl link(QString::fromStdString(*announcement.link));
        button(tr("Learn More…"), learnMoreFrame, [self, link] {
            if (self)
                self->learnMore(link);
        });
    }
    button(tr("Remind Later"), remindLaterFrame,
           answering(HalvexAnnouncementDismissal::remindLater));
    button(tr("Done"), doneFrame, answering(HalvexAnnouncementDismissal::done))
        ->setObjectName("done");

    // The canvas has no parent until this call puts it in the window, so the margins can be
    // cleared only afterwards.
    window_ = halvexWindow(tr("Halvex Software Announcement"), width, height, canvas);
    // The canvas's frames carry the window's margins themselves.
    canvas->parentWidget()->layout()->setContentsMargins(0, 0, 0, 0);
    window_->setFixedSize(width, height);
    // The window is a plain QWidget, so its close and key events are handled from here.
    window_->installEventFilter(this);
}

HalvexAnnouncementWindow::~HalvexAnnouncementWindow() {
    // The pointer is null if the window was already deleted, and deleting null does nothing.
    delete window_.data();
}

bool HalvexAnnouncementWindow::save(HalvexAnnouncementDismissal kind) {
    try {
        service_->dismiss(kind);
    } catch (const HalvexError& error) {
        alert(tr("Announcement Choice Could Not Be Saved"),
              QString::fromStdString(error.description()));
        return false;
    }
    // Reached only when dismiss() did not throw; nothing sets it back to false.
    choiceSaved_ = true;
    return true;
}

void HalvexAnnouncementWindow::answer(HalvexAnnouncementDismissal kind) {
    // save() sets choiceSaved_ before close() sends its event. In the other order the filter would
    // record Done for a user who chose Ignore.
    if (save(kind) && window_)
        window_->close();
}

void HalvexAnnouncementWindow::learnMore(const QUrl& link) {
    // Nothing is recorded: the notice stays current and the window open.
    if (!opener_(link))
        alert(tr("Link Could Not Be Opened"), tr("Check that a web browser is available."));
}

void HalvexAnnouncementWindow::alert(const QString& message, const QString& information) {
    auto* box = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::Ok, window_);
    box->setInformativeText(information);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

bool HalvexAnnouncementWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_)
        return QObject::eventFilter(watched, event);
    // Return answers Done wherever in the window no control took it.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the one on the keypad. Other keys go on to the window as usual.
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        answer(HalvexAnnouncementDismissal::done);
        // The key counts as handled even when saving failed and the window stays open.
        return true;
    }
    if (event->type() != QEvent::Close)
        return false;
    // Closing otherwise counts as Done, and only a saved Done closes.
    if (closingWithoutAcknowledgement_ || choiceSaved_ || save(HalvexAnnouncementDismissal::done))
        event->accept();
    else
        event->ignore();
    // Keeps the event from the window's own close handling, so the accept or ignore above decides.
    return true;
}

} // namespace halvex
