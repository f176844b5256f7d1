/*
 * Checks how fields, labels and bars on the board are moved and resized with the mouse, and how
 * that is undone. A test sets CurrentElement and runs cmdPolohaClick to arm the element, then
 * sends Press, Move and Release from Pointer.h and reads back the geometry and the state from
 * StateOf. The order matters: an element that was not armed first ignores the press. The press
 * takes the snapshot that cmdZpetClick later restores. Tests that use the pointer show the board
 * first.
 */
#include <QCursor>
#include <QTest>

#include "tests/app/BoardFixture.h"
#include "tests/editor/Pointer.h"
#include "tests/support/ExtraElements.h"

namespace {

class MouseEditTest : public BoardFixture {
protected:
    // Waits until the window system has exposed the board, since the tests that call this work in
    // screen coordinates. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that
    // returns a value.
    TFormMain& Shown()
    {
        TFormMain& b = Build();
        b.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&b));
        return b;
    }
    // What the element menu does: names the element, then runs the command.
    void Arm(TFormMain& b, tk::TControl* c)
    {
        b.CurrentElement = c;
        b.cmdPolohaClick(nullptr);
    }
    static QRect Geometry(const tk::TControl* c) { return {c->Left(), c->Top(), c->Width(), c->Height()}; }
};

TEST_F(MouseEditTest, ArmedElementMovesWithThePointerAndOffersUndo)
{
    TFormMain& b = Shown();
    tk::TEdit* e = b.EditCas;
    e->SetBounds(100, 100, 297, 121);
    Arm(b, e);
    EXPECT_EQ(b.StateOf(e).DragMode, dmArmed);
    const QPoint start = Press(e, {20, 20});
    EXPECT_EQ(b.StateOf(e).DragMode, dmMoving);
    Move(e, start + QPoint(30, 10));
    Move(e, start + QPoint(-60, -70)); // the pointer leaves the element: it still follows
    Release(e, start + QPoint(-60, -70));
    EXPECT_EQ(Geometry(e), QRect(40, 30, 297, 121));
    EXPECT_EQ(b.StateOf(e).DragMode, dmIdle);

    Move(e, start);
    EXPECT_EQ(Geometry(e), QRect(40, 30, 297, 121)) << "one arming serves one press";

    b.cmdZpetClick(nullptr);
    EXPECT_EQ(Geometry(e), QRect(100, 100, 297, 121));
    // Undo uses up the snapshot: a width and height of 0 mean that there is none.
    EXPECT_EQ(b.StateOf(e).UndoWidth, 0);
    EXPECT_EQ(b.StateOf(e).UndoHeight, 0);
}

TEST_F(MouseEditTest, StepsThatWouldLeaveTheBoardAreDroppedWhole)
{
    TFormMain& b = Shown();
    tk::TEdit* e = b.EditCas;
    e->SetBounds(5, 50, 200, 100);
    Arm(b, e);
    const QPoint start = Press(e, {10, 10});
    Move(e, start + QPoint(-10, 30)); // left edge would go to -5: neither axis moves
    EXPECT_EQ(Geometry(e), QRect(5, 50, 200, 100));
    // The dropped step still moved the reference point to (-10, 30), so this step is (10, 0) and
    // the left edge goes from 5 to 15. Measured from the press it would be (0, 30) and give (5,
    // 80).
    Move(e, start + QPoint(0, 30)); // +10 from the last pointer position: moves at once
    EXPECT_EQ(Geometry(e), QRect(15, 50, 200, 100));
    // The bottom edge, exactly at the board's edge, is still on it.
    const int down = b.Height() - 150;
    Move(e, start + QPoint(0, 30 + down));
    EXPECT_EQ(e->Top() + e->Height(), b.Height());
    Move(e, start + QPoint(0, 31 + down));
    EXPECT_EQ(e->Top() + e->Height(), b.Height()) << "one more pixel would cross the edge";
    Release(e, start + QPoint(0, 31 + down));
}

