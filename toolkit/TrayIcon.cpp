#include "toolkit/TrayIcon.h"

#include <utility>

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QIcon>
#include <QMouseEvent>

#include "toolkit/Application.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"

namespace tk {

namespace {
std::optional<bool> g_trayAvailableOverride;
std::optional<bool> g_statusNotifierItemOverride;
std::optional<QString> g_platformOverride;

// The test Qt makes on X11 and Wayland, once, when it creates the first
// tray icon: with a StatusNotifierItem host registered on the session bus
// the icon is shown over D-Bus, otherwise in an XEmbed notification area.
bool StatusNotifierHostRegistered()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != u"xcb" && !platform.startsWith(u"wayland")) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}
} // namespace

bool MinimizesWithoutTray(const QString& platform) { return !platform.startsWith(u"wayland"); }

TTrayActivation TrayActivation(QSystemTrayIcon::ActivationReason reason, bool doubleClicksReported, bool formHidden)
{
    switch (reason) {
    case QSystemTrayIcon::Context: return TTrayActivation::Menu;
    case QSystemTrayIcon::DoubleClick: return TTrayActivation::DoubleClick;
    case QSystemTrayIcon::Trigger:
        // Elsewhere a single click does nothing; where no double-click is
        // ever reported, one on the hidden form's icon stands for it, or no
        // click on the icon could bring the form back.
        if (!doubleClicksReported && formHidden) return TTrayActivation::DoubleClick;
        return TTrayActivation::LeftClickUp;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown: break;
    }
    return TTrayActivation::None;
}

// ----------------------------------------------------------- TImageList

TImageList::TImageList(QObject* owner, const QString& name, int width, int height)
    : QObject(owner), width_(width), height_(height)
{
    setObjectName(name);
}

int TImageList::Add(const QPixmap& image)
{
    images_.push_back({{}, image.width() == width_ && image.height() == height_
                               ? image
                               : image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)});
    return Count() - 1;
}

int TImageList::Add(std::function<QPixmap()> draw)
{
    images_.push_back({std::move(draw), {}});
    return Count() - 1;
}

QPixmap TImageList::Image(int index) const
{
    if (index < 0 || index >= Count()) return {};
    Entry& e = images_[static_cast<std::size_t>(index)];
    if (e.draw) {
        const QPixmap drawn = std::exchange(e.draw, {})();
        e.image = drawn.width() == width_ && drawn.height() == height_
                      ? drawn
                      : drawn.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return e.image;
}

// ------------------------------------------------------------ TTrayIcon

TTrayIcon::TTrayIcon(TForm* form, const QString& name)
    : QObject(form), form_(form), icon_(new QSystemTrayIcon(this)), statusNotifierItem_(StatusNotifierItem())
{
    setObjectName(name);
    menuDelay_.setSingleShot(true);
    connect(&menuDelay_, &QTimer::timeout, this, [this] { OpenMenu(menuPos_); });
    // Its panel may end (or be restarted) while the form is away.
    trayWatch_.setInterval(1000);
    connect(&trayWatch_, &QTimer::timeout, this, [this] {
        if (!TrayAvailable()) Guard([this] { Restore(); });
    });

    // Where Qt draws the icon in an XEmbed notification area, the icon's
    // mouse events are taken here (see eventFilter). A notification area
    // that shows the icon for us (StatusNotifierItem over D-Bus) reports
    // only what it made of the clicks.
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        const QPoint pos = QCursor::pos();
        switch (TrayActivation(reason, !statusNotifierItem_, form_->isHidden())) {
        case TTrayActivation::Menu: OpenMenu(pos); break;
        case TTrayActivation::DoubleClick: MouseAction(imDoubleClick, pos); break;
        case TTrayActivation::LeftClickUp: MouseAction(imLeftClickUp, pos); break;
        case TTrayActivation::None: break;
        }
    });
    qApp->installEventFilter(this);

    form_->OnSystemMinimize = [this](QObject*) { Minimize(); };
    form_->OnSystemRestore = [this](QObject*) { Restore(); };
}

TTrayIcon::~TTrayIcon()
{
    // The icon leaves the notification area with the program.
    icon_->hide();
}

bool TTrayIcon::Visible() const { return visible_; }

void TTrayIcon::SetVisible(bool v)
{
    visible_ = v;
    // Qt has nothing to show until it has a picture.
    if (v) UpdateImage();
    // On X11 Qt puts the icon into a notification area that starts later
    // (the board may start before the desktop's panel); elsewhere one that
    // is not there now has nowhere to take it.
    if (!v || QGuiApplication::platformName() == u"xcb" || QSystemTrayIcon::isSystemTrayAvailable())
        icon_->setVisible(v);
}

