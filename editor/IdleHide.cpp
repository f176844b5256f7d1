/*
 * Blanks the pointer and hides the flagged elements when idle, and brings them back on a mouse
 * move. Both handlers pass MouseActivity through the rules in EditRules and store the state that
 * comes back.
 */
#include "app/Main.h"
#include "editor/EditRules.h"
#include "toolkit/Screen.h"

void TFormMain::TimerMouseTimer(QObject*)
{
    IdleTickResult r = IdleTick(MouseActivity, Active());
    if (r.hide) {
        tk::Screen::SetCursor(tk::crNone);
        EditHide->setFocus();
        for (int i = 0; i < ControlCount(); ++i) {
            tk::TControl* c = Controls(i);
            if (TakesPart(c) && StateOf(c).Hide != 0) c->SetVisible(false);
        }
    }
    MouseActivity = r.activity;
}

void TFormMain::FormMouseMove(QObject*, tk::TShiftState, int, int)
{
    // The cursor is read here, before crDefault replaces it below, because IdleMove needs to know
    // whether the pointer was still blanked.
    IdleMoveResult r = IdleMove(MouseActivity, tk::Screen::Cursor() == tk::crNone);
    MouseActivity = r.activity;
    if (!r.wake) return;
    tk::Screen::SetCursor(tk::crDefault);
    // Every element comes back, not only the flagged ones.
    for (int i = 0; i < ControlCount(); ++i) {
        tk::TControl* c = Controls(i);
        if (c->Tag() != 0) c->SetVisible(true);
    }
}
