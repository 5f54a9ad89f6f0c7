#pragma once

#include "ui/settings/ConnectionSettingsPanes.h"
#include "ui/settings/SecuritySettingsPane.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QMessageBox;
class QTabWidget;

namespace halvex {
class HalvexService;
}

namespace tervalane {

class WorkspaceModel;

// The application's settings: eight panes in tabs over the root workspace,
// with no apply step; every control stores its setting as it changes. The
// window takes each pane's size, is titled after it and opens on the pane
// shown last (stored under "TervalaneSettingsPane"). It owns the one step
// that can fail, clearing the recent connections.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* paneKey = "TervalaneSettingsPane";
    static constexpr int width = 620;

    struct Parts {
        SecuritySettingsPane::Openers openers;
        ProtocolSupport supports;
    };

    SettingsWindow(WorkspaceModel& root, halvex::HalvexService& halvex, Parts parts,
                   QWidget* parent = nullptr);

    // The tag of the pane shown ("General", …, "Halvex").
    QString selected() const;
    // The height of a pane by its tag; 520 for any other text.
    static int paneHeight(const QString& tag);

    // Asks first; the confirmation's destructive button clears.
    void confirmClear();
    // Does nothing while a clear runs.
    void clearRecentConnections();
    bool clearingHistory() const { return clearingHistory_; }
    // The text of the failed clear, while its alert is shown.
    const std::optional<QString>& historyError() const { return historyError_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openStoredPane();
    void paneChanged(int index);
    void showPane();
    QCoro::Task<> clear();
    void setClearing(bool clearing);
    void showFailure(const QString& text);

    WorkspaceModel& root_;
    QTabWidget* tabs_;
    SecuritySettingsPane* security_;
    // Set while the window selects the stored pane, which it does not store.
    bool opening_ = false;
    bool clearingHistory_ = false;
    std::optional<QString> historyError_;
    QPointer<QMessageBox> confirmation_;
};

} // namespace tervalane
