/*
 * Builds a fixed-size window around a support form, sends what was typed through the support
 * service, and swaps the form for a progress view and then a confirmation. submit() copies the
 * fields and queues send(), which waits for the service and picks the next view. The flags
 * sending_, submitted_ and closing_, with requestSerial_, decide whether an answer may still
 * change the window; closing raises the serial, so an answer to an earlier request is ignored. The
 * form is built once and only hidden, which keeps its text, while the other views are made anew
 * and deleted when replaced.
 */
#include "kit/ui/HalvexSupportWindow.h"

#include "kit/ui/HalvexActionButton.h"
#include "kit/ui/HalvexAlert.h"
#include "kit/ui/HalvexFormCanvas.h"
#include "kit/ui/HalvexSystemSymbols.h"
#include "kit/ui/HalvexWindowBuilders.h"
#include "platform/SystemVersion.h"
#include "platform/Unicode.h"
#include "platform/qt/EventLoop.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace halvex {

namespace {

// The caller fixes the frame and nothing grows it afterwards, so a longer or translated text wraps
// inside it and is cut off once the height is used up.
QLabel* label(const QString& text, QWidget* parent, const QRect& frame, int pixels = 13,
              bool bold = false) {
    auto* shown = new QLabel(text, parent);
    QFont font = shown->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    shown->setFont(font);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setGeometry(frame);
    return shown;
}

// A null icon leaves the label empty but in place, still with its accessible name, so the layout
// around it does not move.
QLabel* image(const QIcon& icon, const QString& description, QWidget* parent, const QRect& frame) {
    auto* shown = new QLabel(parent);
    shown->setGeometry(frame);
    shown->setAccessibleName(description);
    // Scaled proportionally to the frame, up or down.
    if (!icon.isNull())
        shown->setPixmap(icon.pixmap(frame.size())
                             .scaled(frame.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    shown->setScaledContents(false);
    shown->setAlignment(Qt::AlignCenter);
    return shown;
}

// The spinning, indeterminate progress indicator: a ring of strokes whose
// brightest one goes round.
class Spinner final : public QWidget {
public:
    // One step every 80 ms over 12 strokes makes a full turn in 960 ms. The timer is a member, so
    // it stops when the view holding the spinner is deleted.
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % strokes;
            update();
        });
        timer_.start(80);
    }

protected:
    // The origin moves to the centre and the painter turns by 30 degrees after each stroke, so the
    // same short line, from 45 to 85 percent of the radius, is drawn twelve times around the ring.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const double radius = std::min(width(), height()) / 2.0;
        QColor color = palette().color(QPalette::WindowText);
        for (int index = 0; index < strokes; ++index) {
            // The stroke at step_ is the faintest and the one just before it the brightest. With
            // step_ 3, index 3 gives 0 and alpha 0.15, index 4 gives 1 and about 0.22, and index 2
            // gives 11 and about 0.93. Adding strokes before the remainder keeps it from going
            // negative.
            color.setAlphaF(0.15 + 0.85 * ((index - step_ + strokes) % strokes) / strokes);
            painter.setPen(QPen(color, radius / 5.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
            painter.rotate(360.0 / strokes);
        }
    }

private:
    static constexpr int strokes = 12;
    QTimer timer_;
    int step_ = 0;
};

// Falls back to the application's own icon when the symbol lookup yields nothing, so the form's
// header has a picture whenever either one exists.
QIcon envelopeImage() {
    QIcon icon = HalvexSystemSymbols::icon(QStringLiteral("envelope"));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    return icon;
}

// The report's time as the user's locale writes a date and time.
QString crashTime(const tervalane::Date& date) {
    // Qt counts in whole milliseconds: 1.5 seconds becomes 1500, and anything finer is cut off by
    // the cast.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(date.unixSeconds() * 1000.0), QTimeZone::systemTimeZone());
    return QLocale::system().toString(time, QLocale::ShortFormat);
}

} // namespace

