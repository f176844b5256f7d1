#include "toolkit/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>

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

void TForm::Show()
{
    if (windowState_ == wsMaximized) {
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s) setGeometry(s->geometry());
        if (borderStyle_ == bsNone) showFullScreen();
        else showMaximized();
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
    width_ = width();
    height_ = height();
}

void TForm::closeEvent(QCloseEvent* e)
{
    e->accept();
    emit Closed();
}

} // namespace tk
