/*
 * Plays the device's end of a serial line on a pseudo-terminal master. The constructor sets the
 * line raw and the master non-blocking, and Send and Receive build on that: each loops over
 * partial transfers until it is done, fails or, in Receive, runs out of time.
 */
#include "tests/support/Pty.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

Pty::Pty()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        CloseMaster();
        throw std::runtime_error("no pseudo-terminal");
    }
    path_ = ::ptsname(master_);
    // Without raw mode the terminal would echo bytes and translate line ends.
    termios tio {};
    ::tcgetattr(master_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(master_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

void Pty::CloseMaster()
{
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

void Pty::Send(const std::vector<std::uint8_t>& bytes) const
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write");
    }
}

std::vector<std::uint8_t> Pty::Receive(std::size_t count, std::chrono::milliseconds within) const
{
    std::vector<std::uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p {master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        std::uint8_t buffer[256];
        // Takes no more than was asked for, so the bytes of a following frame stay queued for the
        // next call.
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return got;
}

int AwaitQueued(int fd, int count)
{
    int waiting = 0;
    // 10000 rounds of 1 ms give at least 10 s; after that the result may be below `count`.
    for (int i = 0; i < 10000 && waiting < count; ++i) {
        ::ioctl(fd, FIONREAD, &waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return waiting;
}
