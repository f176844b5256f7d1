#pragma once
// A top-level window that holds controls: background colour, border style,
// window state, and whether it is the active window.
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

    // Shows the form in its border style and window state. A borderless
    // maximised form covers the whole screen, also where no window manager
    // would maximise it.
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

signals:
    void Closed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    TBorderStyle borderStyle_ = bsSingle;
    TWindowState windowState_ = wsNormal;
    bool minimized_ = false;
};

} // namespace tk
