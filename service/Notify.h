#pragma once
// What systemd gave the board to speak to it, and one message sent there.
// Outside systemd (no NOTIFY_SOCKET) there is nothing to speak to.
#include <chrono>
#include <string>

namespace service {

struct TNotifyTarget {
    // NOTIFY_SOCKET as systemd set it: a path, or "@" and an abstract name.
    // Empty outside systemd.
    std::string socket;
    // WATCHDOG_USEC: systemd restarts the board when no WATCHDOG=1 came for
    // this long. Zero when no watchdog is set for this process.
    std::chrono::microseconds watchdog{0};

    bool Present() const { return !socket.empty(); }
};

// Takes NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID out of the
// environment and gives what they said. A child the board starts (the
// session bus Qt launches when there is none) would otherwise inherit the
// socket and speak for the board. Call before anything can start a child.
TNotifyTarget TakeNotifyTarget();

// Sends `message` (lines of NAME=value) to the target with sd_notify. False
// when it did not go (no target, a socket nobody listens on).
bool SendNotify(const TNotifyTarget& target, const std::string& message);

} // namespace service
