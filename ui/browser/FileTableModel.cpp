/*
 * Supplies a table view with the cells of a flat listing, read from a vector of rows that is
 * replaced as a whole. Painting goes through data(), which picks the answer by role and takes most
 * texts from columnText(); tool tips and accessible texts ask data() again for the display text,
 * except for dates. Kind texts are kept per row, so that cache must stay the same length as the
 * rows. The setters for font, dates and editable row send no change signal, so the view has to be
 * refreshed by the caller.
 */
#include "ui/browser/FileTableModel.h"

#include "ui/browser/BrowserColumns.h"
#include "ui/browser/RelativeDateText.h"
#include "ui/common/ByteCountText.h"

namespace tervalane {

namespace {

// The values index browserColumns: headerData() takes the title from there while columnText()
// switches on these names, so both must keep the same order.
enum Column { name, size, modified, kind, owner, group, permissions };

const QString dash = QStringLiteral("\u2014");

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

FileTableModel::FileTableModel(QObject* parent) : QAbstractTableModel(parent) {
    setTextSize(13);
}

// The reset makes attached views drop their indexes and selection. The kind cache is resized with
// the rows and emptied, since an old text would otherwise show for whichever row now has that
// number. The editable row is cleared for the same reason.
void FileTableModel::setRows(std::vector<FileRow> rows, const Uuid& revision) {
    beginResetModel();
    rows_ = std::move(rows);
    revision_ = revision;
    kindTexts_.assign(rows_.size(), std::nullopt);
    editableRow_.reset();
    endResetModel();
}

void FileTableModel::setTextSize(int points) {
    // The setting's points are the platform's device-independent ones, which
    // are Qt's logical pixels: the row height (size + 9) is counted in them.
    font_ = QFont();
    font_.setPixelSize(points);
}

QString FileTableModel::columnText(const FileRow& row, int column) const {
    switch (column) {
    case name:
        return text(row.name());
    case size:
        return row.size() ? byteCountText(*row.size()) : dash;
    case modified:
        // A date from a LIST line is approximate; the column text marks it so.
        if (relativeDates_ && row.modified() &&
            !(row.remoteEntry && row.remoteEntry->legacyModifiedDate))
            return relativeDateText(*row.modified(), Date::now());
        // Also reached with relative dates on, when the row has no date or only an approximate
        // one.
        return text(row.modifiedColumnText());
    case kind:
        return text(row.kindText());
    case owner:
        return text(row.ownerText());
    case group:
        return text(row.groupText());
    case permissions:
        return text(row.permissionText());
    default:
        return dash;
    }
}

int FileTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(browserColumns.size());
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    // Rows and columns count from zero, so with 3 rows the index row 3 already gets an empty
    // value.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const FileRow& row = rows_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == kind) {
            // The cache is mutable because data() is const. Only kind texts are kept: a relative
            // date would go stale as time passes.
            std::optional<QString>& cached = kindTexts_[static_cast<std::size_t>(index.row())];
            if (!cached)
                cached = columnText(row, column);
            return *cached;
        }
        return columnText(row, column);
    case Qt::DecorationRole:
        if (column == name)
            return icons_.icon(row);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (column == size ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::FontRole:
        return font_;
    case Qt::ToolTipRole: {
        // For Modified the tip shows the full date rather than the cell's text; other columns
        // repeat what the cell displays.
        const QString plain =
            column == modified ? text(row.modifiedText()) : data(index, Qt::DisplayRole).toString();
        // As markup around the escaped text: a name like "<b>x" shows as
        // typed, never formatted.
        return QStringLiteral("<p style='white-space:pre'>") + plain.toHtmlEscaped() +
               QStringLiteral("</p>");
    }
    case Qt::AccessibleTextRole:
        return column == modified ? text(row.modifiedText())
                                  : data(index, Qt::DisplayRole).toString();
    default:
        return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(browserColumns[static_cast<std::size_t>(section)].identifier);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (section == size ? Qt::AlignRight : Qt::AlignLeft));
    // The first click on a column sorts it ascending, whatever the last one did.
    if (role == Qt::InitialSortOrderRole)
        return static_cast<int>(Qt::AscendingOrder);
    return {};
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Qt's views start a drag only from rows that allow one.
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    // An empty editableRow_ equals no row number, so without a rename no cell is editable.
    if (index.column() == name && editableRow_ == index.row())
        flags |= Qt::ItemIsEditable;
    return flags;
}

} // namespace tervalane
