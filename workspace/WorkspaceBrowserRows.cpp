/*
 * Turns the full rows of each pane into a filtered list and then into the sorted listing for a
 * given order. Both results are built on first request and kept per pane until dropListings
 * discards them, so new rows or a new filter must drop them before changed is emitted. Typed text
 * is recorded at once but applied after a pause, and applying it trims the selection to the rows
 * still shown.
 */
#include "platform/qt/EventLoop.h"
#include "workspace/NameFilter.h"
#include "workspace/WorkspaceModel.h"

#include <chrono>

namespace tervalane {

namespace {

// Typing is applied only once it pauses this long, so the table is not
// filtered again on every key.
constexpr std::chrono::milliseconds filterPause{150};

bool hiddenName(const std::string& name) {
    return !name.empty() && name.front() == '.';
}

} // namespace

// The window's focus owner is read when the request is made, before the request can move the
// focus; without a window it is null.
WorkspaceModel::BrowserFocusRequest::BrowserFocusRequest(Pane pane, WorkspaceWindow* window)
    : pane_(pane), window_(window), previousResponder_(window ? window->focusOwner() : nullptr) {}

void WorkspaceModel::setLocalRows(std::vector<FileRow> rows) {
    TERVALANE_ASSERT_MAIN_THREAD();
    localRows_ = std::move(rows);
    // The caches go before the signal, because a listener that calls rows or listing from it would
    // otherwise get the old files.
    dropListings(Pane::local);
    emit changed();
}

void WorkspaceModel::setRemoteRows(std::vector<FileRow> rows) {
    TERVALANE_ASSERT_MAIN_THREAD();
    remoteRows_ = std::move(rows);
    dropListings(Pane::remote);
    emit changed();
}

void WorkspaceModel::setLocalSelection(std::set<std::string> ids) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(localSelection_, std::move(ids));
}

void WorkspaceModel::setRemoteSelection(std::set<std::string> ids) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(remoteSelection_, std::move(ids));
}

const std::set<std::string>& WorkspaceModel::selectionOf(Pane pane) const {
    return pane == Pane::local ? localSelection_ : remoteSelection_;
}

void WorkspaceModel::setSelection(Pane pane, std::set<std::string> ids) {
    if (pane == Pane::local)
        setLocalSelection(std::move(ids));
    else
        setRemoteSelection(std::move(ids));
}

// This is the text as typed for the focused pane, which can be ahead of activeFilter while a pause
// is running.
std::string WorkspaceModel::filter() const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const auto typed = typedFilters_.find(focusedPane_);
    return typed == typedFilters_.end() ? std::string() : typed->second;
}

void WorkspaceModel::setFilter(std::string text) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The pane typed into, even when the focus moves before the pause ends.
    const Pane pane = focusedPane_;
    typedFilters_[pane] = text;
    // The timer is not stopped, only told to do nothing. Typing "a" and then "ab" within 150 ms
    // leaves two timers: the first finds its own flag set, and the second applies "ab".
    if (const auto waiting = pendingFilters_.find(pane); waiting != pendingFilters_.end())
        waiting->second->cancelled = true;
    auto apply = std::make_shared<PendingFilter>();
    // The map and the timer share this object, so a later setFilter or clearFilter can reach the
    // flag the timer will test.
    pendingFilters_[pane] = apply;
    emit changed();
    timers_->schedule(filterPause, this, [this, pane, apply, text = std::move(text)] {
        // A superseded apply may have its delay end anyway: it does nothing.
        if (apply->cancelled)
            return;
        applyFilter(pane, text);
    });
}

void WorkspaceModel::applyFilter(Pane pane, const std::string& text) {
    // Typing a letter and deleting it again within the pause ends here, with the cached listings
    // and the selection untouched.
    if (activeFilter(pane) == text)
        return;
    // The order matters: keepVisibleSelection calls rows, which must find no cached list and the
    // new text, or it would trim the selection against the old filter.
    dropListings(pane);
    appliedFilters_[pane] = text;
    emit changed();
    keepVisibleSelection(pane);
}

std::string WorkspaceModel::activeFilter(Pane pane) const {
    TERVALANE_ASSERT_MAIN_THREAD();
    const auto applied = appliedFilters_.find(pane);
    return applied == appliedFilters_.end() ? std::string() : applied->second;
}

void WorkspaceModel::clearFilter(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A waiting apply would otherwise put the old text back when its delay ends. Unlike setFilter,
    // this takes effect without a pause.
    if (const auto waiting = pendingFilters_.find(pane); waiting != pendingFilters_.end()) {
        waiting->second->cancelled = true;
        pendingFilters_.erase(waiting);
    }
    typedFilters_[pane].clear();
    appliedFilters_[pane].clear();
    dropListings(pane);
    emit changed();
}

// The sorted listing is built from the filtered one, so neither may outlive the other's input.
void WorkspaceModel::dropListings(Pane pane) {
    sortedListings_.erase(pane);
    filteredListings_.erase(pane);
}

void WorkspaceModel::keepVisibleSelection(Pane pane) {
    const std::set<std::string>& selected = selectionOf(pane);
    if (selected.empty())
        return;
    std::set<std::string> visible;
    for (const FileRow& row : rows(pane))
        if (selected.contains(row.id()))
            visible.insert(row.id());
    // The visible ids are a subset of the selected ones, so equal sizes mean equal sets and
    // nothing needs setting. With three ids selected and one filtered out, the selection becomes
    // the other two.
    if (visible.size() != selected.size())
        setSelection(pane, std::move(visible));
}

// The reference points into the cache, so it must not be kept past the next dropListings for the
// pane.
const std::vector<FileRow>& WorkspaceModel::rows(Pane pane) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // The cached list does not record showHidden_, so a change of that setting takes effect here
    // only after the listings are dropped.
    if (const auto cached = filteredListings_.find(pane); cached != filteredListings_.end())
        return cached->second;
    const NameFilter filter(activeFilter(pane));
    std::vector<FileRow> shown;
    for (const FileRow& row : pane == Pane::local ? localRows_ : remoteRows_)
        if ((showHidden_ || !hiddenName(row.name())) && filter.matches(row.name()))
            shown.push_back(row);
    return filteredListings_.insert_or_assign(pane, std::move(shown)).first->second;
}

const WorkspaceModel::ListingCache&
WorkspaceModel::listing(Pane pane, const std::vector<FileRowComparator>& order) {
    TERVALANE_ASSERT_MAIN_THREAD();
    // A hit needs the same column order and the same folder placement. The filter need not be
    // compared, since applying one drops this entry.
    if (const auto cached = sortedListings_.find(pane);
        cached != sortedListings_.end() && cached->second.order == order &&
        cached->second.foldersFirst == foldersFirst_)
        return cached->second;
    // The random UUID names this build of the listing: a cache hit returns the same one and a
    // rebuild gets a new one, so two listings can be told apart without comparing their rows.
    ListingCache sorted{order, foldersFirst_, FileRow::sorted(rows(pane), order, foldersFirst_),
                        Uuid::random()};
    return sortedListings_.insert_or_assign(pane, std::move(sorted)).first->second;
}

void WorkspaceModel::setRequestSearchFocus(std::int64_t requests) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(requestSearchFocus_, requests);
}

void WorkspaceModel::setBrowserFocusRequest(std::shared_ptr<const BrowserFocusRequest> request) {
    TERVALANE_ASSERT_MAIN_THREAD();
    publish(browserFocusRequest_, std::move(request));
}

} // namespace tervalane
