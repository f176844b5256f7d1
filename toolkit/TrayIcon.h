#pragma once
// The notification-area (tray) icon of a form: a picture chosen by index
// from an image list, a hint, a popup menu, and the form's way to and from
// the tray. A minimise or a restore that the window manager sends to the
// form takes the same way as the icon's own.
#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include "toolkit/Controls.h"

namespace tk {

class TForm;
class TPopupMenu;

// Pictures of one size, used by their index.
class TImageList : public QObject {
    Q_OBJECT
public:
    TImageList(QObject* owner, const QString& name, int width = 16, int height = 16);

    QString Name() const { return objectName(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Count() const { return static_cast<int>(images_.size()); }
    // Returns the new picture's index; one of another size is scaled.
    int Add(const QPixmap& image);
    // The same for a picture `draw` makes when it is first asked for: one
    // never shown is never drawn.
    int Add(std::function<QPixmap()> draw);
    // A null picture for an index out of range.
    QPixmap Image(int index) const;

private:
    struct Entry {
        std::function<QPixmap()> draw; // until drawn
        QPixmap image;
    };
    int width_;
    int height_;
    mutable std::vector<Entry> images_;
};

// The mouse actions on the icon that can open its menu or restore the form.
enum TTrayMouseAction { imNone, imLeftClickUp, imRightClickUp, imDoubleClick };

// What an activation that Qt reports comes to: nothing, the icon's menu
// (the notification area asks for it), or the mouse action it stands for,
// which RestoreOn and PopupMenuOn then weigh like any other.
enum class TTrayActivation { None, Menu, LeftClickUp, DoubleClick };

// A click stands for a double-click only on the icon of a hidden form and
// only where the platform reports no double-click (a StatusNotifierItem
// host calls a click an activation and has nothing for a double-click).
// A middle click is nothing anywhere.
TTrayActivation TrayActivation(QSystemTrayIcon::ActivationReason reason, bool doubleClicksReported, bool formHidden);

// Whether a form with no notification area to go to is minimised as a plain
// window on `platform`. An X11 window manager gives a minimised window back
// (a task bar, a window menu, a key); a Wayland compositor may have nothing
// that does (weston's desktop shell, a kiosk), and the form would be lost.
bool MinimizesWithoutTray(const QString& platform);

class TTrayIcon : public QObject {
    Q_OBJECT
public:
    // One tray icon per form: it takes over the form's OnSystemMinimize and
    // OnSystemRestore.
    TTrayIcon(TForm* form, const QString& name);
    ~TTrayIcon() override;

    QString Name() const { return objectName(); }

    // In the notification area or not; while it is, the icon comes back by
    // itself when the notification area is started again.
    bool Visible() const;
    void SetVisible(bool v);

    QString Hint() const;
    void SetHint(const QString& hint);

    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu);
    TTrayMouseAction PopupMenuOn() const { return popupMenuOn_; }
    void SetPopupMenuOn(TTrayMouseAction a) { popupMenuOn_ = a; }
    TTrayMouseAction RestoreOn() const { return restoreOn_; }
    void SetRestoreOn(TTrayMouseAction a) { restoreOn_ = a; }

    TImageList* Icons() const { return icons_; }
    void SetIcons(TImageList* icons);
    // Setting it shows that picture of Icons at once.
    int IconIndex() const { return iconIndex_; }
    void SetIconIndex(int index);
    // The picture on show.
    QPixmap CurrentImage() const;

    // Takes the form off the screen and out of the taskbar, then runs
    // OnMinimize. Without a notification area the form could not be
    // brought back from there: it is minimised as a plain window instead,
    // keeps its taskbar button, and OnMinimize does not run; where a
    // minimised window may have no way back at all (MinimizesWithoutTray),
    // nothing happens. Should the notification area go away while the form
    // is in it, the form is restored.
    void Minimize();
    // Brings the form back as it is shown (a borderless full-screen form
    // covers the screen again) and in front, then runs OnRestore.
    void Restore();

    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;

    // Whether the desktop has a notification area now. The offscreen
    // platform has none: tests decide it (nullopt asks the desktop again).
    static bool TrayAvailable();
    static void SetTrayAvailableForTesting(std::optional<bool> available);

    // The Qt platform the form is shown on; tests decide it (nullopt asks
    // Qt again).
    static QString Platform();
    static void SetPlatformForTesting(std::optional<QString> platform);

    // Whether Qt shows the icon through a StatusNotifierItem host over
    // D-Bus rather than in an XEmbed notification area. Such a host reports
    // no double-click and draws the icon's menu itself. Decided once, as Qt
    // decides it; tests decide it before they make an icon (nullopt leaves
    // it to the desktop).
    static bool StatusNotifierItem();
    static void SetStatusNotifierItemForTesting(std::optional<bool> sni);

    // Mouse events on `widget` count as events on the icon: tests have no
    // notification area to click in.
    void WatchIconWidgetForTesting(QWidget* widget) { testWidget_ = widget; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool IsIconWidget(QObject* o) const;
    void MouseAction(TTrayMouseAction action, const QPoint& globalPos);
    void OpenMenu(const QPoint& globalPos);
    void UpdateImage();

    TForm* form_;
    QSystemTrayIcon* icon_;
    bool statusNotifierItem_;
    TPopupMenu* popupMenu_ = nullptr;
    TImageList* icons_ = nullptr;
    int iconIndex_ = 0;
    bool visible_ = false;
    TTrayMouseAction popupMenuOn_ = imRightClickUp;
    TTrayMouseAction restoreOn_ = imDoubleClick;
    // A menu that a click opens waits out the double-click interval, so
    // that a double-click with the same button still restores.
    QTimer menuDelay_;
    QPoint menuPos_;
    // Looks for the notification area while the form is in it.
    QTimer trayWatch_;
    // The release that ends a double-click is no click of its own.
    Qt::MouseButton swallowRelease_ = Qt::NoButton;
    QPointer<QWidget> testWidget_;
};

} // namespace tk
