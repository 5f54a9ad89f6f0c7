/*
 * Drives the reordering of waiting transfers from the bare rules up to the widgets: which moves
 * and drops are allowed, the calls that carry them out, and a shown list view fed with synthetic
 * drag, mouse and key events. The fixture fills one queue with six transfers, and the tests
 * compare the pending ids, highlighted rows or menu titles with a written-out list. A move is
 * requested first, settle() then runs the driver, and only after that is the order read back.
 * Tests with a view create the application first, because Qt widgets cannot exist without one.
 */
#include "ui/transfers/TransferListView.h"
#include "ui/transfers/TransferPopoverPresenter.h"
#include "ui/transfers/TransferRowDelegate.h"
#include "ui/transfers/TransferRowOrdering.h"
#include "ui/transfers/tests/TransferWorkspaceTesting.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Moving waiting transfers from the popover: the Move items' enabling, which
// drops are taken, and the drop highlight as a drag passes over the rows.

// Qt's GUI module and fontconfig keep font caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its C name and ignores leaks whose stack passes through
    // either library, one pattern per line.
    return "leak:libQt6Gui.so\nleak:libfontconfig.so\n";
}

namespace tervalane {
namespace {

using testing::downloadKey;
using testing::uploadKey;
using Priority = TransferQueuePriority;

// Never destroyed: tearing it down among the exit handlers would meet Qt's
// own statics already gone.
QApplication& widgetApplication() {
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so all
    // three are static like the application itself.
    static int argc = 1;
    static char name[] = "tervalane-tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);
    return *application;
}

// "Move Earlier" and the others that may be used now.
std::vector<std::string> enabledMoves(const WorkspaceModel& model, const TransferQueueID& id) {
    // Pickers, separators and disabled items are skipped, so the titles come out in menu order and
    // an empty result means that no move is possible.
    std::vector<std::string> moves;
    for (const RowMenuEntry& entry : orderingActions(model, id))
        if (entry.kind == RowMenuEntry::Kind::item && entry.item.enabled)
            moves.push_back(entry.item.title.toStdString());
    return moves;
}

std::vector<TransferQueueID> pending(const WorkspaceModel& model) {
    std::vector<TransferQueueID> ids;
    for (const TransferQueueItem& item : model.pendingQueueItems())
        ids.push_back(item.id);
    return ids;
}

// Three waiting normal downloads in queue order, a high one, a running one
// and a waiting upload with a plan, all in the queue.
class TransferRowOrdering : public testing::TransferWorkspaceTest {
protected:
    // The order of admission is the starting queue order, so rearranging these calls changes the
    // lists that the tests expect.
    TransferRowOrdering() {
        first = downloadKey(admitted("first.bin", 100));
        second = downloadKey(admitted("second.bin", 200));
        third = downloadKey(admitted("third.bin", 300));
        high = downloadKey(admitted("high.bin", 400));
        // Admitted fourth, yet the raised priority puts it at the head of the pending list.
        setPriority(high.id, Priority::high);
        running = downloadKey(admitted("running.bin", 500));
        // A running job is no longer pending: it stays known to the model but takes no part in
        // moves.
        changeJob(running.id, [](DownloadJob& job) { job.state = DownloadJob::State::running; });
        upload = uploadKey(queuedUpload("/incoming", "Queued", 600));
        // The batches are edited in a copy and handed back whole. The upload just queued is taken
        // to be the last batch, so no other may be added in between.
        std::vector<UploadBatch> uploads = root->uploads();
        uploads.back().plan.emplace();
        uploads.back().plan->endpoint = TransferRecord::Endpoint(testing::ftpConnection());
        root->setUploads(std::move(uploads));
    }
    // The move's write starts in a later turn.
    void settle() {
        // The first drain lets the write start, so that waitForWrites() has something to wait for;
        // the last one runs the turns left over once it is done. Reading the order without this
        // could see the state before the move.
        driver.drain();
        driver.finish(root->transferQueue().waitForWrites());
        driver.drain();
    }
    // What a drag of one row carries: the raw id as its single text.
    static std::vector<std::string> texts(const TransferQueueID& id) { return {id.rawValue()}; }

