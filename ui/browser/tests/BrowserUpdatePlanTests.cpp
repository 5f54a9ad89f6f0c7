/*
 * Runs planBrowserUpdate() through a list of cases, with no table or application needed. A case
 * gives what the table last showed and what is wanted now, then the flags the plan has to return.
 * The row comparison is handed in as a callback, and the test also checks whether it was called:
 * that happens only for a new revision during a rename.
 */
#include "ui/browser/BrowserUpdatePlan.h"

#include <gtest/gtest.h>

namespace tervalane {
namespace {

TEST(BrowserUpdatePlan, DecidesReloadsSelectionAndRename) {
    const Uuid shown = Uuid::random();
    const Uuid fresh = Uuid::random();
    const std::set<std::string> before{"a"};
    const std::set<std::string> after{"a", "b"};
    // The ids "ghost" match no row; the plan pushes them like any other and
    // the table skips them.
    const std::set<std::string> unknown{"ghost"};

    struct Case {
        const char* name;
        int rowHeight;
        bool lastRelative, relative, renaming;
        // Empty before the first update, which therefore counts as a new revision.
        std::optional<Uuid> lastRevision;
        Uuid revision;
        const std::set<std::string>* selection;
        // What the callback answers. Where it is not to be called this stays false, so a reload in
        // such a case cannot have come from it.
        bool rowsChanged;
        // Expected.
        bool applyRowHeight, reloadForStyle, reloadRows, cancelRename, storeRevision, pushSelection;
        bool asksRows;
    };
    // The wanted height is 22 throughout, so 18 means a changed text size. In the cancelled
    // rename, the new revision asks for the comparison, which answers true; reloadRows,
    // cancelRename, storeRevision and pushSelection follow. With equal rows the first two stay
    // false, but the revision is stored all the same.
    const Case cases[] = {
        {"same revision and selection: nothing but the focus", 22, false, false, false, shown,
         shown, &before, false, false, false, false, false, false, false, false},
        {"same revision, new selection: pushed", 22, false, false, false, shown, shown, &after,
         false, false, false, false, false, false, true, false},
        {"first update reloads without comparing", 22, false, false, false, std::nullopt, fresh,
         &before, false, false, false, true, false, true, true, false},
        {"new revision reloads without comparing", 22, false, false, false, shown, fresh, &before,
         false, false, false, true, false, true, true, false},
        {"new revision, equal rows, during a rename: kept", 22, false, false, true, shown, fresh,
         &before, false, false, false, false, false, true, true, true},
        {"different rows during a rename: cancelled and reloaded", 22, false, false, true, shown,
         fresh, &before, true, false, false, true, true, true, true, true},
        {"text size changed: new height and reload", 18, false, false, false, shown, shown, &before,
         false, true, true, false, false, false, false, false},
        {"date style changed: reload", 22, false, true, false, shown, shown, &before, false, true,
         true, false, false, false, false, false},
        {"text size changed during a rename: only the height", 18, false, false, true, shown, shown,
         &before, false, true, false, false, false, false, false, false},
        {"unknown selected ids are pushed", 22, false, false, false, shown, shown, &unknown, false,
         false, false, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserUpdateFacts facts;
        facts.rowHeight = c.rowHeight;
        facts.wantedRowHeight = 22;
        facts.lastRelativeDates = c.lastRelative;
        facts.relativeDates = c.relative;
        facts.renaming = c.renaming;
        facts.lastRevision = c.lastRevision;
        facts.revision = c.revision;
        // The last selection is the same in every case, so a case passing &before has an unchanged
        // one; a new revision pushes it even then.
        facts.lastSelection = &before;
        facts.selection = c.selection;
        bool asked = false;
        const BrowserUpdatePlan plan = planBrowserUpdate(facts, [&] {
            asked = true;
            return c.rowsChanged;
        });
        EXPECT_EQ(plan.applyRowHeight, c.applyRowHeight);
        EXPECT_EQ(plan.reloadForStyle, c.reloadForStyle);
        EXPECT_EQ(plan.reloadRows, c.reloadRows);
        EXPECT_EQ(plan.cancelRename, c.cancelRename);
        EXPECT_EQ(plan.storeRevision, c.storeRevision);
        EXPECT_EQ(plan.pushSelection, c.pushSelection);
        // Fails as well when the rows were compared without need, which the plan's flags alone
        // would not reveal.
        EXPECT_EQ(asked, c.asksRows);
    }
}

} // namespace
} // namespace tervalane
