#pragma once

#include "ui/sites/SitesWindowModel.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QDialog;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QStandardItemModel;
class QToolButton;

namespace tervalane {

class SiteIdentityModel;
class TervalaneSearchField;
class UnavailableContentView;

// The "Tervalane Sites" window of one workspace, drawn from its state: the
// searchable, sortable list beside the selected site's details, the
// toolbar, and the sheets, confirmations and alerts the state asks for.
class SitesWindow final : public QWidget {
    Q_OBJECT

public:
    SitesWindow(WorkspaceModel& model, SitesWindowModel::Windows windows,
                QWidget* parent = nullptr);
    ~SitesWindow() override;

    SitesWindowModel& model() { return model_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    QWidget* buildSidebar();
    void refresh();
    void refreshList();
    void refreshDetails();
    QWidget* details(const SavedSite& site);
    void fillActions(QMenu* menu, const SavedSite& site);
    void present();
    void openFilePanel(SitesWindowModel::FilePanel kind);

    SitesWindowModel model_;
    QPushButton* newSite_ = nullptr;
    QToolButton* actions_ = nullptr;
    QPushButton* connect_ = nullptr;
    QWidget* split_ = nullptr;
    TervalaneSearchField* search_ = nullptr;
    QToolButton* sort_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* rows_ = nullptr;
    QStackedWidget* pane_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    QScrollArea* detailArea_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    UnavailableContentView* empty_ = nullptr;
    std::optional<SitesWindowModel::EmptyState> shownEmpty_;
    // What the details pane was drawn for: the site and the rename state.
    std::optional<SavedSite> detailed_;
    bool detailedRenaming_ = false;
    bool detailedBusy_ = false;
    QLineEdit* renameField_ = nullptr;
    QPushButton* renameSave_ = nullptr;
    std::int64_t appliedRenameFocus_ = 0;
    std::unique_ptr<SiteIdentityModel> identity_;
    QPointer<QDialog> sheet_;
    QPointer<QMessageBox> confirmation_;
    QPointer<QMessageBox> alert_;
    QPointer<QFileDialog> filePanel_;
    bool loaded_ = false;
    bool applying_ = false;
};

} // namespace tervalane
