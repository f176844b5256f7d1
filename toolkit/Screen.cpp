/*
 * Reports the primary screen's size and resolution, asking Qt at each call, and keeps the pointer
 * shape and a resolution override in file-level state.
 */
#include "toolkit/Screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tk {

namespace {
int g_ppiOverride = 0;
TCursor g_cursor = crDefault;
} // namespace

int Screen::Width()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 0;
}

int Screen::Height()
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

int Screen::PixelsPerInch()
{
    // Zero or a negative override falls through to the screen's own value.
    if (g_ppiOverride > 0) return g_ppiOverride;
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return 96;
    int ppi = qRound(s->logicalDotsPerInch());
    return ppi > 0 ? ppi : 96;
}

void Screen::SetPixelsPerInch(int ppi) { g_ppiOverride = ppi; }

TCursor Screen::Cursor() { return g_cursor; }

void Screen::SetCursor(TCursor c)
{
    // Qt stacks override cursors: a second push for crNone would outlast the single restore below
    // and leave the pointer blank.
    if (c == g_cursor) return;
    // One override at a time: the application-wide shape is either blank or
    // whatever each widget asks for.
    if (g_cursor == crNone) QGuiApplication::restoreOverrideCursor();
    g_cursor = c;
    if (c == crNone) QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

QPoint Screen::CursorPos() { return QCursor::pos(); }

} // namespace tk
