// Qt's headers first: Xlib's macros (Bool, Status, None) break them.
#include "awake/Ways.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace awake {

std::unique_ptr<TWay> TX11Suspend::Open(Display* display, const TReport& report)
{
    if (!display) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    // Suspending came with version 1.1 of the extension.
    if (!XScreenSaverQueryExtension(display, &event, &error) || !XScreenSaverQueryVersion(display, &major, &minor) ||
        major < 1 || (major == 1 && minor < 1)) {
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
    XScreenSaverSuspend(display_, on ? True : False);
    XFlush(display_);
}

} // namespace awake
