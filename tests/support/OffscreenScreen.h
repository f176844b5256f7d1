#pragma once
// The offscreen platform's screen, resized while the test runs, as an
// output plugged in or changing its mode resizes a real one. Through the
// platform's own configuration (what its "configfile" option reads). The
// screen has its new size on return; its windows follow in the event loop,
// so wait for what the change should bring.
#include <QSize>

// False on any other platform, which is left alone.
bool SetOffscreenScreenSize(QSize size);

// The size every test with the desktop toolkit starts on: the screen the
// board's layout is made for.
inline constexpr QSize kTestScreenSize{1920, 1080};

// A screen of another size for the life of the object, then the usual one.
class OffscreenScreenSize {
public:
    explicit OffscreenScreenSize(QSize size) { SetOffscreenScreenSize(size); }
    ~OffscreenScreenSize() { SetOffscreenScreenSize(kTestScreenSize); }
    OffscreenScreenSize(const OffscreenScreenSize&) = delete;
    OffscreenScreenSize& operator=(const OffscreenScreenSize&) = delete;
};
