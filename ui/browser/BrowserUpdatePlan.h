#pragma once

#include "platform/Uuid.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace tervalane {

// What one update of a browser table must do with new inputs, decided apart
// from any widget so the rules can be checked on their own.
struct BrowserUpdateFacts {
    // The table's row height now and the one the text size asks for.
    int rowHeight = 0;
    int wantedRowHeight = 0;
    // The relative-dates setting the cells were last filled with, and now.
    bool lastRelativeDates = false;
    bool relativeDates = false;
    // An inline rename is open.
    bool renaming = false;
    std::optional<Uuid> lastRevision;
    Uuid revision;
    const std::set<std::string>* lastSelection = nullptr;
    const std::set<std::string>* selection = nullptr;
};

struct BrowserUpdatePlan {
    // Set the row height (and remember the dates setting): the height or the
    // dates setting changed.
    bool applyRowHeight = false;
    // Fill every cell again because the text size or date style changed;
    // held back while a rename is open, which only takes the new height.
    bool reloadForStyle = false;
    // The new revision brings rows the table does not show yet.
    bool reloadRows = false;
    bool cancelRename = false;
    // Remember the revision as shown.
    bool storeRevision = false;
    // Push the selection into the table; otherwise only the focus request is
    // looked at.
    bool pushSelection = false;
};

// rowsChanged tells whether the new rows differ from the ones shown; it is
// asked only for a new revision during a rename, since comparing every row
// costs more than reloading otherwise.
BrowserUpdatePlan planBrowserUpdate(const BrowserUpdateFacts& facts,
                                    const std::function<bool()>& rowsChanged);

} // namespace tervalane
