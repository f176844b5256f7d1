// Prints the state of the X server's screen saver, as its extension tells
// it: "on" (the screen is saved), "off" or "disabled", and the
// milliseconds till it comes on (or since it came on).
//   saver-state        (the display of $DISPLAY)
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "saver-state: no display\n");
        return 1;
    }
    int event = 0, error = 0;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!XScreenSaverQueryExtension(display, &event, &error) ||
        !XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
        std::fprintf(stderr, "saver-state: no MIT-SCREEN-SAVER extension\n");
        return 1;
    }
    const char* state = info->state == ScreenSaverOn ? "on" : info->state == ScreenSaverOff ? "off" : "disabled";
    std::printf("%s %lu\n", state, info->til_or_since);
    XFree(info);
    XCloseDisplay(display);
    return 0;
}