    // Placeholder values until the constructor body assigns the real keys. The member first has to
    // be declared ahead of the others, which copy it.
    TransferQueueID first{downloadKey(Uuid())}, second = first, third = first, high = first,
                                                running = first, upload = first;
};

TEST_F(TransferRowOrdering, MovesAreOfferedWithinThePriority) {
    // The cases below depend on these positions, so a different start ends the test at once.
    ASSERT_EQ(pending(*root), (std::vector{high, first, second, third, upload}));
    const struct Case {
        const char* name;
        TransferQueueID id;
        std::vector<std::string> moves;
    } cases[] = {
        {"alone at its priority", high, {}},
        {"first", first, {"Move Later", "Move Last"}},
        {"between", second, {"Move Earlier", "Move Later", "Move First", "Move Last"}},
        {"last", upload, {"Move Earlier", "Move First"}},
        {"running", running, {}},
    };
    // Positions count within a priority, not in the whole list. The transfer called first is
    // second overall, behind high, but heads the normal group of first, second, third and upload,
    // so neither Move Earlier nor Move First is enabled for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(enabledMoves(*root, c.id), c.moves);
    }
    // The picker shows the current priority, always usable.
    const RowMenuEntry picker = orderingActions(*root, high).front();
    // The picker comes ahead of the move items and is there even for high, which has no move to
    // offer.
    ASSERT_EQ(picker.kind, RowMenuEntry::Kind::picker);
    EXPECT_EQ(picker.item.title, "Priority");
    // A star marks the checked option, so one comparison covers the titles, their order and the
    // current choice.
    std::vector<std::string> options;
    for (const RowActionItem& option : picker.options)
        options.push_back(option.title.toStdString() + (option.checked ? " *" : ""));
    EXPECT_EQ(options, (std::vector<std::string>{"Low", "Normal", "High *"}));

    // Move First, then Move Later of the same one, through the row's menu commands.
    EXPECT_TRUE(performRowAction(*root, third.id, RowCommand::moveFirst));
    // Move First stops at the edge of the priority: third goes from the fourth place to the
    // second, still behind high.
    settle();
    EXPECT_EQ(pending(*root), (std::vector{high, third, first, second, upload}));
    EXPECT_TRUE(performRowAction(*root, third.id, RowCommand::moveLater));
    // One step later swaps third with its next neighbour, first.
    settle();
    EXPECT_EQ(pending(*root), (std::vector{high, first, third, second, upload}));
    EXPECT_FALSE(performRowAction(*root, high.id, RowCommand::moveLast)) << "alone";
}

TEST_F(TransferRowOrdering, OnlyOneWaitingTransferOfTheSamePriorityIsDropped) {
    // Starts with a valid id and is filled with spaces to 129 bytes, so only the added length
    // makes it unacceptable. The id itself has to be shorter than that, or resize would cut it.
    std::string padded = first.rawValue();
    padded.resize(129, ' ');
    // The same id in lower case. It is a different spelling only if the raw value contains a
    // capital letter; the match is exact, so it is refused.
    std::string lower = first.rawValue();
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const struct Case {
        const char* name;
        std::vector<std::string> texts;
        // Empty stands for a row that has no place in the queue, such as one with no queue id.
        std::optional<TransferQueueID> target;
        bool taken;
    } cases[] = {
        {"onto itself", texts(first), first, false},
        {"onto another priority", texts(first), high, false},
        {"onto a running row", texts(first), running, false},
        {"onto a row outside the queue", texts(first), std::nullopt, false},
        {"a running one", texts(running), first, false},
        {"two items", {first.rawValue(), second.rawValue()}, third, false},
        {"129 bytes", {padded}, third, false},
        {"not an identity", {"report.pdf"}, third, false},
        {"another spelling", {lower}, third, false},
        {"onto a waiting upload", texts(first), upload, true},
    };
    // acceptsDrop only answers whether a drop would be taken; the queue stays as it was, so the
    // cases cannot affect each other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(acceptsDrop(*root, c.texts, c.target), c.taken);
    }
    // Downloads and uploads share one order.
    EXPECT_TRUE(dropTransfer(*root, texts(first), upload));
    settle();
    // The dragged transfer lands directly in front of its target: first leaves the head of the
    // normal group and ends between third and upload, not behind upload.
    EXPECT_EQ(pending(*root), (std::vector{high, second, third, first, upload}));