// service_ is built from the member product_, because the parameter has already been moved from;
// this relies on product_ being declared before service_. The fields must exist before
// buildForm(), which places them on the form.
HalvexSupportWindow::HalvexSupportWindow(HalvexProduct product, const std::string& email,
                                         std::optional<HalvexPendingCrashReport> incident,
                                         Opener opener,
                                         std::shared_ptr<HalvexHTTPTransport> transport,
                                         QObject* parent)
    : QObject(parent), product_(std::move(product)), incident_(std::move(incident)),
      service_(product_, std::move(transport)), opener_(std::move(opener)),
      window_(new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)) {
    name_ = halvexField(tr("Your name"));
    email_ = halvexField(tr("Reply email"));
    subject_ = halvexField(tr("Subject"));
    report_ = new QPlainTextEdit;
    email_->setText(QString::fromStdString(email));
    buildForm();

    if (incident_) {
        subject_->setText(QString::fromStdString(product_.displayName) + tr(" quit unexpectedly"));
        QString message = tr("Crash time: ") + crashTime(incident_->date) + "\n" +
                          QString::fromStdString(incident_->diagnostic);
        // An absent backtrace and an empty one are treated alike, and the heading is left out for
        // both.
        if (incident_->backtrace && !incident_->backtrace->empty()) {
            QString frames = QString::fromStdString(*incident_->backtrace);
            if (frames.endsWith('\n'))
                frames.chop(1);
            message += "\nBacktrace:\n" + frames;
        }
        // Room below for what the user was doing.
        report_->setPlainText(message + "\n\n");
    }

    window_->setWindowTitle(incident_ ? tr("Crash Report") : tr("Contact Support"));
    window_->setFixedSize(width, height);
    // From here the window owns the form and, through it, the fields and buttons, so the raw
    // pointers to them are valid only as long as window_ is.
    form_->setParent(window_.get());
    form_->setGeometry(0, 0, width, height);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window_->move(screen->availableGeometry().center() - window_->rect().center());
    // The window is a plain QWidget with no close handler of its own, so its close event is caught
    // in eventFilter().
    window_->installEventFilter(this);
    // Return sends from the fields; the message view keeps it for its lines.
    for (QLineEdit* field : {name_, email_, subject_})
        connect(field, &QLineEdit::returnPressed, this, &HalvexSupportWindow::submit);
}

HalvexSupportWindow::~HalvexSupportWindow() {
    // The window goes before the fields' owner is gone; no late close event.
    if (window_)
        window_->removeEventFilter(this);
}

// Places everything at fixed coordinates within width by height. An incident changes the heading
// and the hint and adds the two buttons at the lower left; the rest is the same in both modes.
// Call it once, after the fields are created.
void HalvexSupportWindow::buildForm() {
    form_ = new HalvexFormCanvas;
    form_->resize(width, height);
    const bool crash = incident_.has_value();
    const QString displayName = QString::fromStdString(product_.displayName);

    image(envelopeImage(), tr("Contact Support"), form_, {20, 14, 64, 64});
    label(crash ? displayName + tr(" quit unexpectedly.")
                : tr("Create a technical support ticket."),
          form_, {96, 14, 484, 20}, 13, true);
    label(crash ? tr("Review the summary and add what you were doing before sending. For the full "
                     "report, open the crash reports folder.")
                : tr("Providing as much information as possible can help dramatically reduce the "
                     "time required to isolate and fix bugs."),
          form_, {96, 39, 484, 32}, 11);
    label(tr("Name:"), form_, {96, 99, 57, 20})->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name_->setParent(form_);
    name_->setGeometry(161, 96, 419, 22);
    label(tr("E-Mail:"), form_, {96, 133, 57, 20})->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    email_->setParent(form_);
    email_->setGeometry(161, 130, 419, 22);
    auto* separator = new QFrame(form_);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(96, 164, 484, 2);
    label(tr("Subject:"), form_, {96, 178, 484, 20});
    subject_->setParent(form_);
    subject_->setGeometry(96, 203, 484, 22);
    label(tr("Message:"), form_, {96, 237, 484, 20});
    report_->setParent(form_);
    report_->setGeometry(96, 262, 484, 193);
    report_->setAccessibleName(tr("Support message"));
    report_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    report_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    report_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Long frame names wrap too.
    report_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    report_->setFrameShape(QFrame::StyledPanel);
    report_->document()->setDocumentMargin(6);
    QFont font = report_->font();
    font.setPixelSize(13);
    report_->setFont(font);
    // Tab moves on, as in the other fields.
    report_->setTabChangesFocus(true);

    // The empty action is deliberate: ticking the box does nothing at once, and
    // systemDescription() reads its state when the report is put together.
    includeSystem_ =
        HalvexActionButton::create(tr("Attach anonymous system information"), true, [] {});
    includeSystem_->setParent(form_);
    includeSystem_->setGeometry(93, 465, 487, 22);
    includeSystem_->setChecked(false);

    // The button actions hold this guarded pointer instead of a bare this, so a press that arrives
    // after the object is gone does nothing.
    const QPointer<HalvexSupportWindow> self(this);
    QList<QWidget*> order{name_, email_, subject_, report_, includeSystem_};
    if (crash) {
        auto* dontSend = HalvexActionButton::create(tr("Don’t Send"), false, [self] {
            if (self)
                self->dismissReport();
        });
        dontSend->setParent(form_);
        dontSend->setGeometry(16, 501, 105, 28);
        auto* showReports = HalvexActionButton::create(tr("Show Crash Reports"), false, [self] {
            if (self)
                self->showCrashReports();
        });
        showReports->setParent(form_);
        showReports->setGeometry(127, 501, 125, 28);
    }
    submitButton_ = HalvexActionButton::create(tr("Send Report"), false, [self] {
        if (self)
            self->submit();
    });
    submitButton_->setParent(form_);
    submitButton_->setGeometry(460, 501, 126, 28);
    // submitButton_ is kept as a QAbstractButton, which has no setDefault(). The cast is valid
    // only while create() returns a QPushButton for these arguments.
    static_cast<QPushButton*>(submitButton_)->setDefault(true);
    order.append(submitButton_);
    // Links each widget to the next: the six entries give five calls. Stopping one short of the
    // end keeps index + 1 within the list.
    for (qsizetype index = 0; index + 1 < order.size(); ++index)
        QWidget::setTabOrder(order[index], order[index + 1]);
}

