#include "toolkit/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "toolkit/Application.h"

namespace tk {

TForm::TForm() : TControl(nullptr, true)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetColor(clBtnFace);
}

void TForm::SetBorderStyle(TBorderStyle v)
{
    borderStyle_ = v;
    setWindowFlag(Qt::FramelessWindowHint, v == bsNone);
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (windowState_ != wsMaximized) ApplyGeometry();
}

void TForm::SetScale(const TScale& scale)
{
    if (scale == Scale()) return;
    TakeScale(scale);
    TakeClientSize();
}

void TForm::TakeClientSize()
{
    width_ = Scale().LayoutSpan(width());
    height_ = Scale().LayoutSpan(height());
}

void TForm::FollowScreen()
{
    // Without a window manager nobody else fits a full-screen window to an
    // output that was plugged in, changed its mode or went away.
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    disconnect(screenSize_);
    screenSize_ = connect(s, &QScreen::geometryChanged, this, [this](const QRect& g) { CoverScreen(g); });
    if (QWindow* w = windowHandle(); w && !screenChange_)
        screenChange_ = connect(w, &QWindow::screenChanged, this, [this](QScreen* now) {
            FollowScreen();
            if (now) CoverScreen(now->geometry());
        });
}

void TForm::CoverScreen(const QRect& screen)
{
    if (windowState_ != wsMaximized || isMinimized() || geometry() == screen) return;
    setGeometry(screen);
    // Some platforms fit a full-screen window to its screen only when told
    // its state; telling an X server the same state does nothing.
    if (QWindow* w = windowHandle()) w->setWindowStates(w->windowStates());
}

void TForm::Show()
{
    if (windowState_ == wsMaximized) {
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s) setGeometry(s->geometry());
        if (borderStyle_ == bsNone) showFullScreen();
        else showMaximized();
        FollowScreen();
    } else if (windowState_ == wsMinimized) {
        showMinimized();
    } else {
        show();
    }
    raise();
    activateWindow();
}

bool TForm::Active() const
{
    return isVisible() && QApplication::activeWindow() == this && !QApplication::activeModalWidget();
}

void TForm::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(Color()));
}

void TForm::moveEvent(QMoveEvent* e)
{
    TControl::moveEvent(e);
    left_ = x();
    top_ = y();
}

void TForm::resizeEvent(QResizeEvent* e)
{
    TControl::resizeEvent(e);
    TakeClientSize();
    if (OnResize) Guard([this] { OnResize(this); });
}

void TForm::closeEvent(QCloseEvent* e)
{
    e->accept();
    emit Closed();
}

void TForm::changeEvent(QEvent* e)
{
    TControl::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    // Judged against the state last seen here: the event's own old state
    // may already be the new one when Qt's window was told first.
    const bool was = minimized_;
    minimized_ = isMinimized();
    // Only a change the window system reports comes from the window
    // manager; the form's own Show and showMinimized are not reported so.
    if (!e->spontaneous()) return;
    TNotifyEvent* handler = nullptr;
    if (!was && minimized_) handler = &OnSystemMinimize;
    else if (was && !minimized_) handler = &OnSystemRestore;
    if (!handler || !*handler) return;
    // Hiding or showing the window inside its own state change would run
    // into the window system's handling of it.
    QMetaObject::invokeMethod(
        this, [this, handler] {
            if (*handler) Guard([this, handler] { (*handler)(this); });
        },
        Qt::QueuedConnection);
}

} // namespace tk
