// Time from a program's start to its first frame on the X server, seen from
// outside: the program is started here (fork and exec) and one pixel of the
// screen is read until it is no longer the white of the root window (Xvfb
// -wr). Qt creates its windows without a background of their own, so the
// pixel changes with the first frame the program pushes, not with the map.
// The program is ended with SIGTERM once the frame is seen.
//   morvex-first-paint X Y PROGRAM [ARGS...]
// Prints the milliseconds on standard output; exit status 1 when the program
// ends or paints nothing within a minute.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

unsigned long PixelAt(Display* display, Window root, int x, int y)
{
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0UL;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

void Stop(pid_t child)
{
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "morvex-first-paint: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    const unsigned long white = WhitePixel(display, DefaultScreen(display));

    // The window of the run before may still be on its way out.
    const auto clearBy = Clock::now() + 5s;
    while (PixelAt(display, root, x, y) != white) {
        if (Clock::now() > clearBy) {
            std::fprintf(stderr, "morvex-first-paint: the screen at %d,%d is not the white root\n", x, y);
            return 1;
        }
        std::this_thread::sleep_for(10ms);
    }

    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("morvex-first-paint: fork");
        return 1;
    }
    if (child == 0) {
        ::close(ConnectionNumber(display));
        ::execvp(argv[3], argv + 3);
        std::_Exit(127);
    }

    // Each read is one round trip to the server; a short sleep between them
    // leaves the cores to the program being measured.
    const auto giveUp = start + 60s;
    for (;;) {
        if (PixelAt(display, root, x, y) != white) break;
        int status;
        if (::waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "morvex-first-paint: %s ended before it painted\n", argv[3]);
            return 1;
        }
        if (Clock::now() > giveUp) {
            std::fprintf(stderr, "morvex-first-paint: %s painted nothing within a minute\n", argv[3]);
            Stop(child);
            return 1;
        }
        std::this_thread::sleep_for(200us);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Stop(child);
    XCloseDisplay(display);
    std::printf("%.1f\n", ms);
    return 0;
}
