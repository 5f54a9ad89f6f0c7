#pragma once

#include "workspace/ConnectionEvent.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class WorkspaceModel;

// The connection log window's state over the root workspace: its own copy
// of the events, the server filter and the search text, and the export in
// progress. The window draws it and writes the user's choices back here.
// Main thread only.
class ConnectionLogPresenter final : public QObject {
    Q_OBJECT

public:
    enum class Placeholder { none, noEvents, noMatches };

    struct ServerChoice {
        // 0: all servers.
        std::int64_t site = 0;
        QString title;
        friend bool operator==(const ServerChoice&, const ServerChoice&) = default;
    };

    static constexpr const char* exportAdvice =
        "Choose a writable destination with enough free space, then export again.";

    explicit ConnectionLogPresenter(WorkspaceModel& root, QObject* parent = nullptr);
    ~ConnectionLogPresenter() override;

    // Oldest first, as the workspace holds them.
    const std::vector<ConnectionEvent>& events() const { return events_; }
    // The events shown: newest first, of the chosen server, matching the
    // search in their line or their server's name.
    std::vector<ConnectionEvent> rows() const;
    // "All Servers", then each site of the log in ascending order.
    std::vector<ServerChoice> serverChoices() const;
    Placeholder placeholder() const;
    QString siteName(std::int64_t site) const;

    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    std::int64_t site() const { return site_; }
    void setSite(std::int64_t site);
    void clearFilters();
    std::int64_t searchFocus() const { return searchFocus_; }
    void requestSearchFocus();

    bool canCopy() const { return !rows().empty(); }
    bool canExport() const { return !exporting_ && !rows().empty(); }
    bool canClear() const { return !events_.empty(); }
    // The shown events' lines, newest first, each ending in a line feed.
    QString copiedText() const;
    static std::string logText(const std::vector<ConnectionEvent>& events);

    bool confirmClear() const { return confirmClear_; }
    void setConfirmClear(bool shown);
    // "Clear Log" in the confirmation: the whole log, and the server filter.
    void clearLog();

    bool exporting() const { return exporting_; }
    const std::optional<QString>& exportError() const { return exportError_; }
    void clearExportError();
    // Writes the events' log text to path, replacing a file there whole; a
    // request while one writes is ignored. A failure sets exportError.
    void exportEvents(std::string path, std::vector<ConnectionEvent> events);

signals:
    void changed();

private:
    void follow();
    static QCoro::Task<> write(QPointer<ConnectionLogPresenter> self, QThreadPool& pool,
                               std::string path, std::string text);

    WorkspaceModel& root_;
    std::vector<ConnectionEvent> events_;
    QString query_;
    std::int64_t site_ = 0;
    std::int64_t searchFocus_ = 0;
    bool confirmClear_ = false;
    std::optional<QString> exportError_;
    bool exporting_ = false;
    QThreadPool writer_;
};

} // namespace tervalane
