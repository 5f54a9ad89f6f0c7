/*
 * Weighs the inputs a table last showed against the new ones and answers with flags for the caller
 * to carry out.
 */
#include "ui/browser/BrowserUpdatePlan.h"

namespace tervalane {

BrowserUpdatePlan planBrowserUpdate(const BrowserUpdateFacts& facts,
                                    const std::function<bool()>& rowsChanged) {
    BrowserUpdatePlan plan;
    if (facts.rowHeight != facts.wantedRowHeight ||
        facts.lastRelativeDates != facts.relativeDates) {
        plan.applyRowHeight = true;
        plan.reloadForStyle = !facts.renaming;
    }
    const bool newRevision = !facts.lastRevision || *facts.lastRevision != facts.revision;
    if (newRevision)
        // A relisting that brought the same rows must not end the rename.
        plan.reloadRows = !(facts.renaming && facts.lastRevision) || rowsChanged();
    plan.cancelRename = plan.reloadRows && facts.renaming;
    // Two missing sets count as equal and one missing set as a change; two present sets compare by
    // content, so an equal copy at another address is no change.
    const bool sameSelection = facts.lastSelection && facts.selection
                                   ? *facts.lastSelection == *facts.selection
                                   : facts.lastSelection == facts.selection;
    if (!newRevision && sameSelection)
        return plan;
    plan.storeRevision = newRevision;
    plan.pushSelection = true;
    return plan;
}

} // namespace tervalane
