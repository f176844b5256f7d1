#pragma once
// A top-level window that holds controls: background colour, border style,
// window state, whether it is the active window, and the factor its
// controls are drawn at.
#include <QMetaObject>

#include "toolkit/Controls.h"

namespace tk {

enum TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TControl {
    Q_OBJECT
public:
    TForm();

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& caption) { setWindowTitle(caption); }

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);
    TWindowState WindowState() const { return windowState_; }
    // Takes effect when the form is shown.
    void SetWindowState(TWindowState v) { windowState_ = v; }

    void SetBounds(int left, int top, int width, int height) override;

    // The factor the controls on the form are drawn at; the form's own
    // Width and Height are its client area in those controls' pixels (the
    // layout's), so a control that fits them fits the window.
    void SetScale(const TScale& scale);

    // Shows the form in its border style and window state. A borderless
    // maximised form covers the whole screen, also where no window manager
    // would maximise it, and follows the screen when its size changes.
    void Show();

    // The form is the window the user works in: in front, with no modal box
    // of the application open over it.
    bool Active() const;

    // The window manager minimised the form, or brought it back from
    // minimised (its taskbar button, its window menu). They run once the
    // event has been handled; neither runs for the form's own Show or
    // showMinimized.
    TNotifyEvent OnSystemMinimize;
    TNotifyEvent OnSystemRestore;
    // The window took another size (shown, a screen that changed).
    TNotifyEvent OnResize;

signals:
    void Closed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void TakeClientSize();
    void FollowScreen();
    void CoverScreen(const QRect& screen);

    QMetaObject::Connection screenSize_;
    QMetaObject::Connection screenChange_;
    TBorderStyle borderStyle_ = bsSingle;
    TWindowState windowState_ = wsNormal;
    bool minimized_ = false;
};

} // namespace tk
