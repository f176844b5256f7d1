// Qt's headers first: Xlib's macros (Bool, Status, None) break them.
#include "awake/Ways.h"

#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace awake {

namespace {

// The extension's client library, loaded when a board on an X server first
// holds the screen awake: one that never does (Obrazovka=0, Wayland) never
// loads it. Xlib itself is loaded with Qt.
struct Xss {
    decltype(&XScreenSaverQueryExtension) queryExtension = nullptr;
    decltype(&XScreenSaverQueryVersion) queryVersion = nullptr;
    decltype(&XScreenSaverSuspend) suspend = nullptr;
    std::string failure;

    Xss()
    {
        void* library = dlopen("libXss.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library) {
            queryExtension = reinterpret_cast<decltype(queryExtension)>(dlsym(library, "XScreenSaverQueryExtension"));
            queryVersion = reinterpret_cast<decltype(queryVersion)>(dlsym(library, "XScreenSaverQueryVersion"));
            suspend = reinterpret_cast<decltype(suspend)>(dlsym(library, "XScreenSaverSuspend"));
        }
        if (!queryExtension || !queryVersion || !suspend) {
            const char* why = dlerror();
            failure = why ? why : "libXss.so.1 lacks XScreenSaverSuspend";
        }
    }
};

const Xss& Library()
{
    static const Xss xss;
    return xss;
}

} // namespace

std::unique_ptr<TWay> TX11Suspend::Open(Display* display, const TReport& report)
{
    if (!display) return nullptr;
    const Xss& xss = Library();
    if (!xss.failure.empty()) {
        report("screen: the X screen saver's library does not load (" + xss.failure +
               "); the X server's screen saver and power saving may blank the board");
        return nullptr;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    // Suspending came with version 1.1 of the extension.
    if (!xss.queryExtension(display, &event, &error) || !xss.queryVersion(display, &major, &minor) || major < 1 ||
        (major == 1 && minor < 1)) {
        report("screen: the X server has no MIT-SCREEN-SAVER 1.1 extension; its screen saver and power saving "
               "may blank the board");
        return nullptr;
    }
    return std::unique_ptr<TWay>(new TX11Suspend(display));
}

TX11Suspend::~TX11Suspend()
{
    if (suspended_) Suspend(false);
}

void TX11Suspend::Hold(QWindow*) { Suspend(true); }

void TX11Suspend::Release() { Suspend(false); }

void TX11Suspend::Suspend(bool on)
{
    // The server counts a client's suspensions: each True wants its False.
    if (on == suspended_) return;
    suspended_ = on;
    Library().suspend(display_, on ? True : False);
    XFlush(display_);
}

} // namespace awake