// Shows either the form or a temporary view, which the window takes over. form_ is never stored in
// shown_, so it is hidden and not deleted. The old view goes through deleteLater(), which lets it
// finish any event it is still handling.
void HalvexSupportWindow::showContent(QWidget* content) {
    if (shown_)
        shown_->deleteLater();
    shown_ = nullptr;
    if (content == form_) {
        form_->show();
        return;
    }
    form_->hide();
    content->setParent(window_.get());
    content->setGeometry(0, 0, width, height);
    content->show();
    shown_ = content;
}

void HalvexSupportWindow::present() {
    // A finished request is reset only if the window was closed since; calling present() while the
    // confirmation is still open leaves it there. closing_ must be read here before it is cleared
    // below. Name and reply email stay filled in.
    if (submitted_ && closing_) {
        subject_->clear();
        report_->clear();
        submitted_ = false;
    }
    closing_ = false;
    if (!sending_ && !submitted_)
        showContent(form_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!sending_ && !submitted_)
        name_->setFocus();
}

// Returns an empty string when the box is not ticked, so the report then carries no system
// details.
std::string HalvexSupportWindow::systemDescription() const {
    if (!includeSystem_->isChecked())
        return {};
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf() gives -1 for a value it cannot determine, and memory is then reported as 0. Both
    // factors are widened before the multiplication so that it is not done in long: 4194304 pages
    // of 4096 bytes give 17179869184.
    const unsigned long long memory =
        pages > 0 && pageSize > 0
            ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)
            : 0;
    return product_.displayName + " " + product_.version + " (" + product_.buildNumber + ")\n" +
           tervalane::platform::systemVersionText() +
           "\nProcessors: " + std::to_string(processors > 0 ? processors : 0) +
           "\nMemory bytes: " + std::to_string(memory);
}

void HalvexSupportWindow::submit() {
    if (sending_ || submitted_)
        return;
    // The fields are read now, not when sending starts, so the report holds what stood there at
    // the press. Only the email address is trimmed; the other texts go as typed.
    HalvexSupportReport report{
        .name = name_->text().toStdString(),
        .email = std::string(tervalane::unicode::trimmed(email_->text().toStdString())),
        .subject = subject_->text().toStdString(),
        .message = report_->toPlainText().toStdString(),
        .systemProfile = systemDescription(),
    };
    // sending_ is set before control returns to the event loop, so a second press or Return is
    // turned away by the check above. The serial ties the coming answer to this request.
    const std::uint64_t serial = ++requestSerial_;
    sending_ = true;
    showSending();
    // Started in a later turn, so a press returns before anything is sent.
    tervalane::postTo(
        this, [self = QPointer<HalvexSupportWindow>(this), serial,
               report = std::move(report)]() mutable { send(self, serial, std::move(report)); });
}

