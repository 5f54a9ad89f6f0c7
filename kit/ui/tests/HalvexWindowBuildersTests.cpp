/*
 * Builds real widgets with the kit's builder functions, shows them and checks the geometry, flags
 * and handler calls that result. Each test runs in a fixture that first makes the shared
 * application object. Column tests pass their widgets through a helper that sizes and shows the
 * column and returns its owner; window tests hold the built window in a smart pointer themselves.
 * Widgets made with plain new are freed by their Qt parent once a column or window has taken them
 * in.
 */
#include "kit/ui/HalvexActionButton.h"
#include "kit/ui/HalvexWindowBackgroundView.h"
#include "kit/ui/HalvexWindowBuilders.h"
#include "testing/QtApplication.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDevice>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace halvex;

// The leak checker finds this function by its exact C name, hence extern "C" and no namespace.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui.so\n";
}

namespace {

struct Builders : ::testing::Test {
    Builders() {
        // Qt's list of input devices is a static that the test's pointing
        // device leaves at exit; made before the test's static application
        // object, it outlives the application.
        QInputDevice::devices();
        // Qt allows a QWidget only once a QApplication exists, so the tests here share this
        // fixture.
        tervalane::testing::qtApplication<QApplication>();
    }
};

// A column laid out at a width of 400.
std::unique_ptr<QWidget> shown(QWidget* column) {
    std::unique_ptr<QWidget> owner(column);
    column->resize(400, column->sizeHint().height());
    // Showing the column makes Qt run its layout; before that the children's positions and widths
    // are not settled.
    column->show();
    return owner;
}

} // namespace

TEST_F(Builders, TextAndScrollingViewsTakeTheColumnsWidth) {
    auto* label = new QLabel("Describe the problem");
    auto* field = new QLineEdit;
    auto* scroll = new QScrollArea;
    auto* nested = halvexColumn({new QLabel("Inner")}, 4);
    auto* checkbox = new QCheckBox("Include the debug log");
    auto* button = new QPushButton("Send");
    const auto column = shown(halvexColumn({label, field, scroll, nested, checkbox, button}, 8));

    for (QWidget* wide : std::initializer_list<QWidget*>{label, field, scroll, nested}) {
        EXPECT_EQ(wide->x(), 0);
        EXPECT_EQ(wide->width(), 400) << wide->metaObject()->className();
    }
    for (QWidget* own : std::initializer_list<QWidget*>{checkbox, button}) {
        EXPECT_EQ(own->x(), 0);
        EXPECT_EQ(own->width(), own->sizeHint().width()) << own->metaObject()->className();
    }
}

TEST_F(Builders, AHiddenViewTakesNoSpace) {
    auto* first = new QLabel("First");
    auto* hidden = new QLabel("Hidden");
    auto* last = new QLabel("Last");
    hidden->hide();
    const auto column = shown(halvexColumn({first, hidden, last}, 8));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A first label 16 high
    // ends at row 15, so the last one must start at 15 + 1 + 8 = 24, with one gap of 8 and none
    // for the hidden label.
    EXPECT_EQ(last->y(), first->geometry().bottom() + 1 + 8);
}

TEST_F(Builders, TheWindowInsetsItsContent) {
    auto* content = halvexColumn({new QLabel("Subject"), halvexField("Subject")}, 8);
    const std::unique_ptr<QWidget> window(halvexWindow("Support", 760, 560, content));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Support");
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // The caller's smart pointer owns the window; deletion on close would free it a second time.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose));

    window->show();
    EXPECT_EQ(window->size(), QSize(760, 560));
    // Mapped to the window because a widget's own position is relative to its parent, here the
    // background view.
    const QRect inset(content->mapTo(window.get(), QPoint(0, 0)), content->size());
    EXPECT_EQ(inset.left(), 20);
    EXPECT_EQ(inset.top(), 20);
    EXPECT_EQ(inset.width(), 760 - 40);
    // Content that does not grow ends above the bottom margin.
    EXPECT_LT(inset.bottom(), 560 - 20);
    auto* background = dynamic_cast<HalvexWindowBackgroundView*>(content->parentWidget());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->size(), QSize(760, 560));
}

TEST_F(Builders, GrowingContentFillsTheWindowToItsBottomMargin) {
    auto* content = new QPlainTextEdit;
    const std::unique_ptr<QWidget> window(halvexWindow("Debug Log", 760, 560, content));
    window->show();
    // The margin of 20 on each side leaves 760 - 40 = 720 by 560 - 40 = 520.
    EXPECT_EQ(content->geometry(), QRect(20, 20, 720, 520));
}

TEST_F(Builders, AFieldIsWideAndNamedByItsPlaceholder) {
    QLineEdit* field = halvexField("Subject");
    const auto column = shown(halvexColumn({field}, 0));
    // Asks for much less than 300, so the width checked next has to come from a minimum and not
    // from the room offered.
    column->resize(120, 40);
    EXPECT_GE(field->width(), 300);
    EXPECT_EQ(field->placeholderText(), "Subject");
    EXPECT_EQ(field->accessibleName(), "Subject");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->isReadOnly());
}

TEST_F(Builders, ActionButtonsRunTheirHandlerOncePerPress) {
    for (const bool checkbox : {false, true}) {
        int presses = 0;
        const std::unique_ptr<QAbstractButton> button(
            HalvexActionButton::create("Send", checkbox, [&presses] { ++presses; }));
        EXPECT_EQ(qobject_cast<QCheckBox*>(button.get()) != nullptr, checkbox);
        EXPECT_EQ(button->text(), "Send");
        button->show();
        QTest::mouseClick(button.get(), Qt::LeftButton);
        QTest::mouseClick(button.get(), Qt::LeftButton);
        // For the checkbox the two clicks check and then uncheck it, so the handler has to run for
        // both changes.
        EXPECT_EQ(presses, 2);
    }
}
