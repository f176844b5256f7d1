#pragma once
// The operator's mouse on the board: the pointer goes there, then the
// event. Press takes a point of the widget, in its own screen pixels; Move
// and Release take points of the screen, since the element moves under
// the pointer.
#include <QCursor>
#include <QTest>
#include <QWidget>

inline QPoint Press(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QCursor::setPos(w->mapToGlobal(at));
    QTest::mousePress(w, button, {}, at);
    return w->mapToGlobal(at);
}

inline void Move(QWidget* w, QPoint screen)
{
    QCursor::setPos(screen);
    QTest::mouseMove(w, w->mapFromGlobal(screen));
}

inline void Release(QWidget* w, QPoint screen, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseRelease(w, button, {}, w->mapFromGlobal(screen));
}
