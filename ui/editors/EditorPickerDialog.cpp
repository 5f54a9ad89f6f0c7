/*
 * Lets the user pick an installed desktop application and reports a checked result, a failure, or
 * nullopt for no choice. Reading the installed applications and checking the chosen one run on the
 * editor-access pool, and both come back to the main thread as queued calls, where a QPointer
 * tells whether the dialog still exists. The list starts empty and fills when the first answer
 * arrives. Closing the dialog starts the check or reports nullopt, and the completion runs at most
 * once.
 */
#include "ui/editors/EditorPickerDialog.h"

#include "workspace/EditorApplicationWork.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tervalane {
namespace {

// Each list item keeps the path of its application under this role, since the visible name need
// not be unique.
constexpr int pathRole = Qt::UserRole;

bool listsMimeType(const platform::DesktopApplication& application, const QString& mimeType) {
    if (mimeType.isEmpty())
        return false;
    // The value is a list split at semicolons: "text/plain;text/html;" gives text/plain, text/html
    // and an empty last part. That empty part would match an empty type, which is why it is turned
    // away first.
    auto types = application.entry.string("MimeType");
    return types && QString::fromStdString(*types).split(';').contains(mimeType);
}

} // namespace

// Returns null without calling the completion when the window is missing or hidden or another
// modal widget is up, so the caller must handle that case itself. Otherwise the dialog deletes
// itself after it has finished.
EditorPickerDialog* EditorPickerDialog::present(QWidget* window, const QString& title,
                                                const QString& message, const QString& mimeType,
                                                Completion completion) {
    if (!window || !window->isVisible() || QApplication::activeModalWidget())
        return nullptr;
    auto* dialog = new EditorPickerDialog(window, title, message, mimeType, std::move(completion));
    dialog->open();
    return dialog;
}

EditorPickerDialog::EditorPickerDialog(QWidget* window, const QString& title,
                                       const QString& message, QString mimeType,
                                       Completion completion)
    : QDialog(window), mimeType_(std::move(mimeType)), completion_(std::move(completion)),
      search_(new QLineEdit), list_(new QListWidget), window_(window) {
    setObjectName("editors.picker");
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    if (!message.isEmpty()) {
        auto* label = new QLabel(message);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    search_->setObjectName("editors.picker.search");
    search_->setPlaceholderText(tr("Search"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);
    list_->setObjectName("editors.picker.list");
    list_->setMinimumSize(360, 300);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* choose = buttons->addButton(tr("Choose"), QDialogButtonBox::AcceptRole);
    choose->setDefault(true);
    // Nothing can be chosen until the list has arrived and a visible item is current.
    choose->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, &EditorPickerDialog::filter);
    connect(list_, &QListWidget::currentItemChanged, this,
            [choose](QListWidgetItem* item) { choose->setEnabled(item && !item->isHidden()); });
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    // Choose, Cancel, Escape and activating an item all end here. Without an accepted item and a
    // visible window there is nothing to check, so nullopt is reported at once.
    connect(this, &QDialog::finished, this, [this](int result) {
        QListWidgetItem* item = list_->currentItem();
        if (result != Accepted || !item || !window_ || !window_->isVisible()) {
            finish(std::nullopt);
            deleteLater();
            return;
        }
        // Copied out here because list items may only be touched on the main thread.
        std::string path = item->data(pathRole).toString().toStdString();
        QPointer<EditorPickerDialog> self(this);
        // The check runs on the editor-access thread; the dialog stays (hidden)
        // until it answers so the completion has one owner.
        EditorApplicationWork::pool().start([self, path] {
            std::optional<Result> outcome;
            try {
                outcome = Result(EditorApplicationAccess::selected(path));
            } catch (const EditorPreferencesFailure& failure) {
                // A failure is an outcome of its own, so the caller can tell a rejected
                // application from no choice.
                outcome = Result(failure);
            }
            // Queued to the application object, so this part runs on the main thread, the only
            // place where the dialog is looked at again.
            QMetaObject::invokeMethod(
                qApp,
                [self, outcome] {
                    if (!self)
                        return;
                    // The window may have closed while the check ran, so it is tested again; an
                    // outcome for a hidden window becomes nullopt.
                    self->finish(self->window_ && self->window_->isVisible() ? outcome
                                                                             : std::nullopt);
                    self->deleteLater();
                },
                Qt::QueuedConnection);
        });
    });
    QPointer<EditorPickerDialog> self(this);
    // Started from the constructor so that reading the entries does not hold up showing the
    // dialog.
    EditorApplicationWork::pool().start([self] {
        auto applications = platform::installedDesktopApplications();
        QMetaObject::invokeMethod(
            qApp,
            [self, applications] {
                if (self)
                    self->fill(applications);
            },
            Qt::QueuedConnection);
    });
}

// Puts the applications that list the MIME type first and the rest after them, each group in the
// order received. The groups hold pointers into the argument, so they are used only within this
// call.
void EditorPickerDialog::fill(const std::vector<platform::DesktopApplication>& applications) {
    std::vector<const platform::DesktopApplication*> fitting, others;
    for (const auto& application : applications) {
        if (!platform::opensFileAsArgument(application.entry))
            continue;
        bool noDisplay = false;
        // A NoDisplay value that cannot be read as a boolean throws; the entry then counts as
        // visible.
        try {
            noDisplay = application.entry.boolean("NoDisplay").value_or(false);
        } catch (const std::invalid_argument&) {
        }
        if (noDisplay)
            continue;
        (listsMimeType(application, mimeType_) ? fitting : others).push_back(&application);
    }
    for (const auto* group : {&fitting, &others})
        for (const platform::DesktopApplication* application : *group) {
            auto* item = new QListWidgetItem(
                QString::fromStdString(platform::desktopApplicationName(*application)), list_);
            if (auto icon = application->entry.string("Icon"))
                item->setIcon(QIcon::fromTheme(QString::fromStdString(*icon)));
            if (auto comment = application->entry.string("Comment"))
                item->setToolTip(QString::fromStdString(*comment));
            item->setData(pathRole, QString::fromStdString(application->path));
        }
    // The user may have typed a search before the list arrived, so it is applied to the new items.
    filter();
}

// Hides rows instead of removing them, so clearing the search brings them all back. Case is
// ignored: "edit" keeps "Text Editor".
void EditorPickerDialog::filter() {
    QString text = search_->text().trimmed();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

void EditorPickerDialog::finish(std::optional<Result> result) {
    if (!completion_)
        return;
    // Emptied before the call, so a second finish(), even one from inside the completion, does
    // nothing.
    auto completion = std::exchange(completion_, {});
    completion(std::move(result));
}

} // namespace tervalane
