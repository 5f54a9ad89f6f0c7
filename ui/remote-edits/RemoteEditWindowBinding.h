#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace tervalane {

class RemoteEditManagement;

// Tells the management controller which window hosts the Remote Edits
// content: each time the content is shown, moves to another top-level or is
// destroyed, attach() hears of its current window (none once it is gone).
class RemoteEditWindowBinding final : public QObject {
    Q_OBJECT

public:
    RemoteEditWindowBinding(RemoteEditManagement& management, QWidget& content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();

    QPointer<RemoteEditManagement> management_;
    QPointer<QWidget> content_;
};

} // namespace tervalane
