/*
 * Keeps a copy of the root workspace's connection events and derives from it the rows, server
 * choices, placeholder and copied text. The workspace's changed signal leads to follow(), which
 * refreshes the copy; setters and the export emit changed() in turn, so that a listener reads the
 * state again. An export builds its text on the calling thread, writes it on a pool thread and
 * then returns to record the outcome.
 */
#include "ui/log/ConnectionLogPresenter.h"

#include "platform/FileSystem.h"
#include "platform/qt/WorkerCall.h"
#include "workspace/NameFilter.h"
#include "workspace/WorkspaceModel.h"

#include <algorithm>
#include <set>

namespace tervalane {

ConnectionLogPresenter::ConnectionLogPresenter(WorkspaceModel& root, QObject* parent)
    : QObject(parent), root_(root) {
    writer_.setMaxThreadCount(1);
    connect(&root_, &WorkspaceModel::changed, this, &ConnectionLogPresenter::follow);
    // Takes over the events that were logged before this object existed.
    follow();
}

ConnectionLogPresenter::~ConnectionLogPresenter() {
    // Lets a write in progress finish, blocking until then.
    writer_.waitForDone();
}

void ConnectionLogPresenter::follow() {
    const std::vector<ConnectionEvent>& now = root_.events();
    // The log only grows at its end, loses its oldest or is emptied, so its
    // size and its two ends tell whether it changed.
    const auto same = [&] {
        // Size alone is not enough: if events 1 to 5 become 2 to 6, there are still five. The
        // empty check comes first because front() and back() need an element.
        return now.size() == events_.size() &&
               (now.empty() ||
                (now.front().id == events_.front().id && now.back().id == events_.back().id));
    };
    if (same())
        return;
    events_ = now;
    // When the chosen server's last event is gone, it is no longer among the choices either, so
    // the filter falls back to all servers.
    if (site_ != 0 && std::none_of(events_.begin(), events_.end(),
                                   [&](const ConnectionEvent& e) { return e.site == site_; }))
        site_ = 0;
    emit changed();
}

QString ConnectionLogPresenter::siteName(std::int64_t site) const {
    return QString::fromStdString(root_.eventSiteName(site));
}

std::vector<ConnectionEvent> ConnectionLogPresenter::rows() const {
    const NameFilter filter(query_.toStdString());
    std::vector<ConnectionEvent> rows;
    for (auto event = events_.rbegin(); event != events_.rend(); ++event) {
        if (site_ != 0 && event->site != site_)
            continue;
        // The server's name is looked up only if the line itself does not match.
        if (query_.isEmpty() || filter.matches(event->line()) ||
            filter.matches(root_.eventSiteName(event->site)))
            rows.push_back(*event);
    }
    return rows;
}

std::vector<ConnectionLogPresenter::ServerChoice> ConnectionLogPresenter::serverChoices() const {
    // The set drops repeated sites and puts them in ascending order.
    std::set<std::int64_t> sites;
    for (const ConnectionEvent& event : events_)
        sites.insert(event.site);
    std::vector<ServerChoice> choices{{0, QStringLiteral("All Servers")}};
    for (const std::int64_t site : sites)
        choices.push_back({site, siteName(site)});
    return choices;
}

ConnectionLogPresenter::Placeholder ConnectionLogPresenter::placeholder() const {
    if (events_.empty())
        return Placeholder::noEvents;
    // There are events here, so empty rows mean that the filters hide them all.
    return rows().empty() ? Placeholder::noMatches : Placeholder::none;
}

void ConnectionLogPresenter::setQuery(const QString& query) {
    if (query == query_)
        return;
    query_ = query;
    emit changed();
}

void ConnectionLogPresenter::setSite(std::int64_t site) {
    if (site == site_)
        return;
    site_ = site;
    emit changed();
}

void ConnectionLogPresenter::clearFilters() {
    query_.clear();
    site_ = 0;
    emit changed();
}

void ConnectionLogPresenter::requestSearchFocus() {
    // A counter, not a flag: a second request in a row is a new value too, and nobody has to reset
    // it.
    ++searchFocus_;
    emit changed();
}

std::string ConnectionLogPresenter::logText(const std::vector<ConnectionEvent>& events) {
    std::string text;
    for (const ConnectionEvent& event : events)
        text += event.line() + "\n";
    return text;
}

QString ConnectionLogPresenter::copiedText() const {
    return QString::fromStdString(logText(rows()));
}

void ConnectionLogPresenter::setConfirmClear(bool shown) {
    if (shown == confirmClear_)
        return;
    confirmClear_ = shown;
    emit changed();
}

// The search text is kept. The last changed() is needed even if the log was already empty, because
// the confirmation closes.
void ConnectionLogPresenter::clearLog() {
    confirmClear_ = false;
    site_ = 0;
    root_.clearEvents();
    emit changed();
}

void ConnectionLogPresenter::clearExportError() {
    if (!exportError_)
        return;
    exportError_.reset();
    emit changed();
}

void ConnectionLogPresenter::exportEvents(std::string path, std::vector<ConnectionEvent> events) {
    if (exporting_)
        return;
    // Set before the write starts, so that a second request is turned away until write() resets
    // it.
    exporting_ = true;
    emit changed();
    write(this, writer_, std::move(path), logText(events));
}

// Static and given a QPointer, because the presenter may be destroyed while the write is awaited.
// Path and text are taken by value, so they live in the coroutine and not with the caller.
QCoro::Task<> ConnectionLogPresenter::write(QPointer<ConnectionLogPresenter> self,
                                            QThreadPool& pool, std::string path, std::string text) {
    std::optional<QString> failure;
    try {
        auto writing = onWorker(self, pool, [path = std::move(path), text = std::move(text)] {
            platform::replaceFile(path, text, 0644);
            return true;
        });
        co_await writing;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what()) + QStringLiteral("\n\n") +
                  QString::fromLatin1(exportAdvice);
    }
    // Past this check the members can be used; before it, self may be null.
    if (!self)
        co_return;
    self->exporting_ = false;
    // After a success failure is empty, which also clears the error of an earlier export.
    self->exportError_ = std::move(failure);
    emit self->changed();
}

} // namespace tervalane
