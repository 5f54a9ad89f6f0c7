/*
 * Presents the window model's visible nodes as a table without keeping rows of its own: they are
 * read from window_.visible() on each request. Edits go the other way, from setData to
 * window_.choose(), and views learn of the outcome through the window model's changed signal,
 * which windowChanged turns into a reset or a refresh of the Action column. data, flags and
 * setData sort rows alike: version pairs first, then rows with a single action, then the rest.
 */
#include "ui/compare/CompareTableModel.h"

#include "ui/common/ByteCountText.h"
#include "ui/compare/CompareWindowModel.h"

#include <QStringList>

namespace tervalane {

namespace {

const QString dash = QStringLiteral("—");

// A folder's listed size says nothing about its contents.
QString sizeText(const std::optional<DirectoryComparison::Item>& item) {
    // A missing side, a directory or an unknown size gives the dash; a known size of 0 still reads
    // "Zero KB".
    return item && item->kind != EntryKind::directory && item->size ? byteCountText(*item->size)
                                                                    : dash;
}

QString text(std::string_view raw) {
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

} // namespace

CompareTableModel::CompareTableModel(CompareWindowModel& window, QObject* parent)
    : QAbstractTableModel(parent), window_(window), revision_(window.rowsRevision()) {
    connect(&window_, &CompareWindowModel::changed, this, &CompareTableModel::windowChanged);
}

// A different revision resets the whole model, which makes views drop their selection and open
// editors. With the same revision only the Action cells are refreshed, and those survive.
void CompareTableModel::windowChanged() {
    if (window_.rowsRevision() != revision_) {
        beginResetModel();
        revision_ = window_.rowsRevision();
        endResetModel();
        return;
    }
    // A choice can reach other rows (a folder's descendants).
    if (rowCount() > 0)
        emit dataChanged(index(0, action), index(rowCount() - 1, action));
}

// A table has no children, so a valid parent yields zero.
int CompareTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(window_.visible().size());
}

int CompareTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::columns;
}

QVariant CompareTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case action:
        return QStringLiteral("Action");
    case path:
        return QStringLiteral("Relative path");
    case comparison:
        return QStringLiteral("Comparison");
    case computer:
        return QStringLiteral("Computer");
    case server:
        return QStringLiteral("Server");
    }
    return {};
}

QVariant CompareTableModel::data(const QModelIndex& index, int role) const {
    const auto& rows = window_.visible();
    // The rows are read live, so an index can outlast its row.
    if (!index.isValid() || index.row() >= int(rows.size()))
        return {};
    const FolderComparison::Node& node = rows[std::size_t(index.row())];
    if (index.column() == action) {
        if (node.hasVersionsToReview()) {
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return text(title(window_.actionOf(node)));
            if (role == pickerRole) {
                QStringList choices;
                for (FolderSyncAction each : window_.pickerActions())
                    choices << text(title(each));
                return choices;
            }
            if (role == Qt::AccessibleTextRole)
                return QStringLiteral("Action for ") + QString::fromStdString(node.name());
            return {};
        }
        const std::optional<FolderSyncAction> single = window_.singleAction(node);
        if (role == Qt::DisplayRole)
            return single ? text(title(*single)) : dash;
        // A checked box stands for the row's one possible action; unchecked covers any other
        // choice, skip included.
        if (single && role == Qt::CheckStateRole)
            return window_.actionOf(node) == *single ? Qt::Checked : Qt::Unchecked;
        if (single && role == Qt::AccessibleTextRole)
            return text(title(*single)) + " " + QString::fromStdString(node.name());
        return {};
    }
    // Tooltips repeat the cell's text, so a cut-off name can still be read whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case path:
        return QString::fromStdString(node.name());
    case comparison:
        return text(DirectoryComparison::title(node.difference));
    case computer:
        return sizeText(node.local);
    case server:
        return sizeText(node.remote);
    }
    return {};
}

Qt::ItemFlags CompareTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const auto& rows = window_.visible();
    if (index.column() != action || index.row() >= int(rows.size()))
        return flags;
    const FolderComparison::Node& node = rows[std::size_t(index.row())];
    // The checks match those in data(), so a row gets an editable title or a check box, not both.
    if (node.hasVersionsToReview())
        return flags | Qt::ItemIsEditable;
    if (window_.singleAction(node))
        return flags | Qt::ItemIsUserCheckable;
    return flags;
}

// Returns true once a choice is passed on, but emits no dataChanged itself; the refresh comes
// through windowChanged.
bool CompareTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const auto& rows = window_.visible();
    if (index.column() != action || index.row() >= int(rows.size()))
        return false;
    // A copy: choosing changes what the window model holds.
    const FolderComparison::Node node = rows[std::size_t(index.row())];
    if (role == Qt::EditRole && node.hasVersionsToReview()) {
        const std::optional<FolderSyncAction> chosen =
            folderSyncActionFromTitle(value.toString().toStdString());
        // Rejects a title that maps to no action and an action the current direction does not
        // permit; nothing is chosen then.
        if (!chosen || !permits(window_.direction(), *chosen))
            return false;
        window_.choose(*chosen, node);
        return true;
    }
    const std::optional<FolderSyncAction> single = window_.singleAction(node);
    if (role == Qt::CheckStateRole && single) {
        // Clearing the box chooses skip rather than leaving the action unset.
        window_.choose(value.toInt() == Qt::Checked ? *single : FolderSyncAction::skip, node);
        return true;
    }
    return false;
}

} // namespace tervalane
