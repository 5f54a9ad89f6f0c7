#pragma once

#include "kit/HalvexPreferences.h"
#include "platform/qt/TimerSource.h"

#include <QMessageBox>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QPlainTextEdit;
class QToolBar;
class QWidget;

namespace halvex {

// The debug log window: the diagnostic log shown live, with commands to save
// and clear it, the "Debug Mode" switch for the next launch, and "Check for
// Crash Reports…". Created once and reused; closing it hides it and stops
// its refresh. Main thread.
class HalvexLogWindow final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* toolbarIdentifier = "Halvex.DebugLog";
    static constexpr const char* saveIdentifier = "Halvex.DebugLog.Save";
    static constexpr const char* clearIdentifier = "Halvex.DebugLog.Clear";
    static constexpr const char* checkReportsIdentifier = "Halvex.DebugLog.CheckCrashReports";

    HalvexLogWindow(HalvexPreferences& preferences, std::function<void()> checkReports,
                    tervalane::TimerSource& timers = tervalane::TimerSource::system());
    ~HalvexLogWindow() override;

    QWidget* window() const { return window_.get(); }

    // Reads the switch from the preferences and the log, shows the window in
    // front and restarts the one-second refresh.
    void present();
    // Offers to save the log as a plain text file.
    void save();
    void clearLog();
    void checkForCrashReports();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolBar* makeToolbar();
    void scheduleRefresh();
    void refresh();
    void changeDebugMode();
    void confirmReplacing(const QString& path);
    void write(const QString& path);
    void alert(QMessageBox::Icon icon, const QString& title, const QString& message);

    HalvexPreferences& preferences_;
    std::function<void()> checkReports_;
    tervalane::TimerSource& timers_;
    QPlainTextEdit* text_ = nullptr;
    QAbstractButton* debugCheckbox_ = nullptr;
    std::unique_ptr<QWidget> window_;
    // What the view shows, to compare with the log without reading it back.
    std::string shown_;
    // Bumped when the refresh stops or restarts, so that a tick scheduled
    // before goes nowhere.
    std::uint64_t refreshGeneration_ = 0;
    bool refreshing_ = false;
};

} // namespace halvex
