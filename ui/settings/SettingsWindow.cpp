/*
 * Builds the settings window from a table of panes and a matching array of pages, and remembers
 * which page was shown. A tab change runs through paneChanged, which stores the page's tag, and
 * then showPane, which retitles and resizes the window. Showing the window goes the other way,
 * from stored tag to tab, with opening_ set so that this selection is not stored again. Clearing
 * the recent connections starts from a signal of the security pane, passes a confirmation and ends
 * in a coroutine; clearingHistory_ keeps a second clear from starting meanwhile.
 */
#include "ui/settings/SettingsWindow.h"

#include "kit/ui/HalvexSystemSymbols.h"
#include "ui/editors/EditorSettingsView.h"
#include "ui/settings/UpdatesSettingsPane.h"
#include "ui/settings/WorkspaceSettingsPanes.h"
#include "ui/sites/PlainMessageBox.h"
#include "workspace/FailureText.h"
#include "workspace/WorkspaceDefaults.h"
#include "workspace/WorkspaceModel.h"

#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <array>

namespace tervalane {

namespace {

// The tag is what gets stored and what names the page, while the label is only the tab's text.
// They differ for the last pane, tagged "Halvex" and labelled "Updates", so a label can be
// reworded without losing a stored choice; a changed tag cannot.
struct Pane {
    const char* tag;
    const char* label;
    const char* symbol;
    int height;
};

// The order here is the tab order and must match the array of pages in the constructor, since the
// two are paired by index alone. The first entry is also the one opened when no usable tag is
// stored.
constexpr std::array panes{
    Pane{"General", "General", "gearshape", 500},
    Pane{"Transfers", "Transfers", "arrow.up.arrow.down", 570},
    Pane{"Files", "Files", "doc.on.doc", 460},
    Pane{"Editors", "Editors", "square.and.pencil", 500},
    Pane{"Bandwidth", "Bandwidth", "speedometer", 370},
    Pane{"Connections", "Connections", "network", 350},
    Pane{"Security", "Security", "lock.shield", 350},
    Pane{"Halvex", "Updates", "arrow.triangle.2.circlepath", 520},
};

constexpr int otherHeight = 520;

// Tabs with less padding, so that all eight labels fit the fixed width.
class CompactTabs final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TabBarTabHSpace)
            return 8;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

void makeCompact(QTabBar* bar) {
    auto* style = new CompactTabs;
    // QWidget::setStyle does not take ownership, so the bar is made the parent and the style is
    // deleted with it.
    style->setParent(bar);
    bar->setStyle(style);
    QFont smaller = bar->font();
    smaller.setPointSizeF(smaller.pointSizeF() - 1);
    bar->setFont(smaller);
    bar->setIconSize(QSize(14, 14));
}

// The pane's index, by exact text; none for any other.
std::optional<int> paneIndex(const QString& tag) {
    for (std::size_t index = 0; index < panes.size(); ++index)
        if (tag == QLatin1String(panes[index].tag))
            return int(index);
    return std::nullopt;
}

} // namespace

