#pragma once

#include "workspace/ConnectionEvent.h"

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <unicode/datefmt.h>
#include <vector>

namespace tervalane {

// The log table's five columns over the shown events: Time (the local time
// of day with seconds; the date and time as its tool tip), Server, Protocol,
// Event and Code. Main thread only.
class ConnectionLogTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { time, server, protocol, event, code };
    static constexpr int columns = 5;

    // siteName gives a site's display name, host and port while known.
    explicit ConnectionLogTableModel(std::function<QString(std::int64_t)> siteName,
                                     QObject* parent = nullptr);
    ~ConnectionLogTableModel() override;

    void setRows(std::vector<ConnectionEvent> rows);
    const std::vector<ConnectionEvent>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString formatted(const icu::DateFormat& format, const Date& date) const;

    std::function<QString(std::int64_t)> siteName_;
    std::vector<ConnectionEvent> rows_;
    std::unique_ptr<icu::DateFormat> timeOfDay_;
    std::unique_ptr<icu::DateFormat> dateAndTime_;
};

} // namespace tervalane
