#pragma once

#include <QAbstractTableModel>
#include <cstdint>

namespace tervalane {

class CompareWindowModel;

// The Compare Folders window's rows: the window model's visible nodes in
// the review's order. The Action column is a check state for a one-sided
// row, an editable action title for a version pair (the delegate's picker)
// and "—" otherwise; the sizes are in decimal file style.
class CompareTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { action, path, comparison, computer, server, columns };
    // The actions a version pair's picker offers, as a list of titles.
    static constexpr int pickerRole = Qt::UserRole + 1;

    explicit CompareTableModel(CompareWindowModel& window, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void windowChanged();

    CompareWindowModel& window_;
    std::uint64_t revision_;
};

} // namespace tervalane
