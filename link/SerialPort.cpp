#include "link/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC
using std::chrono::milliseconds;

// poll() time-out for the time left until `deadline`, rounded up so a wait
// never ends just before it.
int PollWait(Clock::time_point now, Clock::time_point deadline)
{
    if (deadline <= now) return 0;
    const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

constexpr short Broken = POLLHUP | POLLERR | POLLNVAL;

} // namespace

std::string OpenFailureText(OpenFailure why, int error)
{
    switch (why) {
    case OpenFailure::None: return "opened";
    case OpenFailure::Missing: return "no such device (unplugged, or another name)";
    case OpenFailure::Denied:
        return "permission denied (the user running the board needs the dialout group: "
               "sudo usermod -aG dialout USER, then log in again)";
    case OpenFailure::Held: return "held by another program (a second copy of the board?)";
    case OpenFailure::NotTerminal: return "not a terminal (no serial line by that name)";
    case OpenFailure::Other: break;
    }
    return std::strerror(error);
}

namespace {

OpenFailure FailureOfOpen(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO:  // a serial port without its hardware, or one being unplugged
        return OpenFailure::Missing;
    case EACCES:
    case EPERM:
        return OpenFailure::Denied;
    case EBUSY:  // TIOCEXCL set by another program
        return OpenFailure::Held;
    case EISDIR:
        return OpenFailure::NotTerminal;
    default:
        return OpenFailure::Other;
    }
}

} // namespace

std::unique_ptr<PosixSerialPort> PosixSerialPort::Open(const std::string& path, OpenFailure& why, int& error)
{
    why = OpenFailure::Missing;
    error = ENOENT;
    if (path.empty()) return nullptr;
    // Non-blocking so the open never waits for carrier; it stays so, because
    // every wait is a poll() with a deadline and a write must not outlast its
    // time-out in the driver.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        why = FailureOfOpen(error);
        return nullptr;
    }
    std::unique_ptr<PosixSerialPort> port(new PosixSerialPort(fd));

    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !::isatty(fd)) {
        error = ENOTTY;
        why = OpenFailure::NotTerminal;
        return nullptr;
    }
    port->number_ = st.st_rdev;
    // The advisory lock keeps out a second board and whoever honours it, and
    // goes with the last descriptor, also of a killed board. TIOCEXCL is not
    // set: it stays on the terminal while anyone else holds it open (a
    // simulator on a pseudo-terminal, a getty) and then refuses every later
    // open but root's, this board's own after a restart too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        why = error == EWOULDBLOCK ? OpenFailure::Held : OpenFailure::Other;
        return nullptr;
    }
    why = OpenFailure::None;
    error = 0;
    return port;
}

std::unique_ptr<PosixSerialPort> PosixSerialPort::Open(const std::string& path)
{
    OpenFailure why;
    int error;
    return Open(path, why, error);
}

PosixSerialPort::~PosixSerialPort()
{
    ::close(fd_);
}

void PosixSerialPort::Apply(const Dcb& block)
{
    block_ = block;
    termios tio {};
    if (::tcgetattr(fd_, &tio) == 0) {
        DcbToTermios(block, tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    const int lines = DcbModemLines(block);
    if (lines != 0) ::ioctl(fd_, TIOCMBIS, &lines);

    // Start bit, data bits, parity bit and stop bits, in half bits.
    const std::uint64_t halfBits = 2 + 2 * std::uint64_t{block.ByteSize} +
                                   (block.ParityCode != Parity::None ? 2 : 0) +
                                   (block.StopBitsCode == StopBits::Two          ? 4
                                    : block.StopBitsCode == StopBits::OneAndHalf ? 3
                                                                                 : 2);
    byteNs_ = block.BaudRate > 0 ? halfBits * 1000000000 / (2 * std::uint64_t{block.BaudRate}) : 0;
}

std::size_t PosixSerialPort::Read(std::uint8_t* data, std::size_t count)
{
    if (count == 0) return 0;
    const auto start = Clock::now();
    const auto total = start + milliseconds(std::uint64_t{timeouts_.ReadTotalTimeoutMultiplier} * count +
                                            timeouts_.ReadTotalTimeoutConstant);
    const milliseconds interval(timeouts_.ReadIntervalTimeout);
    std::size_t got = 0;
    Clock::time_point lastByte;  // when a byte was last seen to have come
    bool broken = false;
    for (;;) {
        // Looked at before the read: when the read then finds nothing,
        // nothing came between the last byte and `now`, a true gap.
        const auto now = Clock::now();
        const ssize_t n = ::read(fd_, data + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            // They came at some moment while the reader was away: dated to
            // when they were found, a gap may end the read late, never early.
            lastByte = Clock::now();
            if (got == count) return got;
            // The rest cannot have crossed the line before its time on the
            // wire: wait that long at once rather than wake for every byte
            // of a line that hands them over one by one. Never past the
            // interval, though, so a device that stopped short is not kept
            // waiting for more than that.
            auto rest = lastByte + std::chrono::nanoseconds(byteNs_ * (count - got));
            if (interval.count() > 0) rest = std::min(rest, lastByte + interval);
            std::this_thread::sleep_until(std::min(rest, total));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {  // EIO: the device went away
            gone_ = true;
            return got;
        }
        if (broken) {  // hang-up with nothing left to read
            gone_ = true;
            return got;
        }

        auto deadline = total;
        if (got > 0 && interval.count() > 0 && lastByte + interval < deadline) deadline = lastByte + interval;
        if (now >= deadline) return got;
        pollfd p {fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, PollWait(now, deadline));
        if (ready < 0 && errno != EINTR) return got;
        if (ready > 0) broken = (p.revents & Broken) != 0;
        // Whatever woke it, the next round reads before it judges a gap.
    }
}

std::size_t PosixSerialPort::Write(const std::uint8_t* data, std::size_t count)
{
    const auto deadline = Clock::now() + milliseconds(std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * count +
                                                      timeouts_.WriteTotalTimeoutConstant);
    std::size_t sent = 0;
    while (sent < count) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        pollfd p {fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, PollWait(now, deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;

        const ssize_t n = ::write(fd_, data + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if ((n < 0 && errno != EAGAIN) || (p.revents & Broken)) {
            gone_ = true;
            break;
        }
    }
    return sent;
}

bool PosixSerialPort::StillAt(const std::string& path) const
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == number_;
}

bool PosixSerialPort::HungUp()
{
    pollfd p {fd_, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & Broken)) gone_ = true;
    return gone_;
}

void PosixSerialPort::DiscardInput()
{
    ::tcflush(fd_, TCIFLUSH);
}

} // namespace serial
