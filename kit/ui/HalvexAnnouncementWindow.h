#pragma once

#include "kit/HalvexAnnouncement.h"
#include "kit/HalvexAnnouncementService.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

namespace halvex {

// The window of one maker notice: its title on one bold red line, its HTML
// body, and the answers Ignore, Learn More… (with a link only), Remind Later
// and Done (Return). An answer goes to the service and closes the window only
// once it was saved; closing the window answers Done. The presenter marks it
// closingWithoutAcknowledgement before it closes it for a withdrawn notice.
//
// Main thread only. The window exists for the object's life and is not
// shown until the presenter shows it.
class HalvexAnnouncementWindow final : public QObject {
    Q_OBJECT

public:
    // Opens a link in the user's browser; false when it could not.
    using LinkOpener = std::function<bool(const QUrl&)>;

    static constexpr int width = 700;
    static constexpr int height = 550;

    HalvexAnnouncementWindow(const HalvexAnnouncement& announcement,
                             std::shared_ptr<HalvexAnnouncementService> service,
                             QObject* parent = nullptr);
    HalvexAnnouncementWindow(const HalvexAnnouncement& announcement,
                             std::shared_ptr<HalvexAnnouncementService> service, LinkOpener opener,
                             QObject* parent = nullptr);
    ~HalvexAnnouncementWindow() override;

    QWidget* window() const { return window_; }

    bool closingWithoutAcknowledgement() const { return closingWithoutAcknowledgement_; }
    void setClosingWithoutAcknowledgement(bool closing) {
        closingWithoutAcknowledgement_ = closing;
    }
    bool choiceSaved() const { return choiceSaved_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool save(HalvexAnnouncementDismissal kind);
    void answer(HalvexAnnouncementDismissal kind);
    void learnMore(const QUrl& link);
    // Window-modal on the window, opened without waiting for it.
    void alert(const QString& message, const QString& information);

    std::shared_ptr<HalvexAnnouncementService> service_;
    LinkOpener opener_;
    QPointer<QWidget> window_;
    bool closingWithoutAcknowledgement_ = false;
    bool choiceSaved_ = false;
};

} // namespace halvex
