#pragma once

#include "platform/Uuid.h"
#include "ui/browser/FileTypeIcons.h"
#include "workspace/FileRow.h"

#include <QAbstractTableModel>
#include <QFont>
#include <optional>
#include <vector>

namespace tervalane {

// The cells of one browser pane: a copy of the workspace's sorted rows with
// their revision, in the seven columns of browserColumns. The model never
// sorts or filters; a new listing replaces the rows as a whole.
//
// Roles: display (the column text), decoration (the Name column's 16-point
// type icon), alignment (Size right), font (the browser text size), tool tip
// (escaped, so a name is never read as markup; the full date for Modified)
// and accessible text (the same, plain).
class FileTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit FileTableModel(QObject* parent = nullptr);

    void setRows(std::vector<FileRow> rows, const Uuid& revision);
    const std::vector<FileRow>& rows() const { return rows_; }
    const std::optional<Uuid>& revision() const { return revision_; }

    // The cells' text size in points (logical pixels) and whether dates read relative to now;
    // the table reloads the cells after changing either.
    void setTextSize(int points);
    void setRelativeDates(bool relative) { relativeDates_ = relative; }

    // The one Name cell an inline rename may edit; none otherwise.
    void setEditableRow(std::optional<int> row) { editableRow_ = row; }

    // The text a column shows for a row.
    QString columnText(const FileRow& row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<FileRow> rows_;
    std::optional<Uuid> revision_;
    // Kind texts by row, worked out on first paint.
    mutable std::vector<std::optional<QString>> kindTexts_;
    mutable FileTypeIcons icons_;
    QFont font_;
    bool relativeDates_ = false;
    std::optional<int> editableRow_;
};

} // namespace tervalane
