#include "tests/support/OffscreenScreen.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qwindowsysteminterface.h>

bool SetOffscreenScreenSize(QSize size)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) return false;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native) return false;
    // The platform's two functions take its native interface as their last
    // argument.
    using Get = QJsonObject (*)(QPlatformNativeInterface*);
    using Set = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    const auto get = reinterpret_cast<Get>(native->nativeResourceForIntegration("configuration"));
    const auto set = reinterpret_cast<Set>(native->nativeResourceForIntegration("setConfiguration"));
    if (!get || !set) return false;
    QJsonObject config = get(native);
    QJsonArray screens = config[QLatin1String("screens")].toArray();
    if (screens.isEmpty()) return false;
    // The same screen, by its name, with another size: windows stay on it.
    QJsonObject screen = screens[0].toObject();
    screen[QLatin1String("width")] = size.width();
    screen[QLatin1String("height")] = size.height();
    screens[0] = screen;
    config[QLatin1String("screens")] = screens;
    set(config, native);
    // The screen's new size is queued as the window system's event; the
    // screen takes it now, its windows as they handle what follows.
    QWindowSystemInterface::flushWindowSystemEvents();
    return true;
}
