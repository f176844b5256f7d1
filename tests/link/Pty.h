#pragma once
// A pseudo-terminal pair: the link opens the slave by its path, the test
// plays the device on the master.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/LineSettings.h"

class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
        termios tio {};
        ::tcgetattr(master_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(master_, TCSANOW, &tio);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return path_; }
    int Master() const { return master_; }
    void CloseMaster()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    void Send(const std::vector<std::uint8_t>& bytes) const
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("pty write");
        }
    }

    // Up to `count` bytes that the link sent, waiting at most `within`.
    std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds within) const
    {
        std::vector<std::uint8_t> got;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p {master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            std::uint8_t buffer[256];
            const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        }
        return got;
    }

private:
    int master_ = -1;
    std::string path_;
};

// Waits, generously, until `count` bytes wait in the receive queue of `fd`;
// returns how many do.
inline int AwaitQueued(int fd, int count)
{
    int waiting = 0;
    for (int i = 0; i < 10000 && waiting < count; ++i) {
        ::ioctl(fd, FIONREAD, &waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return waiting;
}

// Where a test expects a reply, a loaded machine must not delay the peer
// past the line's time-outs: that is not what such a test is about.
inline serial::CommTimeouts Patient(serial::CommTimeouts t)
{
    t.ReadIntervalTimeout = 2000;
    t.ReadTotalTimeoutConstant = 10000;
    t.WriteTotalTimeoutConstant = 10000;
    return t;
}