    // Two URLs of a file manager's drag are two items.
    QMimeData data;
    // Each URL counts as its own text, so such a drag fails by the same rule as the "two items"
    // case above.
    data.setUrls({QUrl(QStringLiteral("file:///a")), QUrl(QStringLiteral("file:///b"))});
    EXPECT_EQ(droppedTexts(data).size(), 2u);
}

TEST_F(TransferRowOrdering, TheHighlightFollowsTheDragOverRowsThatTakeIt) {
    // The rule itself: leaving a row that never took the highlight keeps another's.
    EXPECT_EQ(targetedAfter(*root, first, running, false), first);
    // Entering a row that cannot take the highlight changes nothing either; the running row does
    // not clear the one on first.
    EXPECT_EQ(targetedAfter(*root, first, running, true), first);
    // Only the highlighted row itself gives the highlight up when the drag leaves it.
    EXPECT_EQ(targetedAfter(*root, first, first, false), std::nullopt);
    // A row without a queue id is treated like one that cannot take the highlight.
    EXPECT_EQ(targetedAfter(*root, first, std::nullopt, true), first);
    EXPECT_EQ(targetedAfter(*root, std::nullopt, second, true), second);

    widgetApplication();
    TransferPopoverPresenter presenter(*root);
    // The presenter is marked as shown before the view is built on it, so the rows are there to be
    // measured and hit.
    presenter.setShown(true);
    TransferListView view(*root, presenter);
    view.resize(390, 400);
    view.show();
    const TransferListModel& rows = presenter.list();
    // rowOf looks a row up by the inner id, not by the queue key. The rectangle is in viewport
    // coordinates, which is why the events below go to the viewport and not to the view.
    const auto centre = [&](const TransferQueueID& id) {
        return view.visualRect(rows.index(rows.rowOf(id.id))).center();
    };
    // Collects every lit row rather than the first, so a highlight left behind on a second row
    // would show. A lit row must have a queue id, because it is dereferenced here.
    const auto highlighted = [&] {
        std::vector<TransferQueueID> lit;
        for (int row = 0; row < rows.rowCount(); ++row)
            if (rows.data(rows.index(row), TransferListModel::TargetedRole).toBool())
                lit.push_back(*rows.entries()[row]->queueID);
        return lit;
    };
    // Drag events keep only a pointer to the mime data, so it has to outlive each event sent
    // below.
    QMimeData dragged;
    dragged.setText(QString::fromStdString(third.rawValue()));
    // Sends one event straight to the viewport, without a real drag, and returns whether the view
    // accepted it. Entering needs its own event class; everything else is sent as a move.
    const auto send = [&](QEvent::Type type, const TransferQueueID& over) {
        if (type == QEvent::DragEnter) {
            QDragEnterEvent event(centre(over), Qt::MoveAction, &dragged, Qt::LeftButton,
                                  Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &event);
            return event.isAccepted();
        }
        QDragMoveEvent event(centre(over), Qt::MoveAction, &dragged, Qt::LeftButton,
                             Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
        return event.isAccepted();
    };

    send(QEvent::DragEnter, running);
    EXPECT_EQ(highlighted(), std::vector<TransferQueueID>{}) << "running";
    EXPECT_TRUE(send(QEvent::DragMove, first));
    EXPECT_EQ(highlighted(), std::vector{first});
    // Highlight and acceptance are separate answers: high is waiting and so lights up, while the
    // normal transfer being dragged is still refused there.
    EXPECT_FALSE(send(QEvent::DragMove, high)) << "another priority";
    EXPECT_EQ(highlighted(), std::vector{high}) << "waiting: it takes the highlight";
    EXPECT_TRUE(send(QEvent::DragMove, second));
    EXPECT_EQ(highlighted(), std::vector{second});
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(view.viewport(), &leave);
    EXPECT_EQ(highlighted(), std::vector<TransferQueueID>{});

    // Dropped on the first: the third goes in front of it.
    send(QEvent::DragEnter, first);
    QDropEvent drop(centre(first), Qt::MoveAction, &dragged, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // A drop ends the drag without a leave event, so it has to clear the highlight itself.
    EXPECT_EQ(highlighted(), std::vector<TransferQueueID>{});
    settle();
    EXPECT_EQ(pending(*root), (std::vector{high, third, first, second, upload}));
}

TEST_F(TransferRowOrdering, TheActionsMenuOpensFromItsButtonAKeyOrARightClick) {
    widgetApplication();
    TransferPopoverPresenter presenter(*root);
    presenter.setShown(true);
    TransferListView view(*root, presenter);
    view.resize(390, 400);
    view.show();
    const TransferListModel& rows = presenter.list();
    const QModelIndex index = rows.index(rows.rowOf(second.id));
    EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(),
              "second.bin, files.example.com · Queued, Download, Reorder second.bin, Actions for "
              "second.bin");
    // Closes the menu after reading it, so each way of opening starts with none open. If nothing
    // opened, the list is empty and the comparison fails instead of crashing.
    const auto menuTitles = [&] {
        std::vector<std::string> titles;
        if (QMenu* menu = view.openMenu()) {
            for (QAction* action : menu->actions())
                titles.push_back(action->isSeparator() ? "—" : action->text().toStdString());
            menu->close();
        }
        return titles;
    };
    // All entries count here, enabled or not, with the separator written as a dash. The move items
    // come first, then those of the download itself.
    const std::vector<std::string> expected{"Priority",       "Move Earlier",   "Move Later",
                                            "Move First",     "Move Last",      "—",
                                            "Pause Download", "Cancel Download"};

    // The "ellipsis" where the row draws it.
    QStyleOptionViewItem option;
    // The delegate computes the button's place from the same rectangle the view uses for the row,
    // so the click lands where the button is painted.
    option.initFrom(&view);
    option.rect = view.visualRect(index);
    const QRect ellipsis = view.rowDelegate().partRect(
        option, view.rowDelegate().presentation(index), TransferRowDelegate::Part::menu);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, ellipsis.center());
    EXPECT_EQ(menuTitles(), expected) << "ellipsis";

    // The key press has no position, so the current row decides whose menu opens.
    view.setCurrentIndex(index);
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(menuTitles(), expected) << "Shift+F10";
    // The reason separates the Menu key from the mouse. The event needs the point twice, in
    // viewport and in screen coordinates.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, view.visualRect(index).center(),
                          view.viewport()->mapToGlobal(view.visualRect(index).center()));
    QCoreApplication::sendEvent(view.viewport(), &key);
    EXPECT_EQ(menuTitles(), expected) << "Menu key";
    QContextMenuEvent click(QContextMenuEvent::Mouse, view.visualRect(index).center(),
                            view.viewport()->mapToGlobal(view.visualRect(index).center()));
    QCoreApplication::sendEvent(view.viewport(), &click);
    EXPECT_EQ(menuTitles(), expected) << "right click";
}

} // namespace
} // namespace tervalane
