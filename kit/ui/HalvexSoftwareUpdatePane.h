#pragma once

#include "kit/HalvexProduct.h"
#include "kit/HalvexUpdate.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace halvex {

// What the application does on the update window's behalf: hand an address to
// the default browser (true when the desktop took it), show the running
// program in the file manager, and quit through the application's normal
// quit, so its own confirmation still applies. The menu actions (issue 12c)
// make it with the file manager's reveal of the resolved /proc/self/exe
// (issue 11d) and the application's quit request (issue 13a).
struct HalvexUpdateHandoff {
    std::function<bool(const std::string& url)> openURL;
    std::function<void()> showApplication;
    std::function<void()> quit;

    // The desktop's default browser for the address.
    static HalvexUpdateHandoff withDesktopBrowser(std::function<void()> showApplication,
                                                  std::function<void()> quit);
};

// The Software Update pane: the product, whether a check runs, the last
// result or the available update with its notes and minimum system, and the
// hand-off of its download to the browser. It holds no service: its host
// gives it values and actions anew whenever the service changes, and only the
// hand-off state is its own.
class HalvexSoftwareUpdatePane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int paneWidth = 510;

    // The host's values and actions.
    struct Content {
        HalvexProduct product{};
        std::optional<HalvexUpdate> update{};
        bool checking = false;
        std::string statusMessage{};
        std::function<bool(const HalvexUpdate&)> isCurrentUpdate{};
        std::function<void()> check{};
        std::function<void(const std::string& version)> ignore{};
        std::function<void()> close{};
        std::function<void()> releaseNotes{};
    };

    HalvexSoftwareUpdatePane(Content content, HalvexUpdateHandoff handoff,
                             QWidget* parent = nullptr);

    // A new value from the host; the hand-off starts over when the update
    // changed or a check started.
    void setContent(Content content);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void render();
    void requestDownload(const HalvexUpdate& update);
    void openDownload(const HalvexUpdate& update);
    bool accepts(const HalvexUpdate& update) const;
    void resetHandoff();
    void confirm(const HalvexUpdate& update);

    Content content_;
    HalvexUpdateHandoff handoff_;
    std::optional<HalvexUpdate> pendingDownload_;
    bool confirmsIncompatibleDownload_ = false;
    bool downloadOpened_ = false;
    std::string handoffMessage_;
    bool active_ = false;

    QLabel* productLine_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* idle_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QWidget* offer_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* requirement_ = nullptr;
    QLabel* notes_ = nullptr;
    QLabel* handoffText_ = nullptr;
    QWidget* afterDownload_ = nullptr;
    QPushButton* laterButton_ = nullptr;
    QPushButton* getButton_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace halvex
