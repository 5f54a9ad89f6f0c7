#pragma once

#include <QObject>
#include <memory>
#include <optional>

namespace tervalane {

namespace platform {
class NetlinkPathMonitor;
}

// The network path as the main thread sees it: every evaluation of the
// process's netlink monitor arrives as pathReported in a later turn of the
// main thread's event loop. One per process (shared()); a test makes its own
// without a monitor and hands it reports with report().
class NetworkPathWatcher final : public QObject {
    Q_OBJECT

public:
    // No monitor: only what report() is given.
    explicit NetworkPathWatcher(QObject* parent = nullptr);
    ~NetworkPathWatcher() override;

    // The process's, over the kernel's routing socket; made on first use on
    // the main thread and owned by the application object.
    static NetworkPathWatcher& shared();

    // The last evaluation, none before the first; a new subscriber starts
    // from it, since the monitor reports only when something happens.
    const std::optional<bool>& lastReport() const { return lastReport_; }
    // Main thread: records the evaluation and emits it.
    void report(bool satisfied);

signals:
    void pathReported(bool satisfied);

private:
    std::optional<bool> lastReport_;
    std::unique_ptr<platform::NetlinkPathMonitor> monitor_;
};

} // namespace tervalane
