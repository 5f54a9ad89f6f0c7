/*
 * Checks the window and pane minimums derived from the screen size against tables of cases,
 * including an unknown screen. A failure prints its inputs, because the loops do not name their
 * cases.
 */
#include "ui/main/MainWindowSizes.h"

#include <gtest/gtest.h>
#include <optional>

using tervalane::MainWindowSizes;

// The 800 by 575 screen leaves a margin of 24 across and 64 down. The same margin on 500 by 400
// would give 476 by 336, but the expected minimum stays at 560 by 460, larger than the screen.
TEST(MainWindowSizes, ContentMinimumFollowsTheScreen) {
    struct Case {
        std::optional<QSizeF> screen;
        QSizeF minimum;
    };
    for (const Case& c : {Case{QSizeF(1440, 875), {900, 650}}, Case{QSizeF(800, 575), {776, 511}},
                          Case{QSizeF(500, 400), {560, 460}}, Case{std::nullopt, {900, 650}}}) {
        EXPECT_EQ(MainWindowSizes::minimumContentSize(c.screen), c.minimum)
            << (c.screen ? c.screen->width() : 0);
    }
}

TEST(MainWindowSizes, PaneMinimumSharesTheScreenBetweenPanesAndInspector) {
    struct Case {
        std::optional<double> screen;
        bool inspector;
        bool local;
        double width;
    };
    for (const Case& c :
         {Case{800, true, true, 267.5}, Case{700, true, true, 220}, Case{700, false, true, 337.5},
          Case{1440, true, true, 350}, Case{1440, false, false, 350},
          Case{std::nullopt, true, true, 350}, Case{std::nullopt, false, false, 350},
          Case{500, false, false, 350}, Case{400, true, false, 220}}) {
        EXPECT_DOUBLE_EQ(MainWindowSizes::minimumBrowserWidth(c.screen, c.inspector, c.local),
                         c.width)
            << c.screen.value_or(0) << " inspector " << c.inspector << " local " << c.local;
    }
}