SettingsWindow::SettingsWindow(WorkspaceModel& root, halvex::HalvexService& halvex, Parts parts,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), root_(root), tabs_(new QTabWidget(this)) {
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(12, 12, 12, 12);
    frame->addWidget(tabs_);

    // Made ahead of the array because the window keeps this pointer, both to connect its signal
    // and to pass on the clearing state.
    security_ = new SecuritySettingsPane(root_, std::move(parts.openers));
    QWidget* contents[] = {
        generalSettingsPane(root_),
        transferSettingsPane(root_),
        fileSettingsPane(root_),
        new EditorSettingsView(root_.editorPreferences()),
        bandwidthSettingsPane(root_),
        new ConnectionSettingsPane(root_, std::move(parts.supports)),
        security_,
        updatesSettingsPane(halvex),
    };
    for (std::size_t index = 0; index < panes.size(); ++index) {
        contents[index]->setObjectName(QLatin1String(panes[index].tag));
        tabs_->addTab(contents[index],
                      halvex::HalvexSystemSymbols::icon(QLatin1String(panes[index].symbol)),
                      QLatin1String(panes[index].label));
    }
    makeCompact(tabs_->tabBar());
    // Connected only after the tabs are in. Adding the first tab makes it current and emits
    // currentChanged, which would store "General" over the remembered pane before it is read.
    connect(tabs_, &QTabWidget::currentChanged, this, &SettingsWindow::paneChanged);
    connect(security_, &SecuritySettingsPane::clearRequested, this, &SettingsWindow::confirmClear);

    const auto shortcut = [this](QKeySequence keys, auto act) {
        auto* made = new QShortcut(keys, this);
        made->setContext(Qt::WindowShortcut);
        connect(made, &QShortcut::activated, this, act);
    };
    // Both steps stop at the ends instead of wrapping: from tab 0 the result is max(0, -1) = 0,
    // and from the last of eight it is min(7, 8) = 7.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp),
             [this] { tabs_->setCurrentIndex(std::max(0, tabs_->currentIndex() - 1)); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [this] {
        tabs_->setCurrentIndex(std::min(tabs_->count() - 1, tabs_->currentIndex() + 1));
    });
    shortcut(QKeySequence(Qt::Key_Escape), [this] { close(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { close(); });
    // The signal was connected too late to report the first tab, so title and size are set here by
    // hand.
    showPane();
}

QString SettingsWindow::selected() const {
    return QLatin1String(panes[std::size_t(tabs_->currentIndex())].tag);
}

int SettingsWindow::paneHeight(const QString& tag) {
    const std::optional<int> index = paneIndex(tag);
    return index ? panes[std::size_t(*index)].height : otherHeight;
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // A spontaneous event comes from the window system, for example when a minimized window is
    // restored. The stored pane is read only when the program itself shows the window.
    if (!event->spontaneous())
        openStoredPane();
    QWidget::showEvent(event);
}

void SettingsWindow::openStoredPane() {
    // A missing value, a value that is not text and a text that is no pane's tag all end as no
    // index; the first pane's tag is then written and that pane opened.
    const auto stored = root_.defaults().object(paneKey);
    const std::optional<int> index = stored && stored->text()
                                         ? paneIndex(QString::fromStdString(*stored->text()))
                                         : std::nullopt;
    if (!index)
        root_.defaults().write(paneKey, std::string(panes[0].tag));
    // setCurrentIndex emits currentChanged before it returns, so the flag has to be up around
    // exactly this call. If the tab is already current there is no signal at all, hence the
    // showPane below.
    opening_ = true;
    tabs_->setCurrentIndex(index.value_or(0));
    opening_ = false;
    showPane();
}

void SettingsWindow::paneChanged(int index) {
    if (!opening_ && index >= 0)
        root_.defaults().write(paneKey, std::string(panes[std::size_t(index)].tag));
    showPane();
}

void SettingsWindow::showPane() {
    const QString tag = selected();
    setWindowTitle(tag == QLatin1String("Halvex") ? QStringLiteral("Updates") : tag);
    setFixedSize(width, paneHeight(tag));
}

void SettingsWindow::confirmClear() {
    // The guarded pointer turns null once the box is deleted, so a repeated request raises the
    // open box and a later one makes a new box.
    if (confirmation_) {
        confirmation_->raise();
        return;
    }
    QMessageBox* box = plainMessageBox(
        this, QStringLiteral("clear-confirmation"), QStringLiteral("Clear recent connections?"),
        QStringLiteral("Saved sites and trusted server keys are kept."));
    QPushButton* act =
        box->addButton(QStringLiteral("Clear Recent Connections"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Without this the clearing button would become the default as soon as it took the focus.
    // Cancel stays the answer for Enter and for Escape.
    act->setAutoDefault(false);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QDialog::finished, this, [this, box, act] {
        // The box is still emitting its signal here, so it is deleted later, which also leaves
        // clickedButton readable below.
        box->deleteLater();
        if (box->clickedButton() == act)
            clearRecentConnections();
    });
    confirmation_ = box;
    box->open();
}

void SettingsWindow::clearRecentConnections() {
    if (clearingHistory_)
        return;
    setClearing(true);
    // The coroutine runs at once up to its first suspension and nobody awaits the task, so it has
    // to report its own failure and lower the flag itself.
    clear();
}

QCoro::Task<> SettingsWindow::clear() {
    // The window can be destroyed while the change is awaited. After the co_await no member may be
    // touched until this pointer has been checked.
    const QPointer<SettingsWindow> self(this);
    const WorkspaceModel::RecentChange change = root_.queueRecentChange(std::nullopt);
    const auto outcome = co_await change;
    if (!self)
        co_return;
    if (!outcome.succeeded())
        showFailure(QString::fromStdString(failureText(outcome.error())) +
                    QStringLiteral("\n\nCheck that Tervalane can write to its local storage, "
                                   "then try again."));
    // Reached after success and failure alike. The alert is opened without blocking, so the flag
    // falls while the alert is still on screen.
    setClearing(false);
}

void SettingsWindow::setClearing(bool clearing) {
    // The window's flag and the pane's state change only together, through this method.
    clearingHistory_ = clearing;
    security_->setClearing(clearing);
}

void SettingsWindow::showFailure(const QString& text) {
    historyError_ = text;
    QMessageBox* alert = plainMessageBox(this, QStringLiteral("clear-failure"),
                                         QStringLiteral("Couldn’t Clear Recent Connections"), text);
    QPushButton* ok = alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    connect(alert, &QDialog::finished, this, [this, alert] {
        alert->deleteLater();
        historyError_.reset();
    });
    alert->open();
}

} // namespace tervalane
