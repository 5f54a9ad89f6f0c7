/*
 * Offers a list of connection events to a Qt view as a flat, read-only table with one event per
 * row. setRows() replaces the whole list, and data() then formats each cell on request, with ICU
 * for the times and the given function for server names.
 */
#include "ui/log/ConnectionLogTableModel.h"

#include <unicode/locid.h>

namespace tervalane {

// ICU's factories can return null, so data() tests each format before using it.
ConnectionLogTableModel::ConnectionLogTableModel(std::function<QString(std::int64_t)> siteName,
                                                 QObject* parent)
    : QAbstractTableModel(parent), siteName_(std::move(siteName)),
      timeOfDay_(
          icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, icu::Locale::getDefault())),
      dateAndTime_(icu::DateFormat::createDateTimeInstance(
          icu::DateFormat::kShort, icu::DateFormat::kShort, icu::Locale::getDefault())) {}

ConnectionLogTableModel::~ConnectionLogTableModel() = default;

void ConnectionLogTableModel::setRows(std::vector<ConnectionEvent> rows) {
    // A reset makes views drop their selection and current cell, so equal rows must not cause one.
    if (rows == rows_)
        return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int ConnectionLogTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ConnectionLogTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QString ConnectionLogTableModel::formatted(const icu::DateFormat& format, const Date& date) const {
    icu::UnicodeString text;
    // ICU counts milliseconds since 1970.
    format.format(date.unixSeconds() * 1000.0, text);
    std::string bytes;
    text.toUTF8String(bytes);
    return QString::fromStdString(bytes);
}

QVariant ConnectionLogTableModel::data(const QModelIndex& index, int role) const {
    // rowCount() without an argument counts the top level, so an index past the current rows
    // yields an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ConnectionEvent& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Column::time:
            return timeOfDay_ ? formatted(*timeOfDay_, row.time) : QString();
        case Column::server:
            // Looked up on each request and not stored with the row.
            return siteName_(row.site);
        case Column::protocol:
            return QString::fromUtf8(row.mode.rawValue());
        case Column::event:
            return QString::fromUtf8(displayText(row.action));
        case Column::code:
            return QString::fromStdString(row.code);
        }
    }
    if (role == Qt::ToolTipRole) {
        // Tool tips are rich text when they look like it: a host name must
        // not be read as markup.
        if (index.column() == Column::time && dateAndTime_)
            return formatted(*dateAndTime_, row.time).toHtmlEscaped();
        // Escaping turns "<" into "&lt;", so the name appears as typed. The cell text above is
        // left unescaped.
        if (index.column() == Column::server)
            return siteName_(row.site).toHtmlEscaped();
    }
    return {};
}

QVariant ConnectionLogTableModel::headerData(int section, Qt::Orientation orientation,
                                             int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column number, so the order has to match Column and there must be a title for
    // each of the columns.
    static const char* const titles[] = {"Time", "Server", "Protocol", "Event", "Code"};
    return section >= 0 && section < columns ? QString::fromLatin1(titles[section]) : QVariant();
}

} // namespace tervalane
