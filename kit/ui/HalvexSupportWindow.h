#pragma once

#include "kit/HalvexCrashReports.h"
#include "kit/HalvexProduct.h"
#include "kit/HalvexSupportService.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace halvex {

class HalvexFormCanvas;

// The window for writing to the maker's support: a blank request, or a
// pending crash report filled in for the user to review. Nothing leaves the
// computer until the user presses "Send Report"; the system details are
// attached only when the user ticks their box. While the report is sent the
// window shows its progress, then the confirmation with a link to the report
// online when the service gave one, or the form again with an alert.
//
// Main thread only. The façade creates it; closing it only hides it.
class HalvexSupportWindow final : public QObject {
    Q_OBJECT

public:
    // Hands an address to the desktop (a browser, the file manager); false
    // when it could not.
    using Opener = std::function<bool(const QUrl&)>;

    static constexpr int width = 600;
    static constexpr int height = 550;

    // Contact mode without an incident, crash-report mode with one. The
    // transport reaches the web service.
    HalvexSupportWindow(
        HalvexProduct product, const std::string& email,
        std::optional<HalvexPendingCrashReport> incident, Opener opener,
        std::shared_ptr<HalvexHTTPTransport> transport = std::make_shared<HalvexHTTPClient>(),
        QObject* parent = nullptr);
    ~HalvexSupportWindow() override;

    QWidget* window() const { return window_.get(); }
    const std::optional<HalvexPendingCrashReport>& incident() const { return incident_; }
    bool closing() const { return closing_; }
    bool submitted() const { return submitted_; }
    bool sending() const { return sending_; }

    // Shows the window in front; the form again unless a send runs or
    // succeeded, its text kept (after a success, without subject and message).
    void present();
    // "Send Report" and Return: ignored while a send runs or after a success.
    void submit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void showContent(QWidget* content);
    void showSending();
    void showReceived(const std::optional<std::string>& link, bool savedReceipt);
    void windowWillClose();
    void dismissReport();
    void showCrashReports();
    std::string systemDescription() const;
    void alert(const QString& title, const QString& message);
    static QCoro::Task<> send(QPointer<HalvexSupportWindow> self, std::uint64_t serial,
                              HalvexSupportReport report);

    HalvexProduct product_;
    std::optional<HalvexPendingCrashReport> incident_;
    HalvexSupportService service_;
    Opener opener_;
    std::unique_ptr<QWidget> window_;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    QAbstractButton* includeSystem_ = nullptr;
    QAbstractButton* submitButton_ = nullptr;
    HalvexFormCanvas* form_ = nullptr;
    // The progress or confirmation view while it is shown.
    QPointer<QWidget> shown_;
    std::uint64_t requestSerial_ = 0;
    bool closing_ = false;
    bool submitted_ = false;
    bool sending_ = false;
};

} // namespace halvex
