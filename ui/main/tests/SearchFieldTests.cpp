/*
 * Checks how the search field stays tied to a text that its owner keeps. The fixture plays the
 * owner: writeText stores each edit in bound and counts it, and redraw hands bound back through
 * update. A test either types and reads bound, or sets bound and redraws to imitate a change from
 * elsewhere.
 */
#include "ui/browser/tests/BrowserTableTesting.h"
#include "ui/main/TervalaneSearchField.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace tervalane::testing {
namespace {

// A field bound to a text, beside another field to take the focus from.
class SearchField : public ::testing::Test {
protected:
    SearchField() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        field = new TervalaneSearchField(inputs);
        layout->addWidget(field);
        field->writeText = [this](const QString& text) {
            bound = text;
            ++writes;
        };
        window.show();
        window.activateWindow();
        // A widget reports focus only while its window is active, so the focus checks depend on
        // this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Focus starts elsewhere, so a focused field later on is the result of the test's own
        // step.
        other->setFocus();
    }

    void redraw() {
        inputs.text = bound;
        field->update(inputs);
    }

    QApplication& application = widgetApplication();
    QWidget window;
    QLineEdit* other = new QLineEdit;
    TervalaneSearchField::Inputs inputs{"Filter Local Files", "Filter local files", "", 0};
    TervalaneSearchField* field;
    QString bound;
    int writes = 0;
};

TEST_F(SearchField, EachKeystrokeWritesTheTextAndARedrawKeepsTheCursor) {
    field->setFocus();
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(bound, "ab");
    EXPECT_EQ(writes, 2);
    // QLineEdit::setText moves the cursor to the end, so setting "ab" again would turn this 1 into
    // a 2.
    field->setCursorPosition(1);
    redraw();
    EXPECT_EQ(field->cursorPosition(), 1) << "an equal text is not set again";
    EXPECT_EQ(field->placeholderText(), "Filter Local Files");
    EXPECT_EQ(field->accessibleName(), "Filter local files");

    // Changed from elsewhere: shown.
    bound = "other";
    redraw();
    EXPECT_EQ(field->text(), "other");
}

TEST_F(SearchField, TheClearButtonEmptiesTheBoundText) {
    bound = "abc";
    redraw();
    auto* clear = field->findChild<QToolButton*>();
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_EQ(bound, "");
    EXPECT_EQ(field->text(), "");
}

TEST_F(SearchField, EscapeClearsTheTextAndLeavesTheField) {
    // The empty start shows that Escape leaves the field even with nothing to clear.
    for (const QString& start : {QStringLiteral("abc"), QString()}) {
        bound = start;
        redraw();
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Escape);
        EXPECT_EQ(field->text(), "");
        EXPECT_EQ(bound, "");
        EXPECT_FALSE(field->hasFocus()) << start.toStdString();
    }
}

// A request is a number that counts when it differs from the last one seen: 0 at the start, 1
// takes the focus, 1 again does nothing, 2 takes it again.
TEST_F(SearchField, EachNewFocusRequestFocusesTheField) {
    redraw();
    EXPECT_FALSE(field->hasFocus()) << "a first update brings no new request";
    inputs.focusRequest = 1;
    redraw();
    EXPECT_TRUE(field->hasFocus());

    other->setFocus();
    redraw();
    EXPECT_FALSE(field->hasFocus()) << "the same request again";
    inputs.focusRequest = 2;
    redraw();
    EXPECT_TRUE(field->hasFocus());
}

// The disabled field still notes number 1, so the redraw after enabling brings nothing new.
TEST_F(SearchField, ARequestWhileDisabledIsUsedUp) {
    field->setEnabled(false);
    inputs.focusRequest = 1;
    redraw();
    field->setEnabled(true);
    redraw();
    EXPECT_FALSE(field->hasFocus());

    // Disabled, nothing typed reaches the text.
    field->setEnabled(false);
    QTest::keyClicks(field, "x");
    EXPECT_EQ(writes, 0);
}

} // namespace
} // namespace tervalane::testing
