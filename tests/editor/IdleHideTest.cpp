/*
 * Drives the idle hiding of a real board window: ticks of the mouse timer hide flagged elements
 * and the pointer, and mouse movement brings them back. The tests stop the timer and call its
 * handler themselves, so the state after each tick is known exactly. Hiding needs an active
 * window, so most tests start from Active(), while two check that an inactive board or an open
 * modal box holds it off.
 */
#include <QLineEdit>
#include <QTest>

#include "tests/support/WhenOpen.h"

#include "tests/app/BoardFixture.h"
#include "tests/support/ExtraElements.h"
#include "toolkit/Screen.h"

namespace {

class IdleHideTest : public BoardFixture {
protected:
    TFormMain& Active()
    {
        TFormMain& b = Build();
        b.TimerMouse->SetEnabled(false); // ticks are driven by hand here
        b.Show();
        // Showing a window does not activate it at once, and a tick on an inactive board changes
        // nothing, so the tests would fail at random without this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&b));
        return b;
    }
    void TearDown() override
    {
        // The cursor belongs to the whole application, not to the board, so a hidden pointer would
        // carry over into the next test.
        tk::Screen::SetCursor(tk::crDefault);
        BoardFixture::TearDown();
    }
    static void MouseOver(QWidget* w) { QTest::mouseMove(w, QPoint(3, 3)); }
};

TEST_F(IdleHideTest, StillBoardHidesFlaggedElementsAndThePointer)
{
    TFormMain& b = Active();
    b.StateOf(b.EditDatum).Hide = 1;
    b.StateOf(b.LabelZbyva).Hide = 5;
    b.TimerMouseTimer(nullptr); // still since start-up: the first tick hides
    EXPECT_EQ(tk::Screen::Cursor(), tk::crNone);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
    EXPECT_FALSE(b.EditDatum->Visible());
    EXPECT_FALSE(b.LabelZbyva->Visible());
    EXPECT_TRUE(b.EditPlan->Visible()) << "unflagged elements stay";
    EXPECT_TRUE(b.EditHide->hasFocus());
    EXPECT_EQ(b.MouseActivity, maJustHidden);

    b.FormMouseMove(&b, 0, 1, 1); // the first move is swallowed
    EXPECT_EQ(tk::Screen::Cursor(), tk::crNone);
    EXPECT_FALSE(b.EditDatum->Visible());
    // A tick between the two moves must not hide again or take back the swallowed move; the state
    // stays maHidden, so the next move wakes the board.
    b.TimerMouseTimer(nullptr);
    EXPECT_EQ(b.MouseActivity, maHidden);

    // Every element comes back, also one hidden some other way.
    b.EditCas->SetVisible(false);
    MouseOver(b.EditPlan); // over an element counts as over the board
    EXPECT_EQ(tk::Screen::Cursor(), tk::crDefault);
    EXPECT_TRUE(b.EditDatum->Visible());
    EXPECT_TRUE(b.LabelZbyva->Visible());
    EXPECT_TRUE(b.EditCas->Visible());
    EXPECT_EQ(b.MouseActivity, maMoved);
    EXPECT_TRUE(b.EditHide->hasFocus()) << "the focus is not given back";
}

TEST_F(IdleHideTest, MovementPutsOffHidingByOneTick)
{
    TFormMain& b = Active();
    b.StateOf(b.EditCas).Hide = 1;
    // The board starts as maStill and would hide on the first tick; the move sets maMoved, which
    // costs that tick.
    MouseOver(&b);
    b.TimerMouseTimer(nullptr);
    EXPECT_TRUE(b.EditCas->Visible());
    EXPECT_EQ(b.MouseActivity, maStill);
    b.TimerMouseTimer(nullptr);
    EXPECT_FALSE(b.EditCas->Visible());
}

TEST_F(IdleHideTest, NothingHidesWhileTheBoardIsNotActive)
{
    TFormMain& b = Build();
    b.TimerMouse->SetEnabled(false);
    b.StateOf(b.EditCas).Hide = 1;
    b.TimerMouseTimer(nullptr); // never shown
    EXPECT_EQ(b.MouseActivity, maStill);
    EXPECT_EQ(tk::Screen::Cursor(), tk::crDefault);
    EXPECT_TRUE(b.EditCas->Visible());
}

TEST_F(IdleHideTest, NothingHidesWhileAModalBoxIsOpenOverTheBoard)
{
    TFormMain& b = Active();
    b.StateOf(b.EditCas).Hide = 1;
    // Both start with values that fail the checks below, so the test also fails if the callback
    // does not run.
    bool hidden = true;
    std::int32_t activity = maMoved;
    // Must be set up before the double click, which does not return until the box is closed.
    // Escape at the end closes it; without that the test would hang.
    WhenOpen([&](QWidget* box) {
        b.TimerMouseTimer(nullptr);
        b.TimerMouseTimer(nullptr);
        hidden = !b.EditCas->Visible() || tk::Screen::Cursor() == tk::crNone;
        activity = b.MouseActivity;
        QTest::keyClick(box->findChild<QLineEdit*>(), Qt::Key_Escape);
    });
    b.EditPlanDblClick(b.EditPlan); // the plan's input box, cancelled
    EXPECT_FALSE(hidden);
    EXPECT_EQ(activity, maStill) << "the state waits as it was";

    // Once the board is active again the same tick hides.
    b.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
    b.TimerMouseTimer(nullptr);
    EXPECT_FALSE(b.EditCas->Visible());
}

TEST_F(IdleHideTest, SignalsAndBarsHideToo)
{
    TFormMain& b = Active();
    tk::TPanel* lamp = AddSignal(b, QStringLiteral("SignalRun"), 30, 1500, 100, 60, tk::clLime);
    tk::TPanel* bar = AddBar(b, QStringLiteral("BarDone"), 31, 1600, 100, 40, 300, 40, tk::clRed, tk::clBlack);
    b.StateOf(lamp).Hide = 1;
    b.TimerMouseTimer(nullptr);
    EXPECT_FALSE(lamp->Visible());
    EXPECT_TRUE(bar->Visible());
    // The first move after hiding is swallowed, so it takes two to bring the lamp back.
    b.FormMouseMove(&b, 0, 0, 0);
    b.FormMouseMove(&b, 0, 0, 0);
    EXPECT_TRUE(lamp->Visible());
}

} // namespace