TEST_F(MouseEditTest, CornerPressResizesWithoutBoundsAndRefitsABar)
{
    TFormMain& b = Shown();
    tk::TPanel* bar = AddBar(b, QStringLiteral("BarOutput"), 20, 100, 100, 40, 102, 50, tk::clLime, tk::clBlack);
    tk::TControl* fill = bar->Controls(0);
    // The fill gets its percentage of the bar's height less 2: (102 - 2) * 50 / 100 = 50.
    EXPECT_EQ(fill->Height(), 50);
    b.CurrentElement = bar;
    b.cmdPolohaClick(nullptr);
    const QPoint start = Press(bar, {35, 95}); // X > 30 and Y > 82
    EXPECT_EQ(b.StateOf(bar).DragMode, dmSizing);
    Move(bar, start + QPoint(10, 100));
    EXPECT_EQ(Geometry(bar), QRect(100, 100, 50, 202));
    EXPECT_EQ(fill->Height(), 100);
    EXPECT_EQ(fill->Top(), 102);
    Move(bar, start + QPoint(-135, -295)); // no lower bound
    EXPECT_EQ(bar->Width(), -95);
    EXPECT_EQ(bar->Height(), -193);
    Release(bar, start + QPoint(-135, -295));
    b.cmdZpetClick(nullptr);
    EXPECT_EQ(Geometry(bar), QRect(100, 100, 40, 102));
    // Sizing to -193 left the fill at (-193 - 2) * 50 / 100 = -97.5, cut to -97, and it stays so
    // when the bar is back at 102.
    EXPECT_EQ(fill->Height(), -97) << "undo does not refit the fill";
}

TEST_F(MouseEditTest, OnlyTheLeftButtonOnAnArmedElementStartsAnEdit)
{
    TFormMain& b = Shown();
    tk::TEdit* e = b.EditDatum;
    const QRect before = Geometry(e);
    // Not armed: nothing, also in the corner.
    const QPoint corner = Press(e, {e->Width() - 2, e->Height() - 2});
    Move(e, corner + QPoint(50, 50));
    Release(e, corner + QPoint(50, 50));
    EXPECT_EQ(Geometry(e), before);
    EXPECT_EQ(b.StateOf(e).UndoWidth, 0);

    Arm(b, e);
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        const QPoint at = Press(e, {10, 10}, button);
        Release(e, at, button);
        // An open popup menu takes the mouse in Qt, so it must be gone before the next press.
        b.PopupMenuEdit->hide();
        EXPECT_EQ(b.StateOf(e).DragMode, dmArmed);
        EXPECT_EQ(b.StateOf(e).UndoWidth, 0) << "no snapshot";
    }
    // Presses on other elements do not disarm it.
    Release(b.EditPlan, Press(b.EditPlan, {10, 10}));
    EXPECT_EQ(b.StateOf(e).DragMode, dmArmed);

    // A press and release without movement takes a snapshot of the same
    // geometry; undo puts back the same.
    Release(e, Press(e, {10, 10}));
    EXPECT_EQ(b.StateOf(e).UndoWidth, before.width());
    b.cmdZpetClick(nullptr);
    EXPECT_EQ(Geometry(e), before);
}

TEST_F(MouseEditTest, EachElementKeepsItsOwnSnapshot)
{
    TFormMain& b = Shown();
    auto drag = [&](tk::TControl* c, QPoint by) {
        Arm(b, c);
        const QPoint start = Press(c, {5, 5});
        Move(c, start + by);
        Release(c, start + by);
    };
    const QRect plan = Geometry(b.EditPlan), label = Geometry(b.LabelPlan);
    drag(b.EditPlan, {10, 0});
    drag(b.LabelPlan, {0, 10});
    EXPECT_EQ(Geometry(b.LabelPlan), label.translated(0, 10)) << "labels move like fields";
    // The undo command works on CurrentElement, and the last drag left that at LabelPlan.
    b.CurrentElement = b.EditPlan;
    b.cmdZpetClick(nullptr);
    EXPECT_EQ(Geometry(b.EditPlan), plan);
    EXPECT_EQ(Geometry(b.LabelPlan), label.translated(0, 10));
    EXPECT_EQ(b.StateOf(b.LabelPlan).UndoWidth, label.width());
}

TEST_F(MouseEditTest, ArmingIgnoresControlsThatAreNoElements)
{
    // No pointer is used here, so the board is built but not shown.
    TFormMain& b = Build();
    b.CurrentElement = b.EditHide;
    b.cmdPolohaClick(nullptr);
    b.CurrentElement = &b;
    b.cmdPolohaClick(nullptr);
    b.CurrentElement = nullptr;
    b.cmdPolohaClick(nullptr);
    // CurrentElement is still null here, so undo has nothing to restore and must get by without an
    // element.
    b.cmdZpetClick(nullptr);
    for (const ElementState& s : b.ElementStates) EXPECT_EQ(s.DragMode, dmIdle);
    EXPECT_EQ(b.ElementStates[0].UndoWidth, 0);
    EXPECT_EQ(b.EditHide->Width(), 65);
}

} // namespace