// Static, with a guarded pointer passed by value, because the window object may be destroyed while
// the coroutine waits. After the wait, self has to be checked again before it is used.
QCoro::Task<> HalvexSupportWindow::send(QPointer<HalvexSupportWindow> self, std::uint64_t serial,
                                        HalvexSupportReport report) {
    if (!self)
        co_return;
    // closing_ alone would not be enough, since present() clears it: a window closed and reopened
    // during a send would accept the old answer. If request 1 is running, closing raises the
    // serial to 2 and answer 1 no longer matches.
    const auto current = [&] {
        return self && !self->closing_ && self->requestSerial_ == serial;
    };
    // Kept here: a report the service received is marked even when the
    // window went meanwhile.
    const std::optional<HalvexPendingCrashReport> incident = self->incident_;
    std::optional<std::string> link;
    std::optional<QString> failure;
    // Errors are only noted here and shown further down, after the check that the window is still
    // there and still waiting for this request.
    try {
        auto sent = self->service_.submit(std::move(report));
        link = co_await std::move(sent);
    } catch (const HalvexError& error) {
        failure = QString::fromStdString(error.description());
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // Failing to mark the incident does not count as a failed send, because the service already
    // has the report. It only changes the wording of the confirmation.
    bool savedReceipt = true;
    if (!failure && incident) {
        try {
            incident->markSubmitted();
        } catch (const std::exception&) {
            savedReceipt = false;
        }
    }
    if (!self)
        co_return;
    // An outdated answer takes neither branch and shows nothing. After a failure the form returns
    // with its text intact, so the user can try again.
    if (!failure) {
        if (current()) {
            self->submitted_ = true;
            self->showReceived(link, savedReceipt);
        }
    } else if (current()) {
        self->showContent(self->form_);
        self->alert(tr("Support Request Could Not Be Sent"), *failure);
    }
    // Only the request holding the latest serial may clear the flag; otherwise a late answer would
    // mark a newer send as finished.
    if (self->requestSerial_ == serial)
        self->sending_ = false;
}

void HalvexSupportWindow::showSending() {
    auto* canvas = new HalvexFormCanvas;
    auto* progress = new Spinner(canvas);
    progress->setAccessibleName(tr("Uploading report…"));
    progress->setGeometry(284, 228, 32, 32);
    label(tr("Uploading report…"), canvas, {100, 272, 400, 24})->setAlignment(Qt::AlignCenter);
    showContent(canvas);
}

// The button for viewing the report is added only when the service returned a link. Without one,
// the confirmation is just the picture and the text.
void HalvexSupportWindow::showReceived(const std::optional<std::string>& link, bool savedReceipt) {
    auto* canvas = new HalvexFormCanvas;
    image(HalvexSystemSymbols::icon(QStringLiteral("checkmark.circle")), tr("Report received"),
          canvas, {268, 206, 64, 64});
    label(savedReceipt ? tr("Report received. Thank you!")
                       : tr("Report received. The local receipt could not be saved."),
          canvas, {100, 276, 400, 24}, 13, true)
        ->setAlignment(Qt::AlignCenter);
    if (link) {
        const QPointer<HalvexSupportWindow> self(this);
        // The address is copied into the action, as link belongs to the caller. StrictMode does
        // not repair a malformed address, and an opener that returns false leads to the alert.
        auto* view = HalvexActionButton::create(
            tr("View Report Online"), false, [self, address = QString::fromStdString(*link)] {
                if (self && !self->opener_(QUrl(address, QUrl::StrictMode)))
                    self->alert(tr("Report Could Not Be Opened"),
                                tr("Check that a web browser is available."));
            });
        view->setParent(canvas);
        view->setGeometry(222, 308, 156, 28);
    }
    showContent(canvas);
}

// The window closes only after the dismissal succeeded; if it throws, the window stays open behind
// the alert. The close then runs through eventFilter() like one made by the user.
void HalvexSupportWindow::dismissReport() {
    if (!incident_)
        return;
    try {
        incident_->dismiss();
    } catch (const std::exception&) {
        alert(tr("Could Not Dismiss Report"),
              tr("This report will remain available on the next launch."));
        return;
    }
    window_->close();
}

void HalvexSupportWindow::showCrashReports() {
    const std::filesystem::path folder =
        incident_ ? std::filesystem::path(incident_->file).parent_path() : std::filesystem::path();
    // The folder is empty without an incident, or when its file has no parent path. The test comes
    // first, so the opener is never called with an empty folder.
    if (folder.empty() || !opener_(QUrl::fromLocalFile(QString::fromStdString(folder.string()))))
        alert(tr("Crash Reports Folder Could Not Be Opened"),
              tr("Open the crash reports folder in your file manager."));
}

// Closing does not cancel a running request; it only cuts the window off from the answer, and
// send() still marks the incident if the report got through. Clearing sending_ lets a reopened
// window send again, while submitted_ is left for present() to act on.
void HalvexSupportWindow::windowWillClose() {
    closing_ = true;
    ++requestSerial_;
    sending_ = false;
}

// The event is only observed. It is passed on to the base class, which does not filter it, so the
// window goes on to close.
bool HalvexSupportWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get() && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void HalvexSupportWindow::alert(const QString& title, const QString& message) {
    halvexAlert(window_.get(), title, message);
}

} // namespace halvex
