#include "sim/Line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace sim {

namespace {

std::string Why(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Raw bytes both ways: no echo, no line editing, no translation, no signals.
void MakeRaw(termios& t)
{
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
#ifdef CRTSCTS
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

speed_t SpeedOf(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
#ifdef B57600
    case 57600: return B57600;
#endif
#ifdef B115200
    case 115200: return B115200;
#endif
#ifdef B230400
    case 230400: return B230400;
#endif
    default: return B0;
    }
}

bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

std::unique_ptr<Line> Line::OpenPty(const std::string& linkPath, std::string& error)
{
    std::unique_ptr<Line> line(new Line);
    line->pty_ = true;
    line->fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->fd_ < 0) {
        error = Why("posix_openpt");
        return nullptr;
    }
    if (grantpt(line->fd_) != 0 || unlockpt(line->fd_) != 0) {
        error = Why("pseudo-terminal set-up");
        return nullptr;
    }
    const char* name = ptsname(line->fd_);
    if (!name) {
        error = Why("ptsname");
        return nullptr;
    }
    line->path_ = name;

    // Holding the other side open keeps the pseudo-terminal and its settings
    // alive between masters, and spares us hang-ups when a master closes.
    line->peerFd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (line->peerFd_ < 0) {
        error = Why("open " + line->path_);
        return nullptr;
    }
    // A master that does not set the line raw itself must still get the
    // bytes unchanged and no echo of its own requests.
    termios t{};
    if (tcgetattr(line->peerFd_, &t) == 0) {
        MakeRaw(t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(line->peerFd_, TCSANOW, &t);
    }
    if (!SetNonBlocking(line->fd_)) {
        error = Why("fcntl");
        return nullptr;
    }

    if (!linkPath.empty()) {
        struct stat st {};
        if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            error = linkPath + ": exists and is not a symlink";
            return nullptr;
        }
        // Made aside and renamed into place: a reader never sees no link or
        // a half-made one when a stale link is replaced.
        const std::string temp = linkPath + ".tmp" + std::to_string(getpid());
        unlink(temp.c_str());
        if (symlink(line->path_.c_str(), temp.c_str()) != 0) {
            error = Why("symlink " + temp);
            return nullptr;
        }
        if (rename(temp.c_str(), linkPath.c_str()) != 0) {
            error = Why("rename " + temp);
            unlink(temp.c_str());
            return nullptr;
        }
        line->link_ = linkPath;
    }
    return line;
}

std::unique_ptr<Line> Line::OpenPort(const std::string& device, int baud, Parity parity, int stopBits,
                                     std::string& error)
{
    const speed_t speed = SpeedOf(baud);
    if (speed == B0) {
        error = "baud rate " + std::to_string(baud) + " is not supported on a serial port";
        return nullptr;
    }
    std::unique_ptr<Line> line(new Line);
    line->path_ = device;
    line->fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd_ < 0) {
        error = Why("open " + device);
        return nullptr;
    }
    // TIOCEXCL alone does not stop root; flock keeps out whoever honours it.
    if (flock(line->fd_, LOCK_EX | LOCK_NB) != 0) {
        error = Why("lock " + device);
        return nullptr;
    }
#ifdef TIOCEXCL
    ioctl(line->fd_, TIOCEXCL);
#endif
    termios t{};
    if (tcgetattr(line->fd_, &t) != 0) {
        error = Why("tcgetattr " + device);
        return nullptr;
    }
    MakeRaw(t);
    if (parity != Parity::None) {
        t.c_cflag |= PARENB;
        if (parity == Parity::Odd) t.c_cflag |= PARODD;
        // A byte that fails its parity arrives as NUL and spoils its frame's CRC.
        t.c_iflag |= INPCK;
    }
    if (stopBits == 2) t.c_cflag |= CSTOPB;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(line->fd_, TCSANOW, &t) != 0) {
        error = Why("tcsetattr " + device);
        return nullptr;
    }
    tcflush(line->fd_, TCIOFLUSH);
    return line;
}

Line::~Line()
{
    if (!link_.empty()) {
        // Only our own link: another simulator may have taken the path since.
        char target[PATH_MAX];
        const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == path_) unlink(link_.c_str());
    }
    Close();
}

void Line::Close()
{
    if (peerFd_ >= 0) close(peerFd_);
    if (fd_ >= 0) close(fd_);
    peerFd_ = -1;
    fd_ = -1;
}

bool Line::Unplug(std::string& error)
{
    if (!pty_) {
        error = "a real port cannot be unplugged";
        return false;
    }
    if (!Plugged()) {
        error = "already unplugged";
        return false;
    }
    // Both our ends go, so the pseudo-terminal itself goes.
    Close();
    return true;
}

bool Line::Plug(std::string& error)
{
    if (!pty_) {
        error = "a real port cannot be plugged";
        return false;
    }
    if (Plugged()) {
        error = "already plugged";
        return false;
    }
    auto fresh = OpenPty(link_, error);
    if (!fresh) return false;
    std::swap(fd_, fresh->fd_);
    std::swap(peerFd_, fresh->peerFd_);
    path_ = fresh->path_;
    fresh->link_.clear(); // the link is ours to remove, not the stand-in's
    return true;
}

} // namespace sim