void TTrayIcon::SetPopupMenu(TPopupMenu* menu)
{
    popupMenu_ = menu;
    // Qt exports the menu over D-Bus for the host to draw: some hosts never
    // ask the icon to open a menu of its own.
    if (statusNotifierItem_) icon_->setContextMenu(menu);
}

QString TTrayIcon::Hint() const { return icon_->toolTip(); }

void TTrayIcon::SetHint(const QString& hint) { icon_->setToolTip(hint); }

void TTrayIcon::SetIcons(TImageList* icons)
{
    icons_ = icons;
    UpdateImage();
}

void TTrayIcon::SetIconIndex(int index)
{
    iconIndex_ = index;
    UpdateImage();
}

QPixmap TTrayIcon::CurrentImage() const { return icons_ ? icons_->Image(iconIndex_) : QPixmap(); }

void TTrayIcon::UpdateImage()
{
    QPixmap image = CurrentImage();
    if (!image.isNull()) icon_->setIcon(QIcon(image));
}

bool TTrayIcon::TrayAvailable()
{
    if (g_trayAvailableOverride) return *g_trayAvailableOverride;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetTrayAvailableForTesting(std::optional<bool> available) { g_trayAvailableOverride = available; }

bool TTrayIcon::StatusNotifierItem()
{
    if (g_statusNotifierItemOverride) return *g_statusNotifierItemOverride;
    // Qt keeps its first answer for the life of the process, so do we.
    static const bool sni = StatusNotifierHostRegistered();
    return sni;
}

void TTrayIcon::SetStatusNotifierItemForTesting(std::optional<bool> sni) { g_statusNotifierItemOverride = sni; }

QString TTrayIcon::Platform() { return g_platformOverride.value_or(QGuiApplication::platformName()); }

void TTrayIcon::SetPlatformForTesting(std::optional<QString> platform) { g_platformOverride = std::move(platform); }

void TTrayIcon::Minimize()
{
    if (!TrayAvailable()) {
        // Hidden, the form would be out of reach for good.
        if (MinimizesWithoutTray(Platform()) && !form_->isMinimized()) form_->showMinimized();
        return;
    }
    // A hidden top-level window has no taskbar button either.
    form_->hide();
    trayWatch_.start();
    if (OnMinimize) OnMinimize(this);
}

void TTrayIcon::Restore()
{
    menuDelay_.stop();
    trayWatch_.stop();
    form_->Show();
    if (OnRestore) OnRestore(this);
}

void TTrayIcon::OpenMenu(const QPoint& globalPos)
{
    menuDelay_.stop();
    if (!popupMenu_) return;
    // The form in front first, as the menu of a shown form belongs there.
    if (form_->isVisible() && !form_->isMinimized()) {
        form_->raise();
        form_->activateWindow();
    }
    popupMenu_->Popup(nullptr, globalPos);
}

void TTrayIcon::MouseAction(TTrayMouseAction action, const QPoint& globalPos)
{
    if (action == imNone) return;
    if (action == restoreOn_) {
        Guard([this] { Restore(); });
    } else if (action == popupMenuOn_) {
        if (restoreOn_ == imDoubleClick) {
            menuPos_ = globalPos;
            menuDelay_.start(QApplication::doubleClickInterval());
        } else {
            OpenMenu(globalPos);
        }
    }
}

bool TTrayIcon::IsIconWidget(QObject* o) const
{
    if (!o->isWidgetType()) return false;
    if (testWidget_ && o == testWidget_) return true;
    // Qt's own widget in an XEmbed notification area; ours is the one that
    // stands where our icon does.
    auto* w = static_cast<QWidget*>(o);
    return w->isWindow() && w->objectName() == u"QSystemTrayIconSys" &&
           QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) == icon_->geometry();
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    if (!IsIconWidget(watched)) return false;

    auto* e = static_cast<QMouseEvent*>(event);
    const QPoint pos = e->globalPosition().toPoint();
    const Qt::MouseButton button = e->button();
    if (type == QEvent::MouseButtonPress) {
        swallowRelease_ = Qt::NoButton;
    } else if (type == QEvent::MouseButtonDblClick) {
        swallowRelease_ = button;
        if (button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton)
            MouseAction(imDoubleClick, pos);
    } else if (button == swallowRelease_) {
        swallowRelease_ = Qt::NoButton;
    } else if (button == Qt::LeftButton) {
        MouseAction(imLeftClickUp, pos);
    } else if (button == Qt::RightButton) {
        MouseAction(imRightClickUp, pos);
    }
    // Qt's own handling would open a menu on the press and know only left
    // double-clicks: none of it runs.
    return true;
}

} // namespace tk
