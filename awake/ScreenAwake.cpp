#include "awake/ScreenAwake.h"

#include <filesystem>

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include "awake/Ways.h"
#include "settings/SettingsPath.h"

namespace awake {

namespace {

std::function<TWays()> g_waysOverride;

// The Wayland module lies beside the program.
std::string IdleInhibitModulePath()
{
    return (std::filesystem::path(ExecutablePath()).parent_path() / "morvex-idle-inhibit.so").string();
}

} // namespace

TWays SessionWays(const TReport& report)
{
    if (g_waysOverride) return g_waysOverride();
    TWays ways;
    const QString platform = QGuiApplication::platformName();
    const bool x11 = platform == u"xcb";
    const bool wayland = platform.startsWith(u"wayland");
    if (x11) {
        auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (auto way = TX11Suspend::Open(native ? native->display() : nullptr, report)) ways.push_back(std::move(way));
    } else if (wayland) {
        if (auto way = TIdleInhibit::Open(IdleInhibitModulePath(), report)) ways.push_back(std::move(way));
    }
    // A desktop's own screen saver or locker runs besides the display
    // server's; only a real session has one.
    if (x11 || wayland) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) ways.push_back(std::make_unique<TScreenSaverBus>(bus, report));
    }
    return ways;
}

void SetSessionWaysForTesting(std::function<TWays()> ways) { g_waysOverride = std::move(ways); }

TScreenAwake::TScreenAwake(QWidget* form, TWays ways) : form_(form), ways_(std::move(ways))
{
    form->installEventFilter(this);
    Review();
}

TScreenAwake::~TScreenAwake()
{
    if (form_) form_->removeEventFilter(this);
    if (window_) window_->removeEventFilter(this);
    if (holding_)
        for (auto& way : ways_) way->Release();
}

bool TScreenAwake::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool change = watched == form_ ? type == QEvent::Show || type == QEvent::Hide ||
                                               type == QEvent::WindowStateChange
                                         : watched == window_ && type == QEvent::Expose;
    if (change && !reviewDue_) {
        // Once the window system has the change: a window shown has its
        // surface only after its show event.
        reviewDue_ = true;
        QMetaObject::invokeMethod(this, &TScreenAwake::Review, Qt::QueuedConnection);
    }
    return false;
}

void TScreenAwake::Review()
{
    reviewDue_ = false;
    QWindow* window = form_ ? form_->windowHandle() : nullptr;
    if (window && window != window_) {
        window_ = window;
        window->installEventFilter(this);
    }
    // A minimised window is off the screen once the window manager has
    // taken it off (no longer exposed); with no window manager to do it,
    // it stays there.
    const bool shown = window && form_->isVisible() && (!form_->isMinimized() || window->isExposed());
    if (shown == holding_) return;
    holding_ = shown;
    for (auto& way : ways_) {
        if (shown) way->Hold(window);
        else way->Release();
    }
}

} // namespace awake
