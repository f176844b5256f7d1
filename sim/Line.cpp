/*
 * Opens the device's end of a line, which is a pseudo-terminal, a serial port or a TCP listener,
 * and gives it up again. Whichever it is, fd_ carries the bytes; on a network line it is the
 * current client and listenFd_ waits for the next one. The open functions return null with a
 * reason in `error`, and the half-built line closes its own descriptors as it is destroyed. Unplug
 * closes the descriptors but keeps the link path or the bound address, from which Plug opens the
 * line again.
 */
#include "sim/Line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace sim {

namespace {

// Reads errno, so it must come right after the failed call, before any clean-up that could change
// it.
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
    // Left set, this would turn the parity that OpenPort may switch on into mark or space parity.
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
#ifdef CRTSCTS
    // With hardware flow control on, output could wait for a signal that a three-wire cable never
    // carries.
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    // CLOCAL ignores the modem lines, so a missing carrier neither blocks the port nor hangs it
    // up.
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
    // B0 is no usable speed, so it stands for "not supported"; OpenPort checks for it before it
    // touches the device.
    default: return B0;
    }
}

bool SetNonBlocking(int fd)
{
    // The flags are read first so that setting O_NONBLOCK keeps the others.
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

} // namespace

std::unique_ptr<Line> Line::OpenPty(const std::string& linkPath, std::string& error)
{
    // Each early return below destroys `line`, which closes whatever is open by then. link_ is set
    // last, so a failed attempt never removes a link at linkPath.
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
    // Copied at once, because ptsname may reuse its buffer on the next call.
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
        // lstat looks at the link itself, so a stale link whose terminal is gone still counts as a
        // symlink and may be replaced, while a real file is left alone.
        if (lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            error = linkPath + ": exists and is not a symlink";
            return nullptr;
        }
        // Made aside and renamed into place: a reader never sees no link or
        // a half-made one when a stale link is replaced.
        const std::string temp = linkPath + ".tmp" + std::to_string(getpid());
        // A leftover from an earlier process with the same id would make symlink fail.
        unlink(temp.c_str());
        if (symlink(line->path_.c_str(), temp.c_str()) != 0) {
            error = Why("symlink " + temp);
            return nullptr;
        }
        if (rename(temp.c_str(), linkPath.c_str()) != 0) {
            // The message is built before unlink, which may change errno.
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
    // Without O_NONBLOCK the open could wait for a carrier, as CLOCAL is not set yet; O_NOCTTY
    // keeps the port from becoming the controlling terminal.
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
    // Clears parity and stop bits as well, so the options below start from 8N1 whatever the last
    // user of the port left.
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
    // Drops bytes that came in under the old settings and would garble the first frame.
    tcflush(line->fd_, TCIOFLUSH);
    return line;
}

Line::~Line()
{
    if (!link_.empty()) {
        // Only our own link: another simulator may have taken the path since.
        char target[PATH_MAX];
        const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        // readlink adds no NUL, so the target is built from its length. After an unplug path_
        // still names the old terminal, so the link left behind is removed too.
        if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == path_) unlink(link_.c_str());
    }
    Close();
}

// Sets each descriptor to -1, so a second call does nothing; Unplug followed by the destructor
// relies on this. path_, link_ and bound_ stay.
void Line::Close()
{
    if (listenFd_ >= 0) close(listenFd_);
    listenFd_ = -1;
    if (peerFd_ >= 0) close(peerFd_);
    if (fd_ >= 0) close(fd_);
    peerFd_ = -1;
    fd_ = -1;
}

std::unique_ptr<Line> Line::Listen(const std::string& hostPort, Network framing, std::string& error)
{
    std::string host;
    std::string port;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find("]:");
        if (close == std::string::npos) {
            error = hostPort + ": [IPv6]:PORT is needed";
            return nullptr;
        }
        host = hostPort.substr(1, close - 1);
        // Skips the two characters of "]:"; the host above is what stands between the brackets.
        port = hostPort.substr(close + 2);
    } else {
        const auto colon = hostPort.rfind(':');
        // The first and the last colon must be the same one, or an IPv6 address without brackets
        // would be split at a wrong place.
        if (colon == std::string::npos || hostPort.find(':') != colon) {
            error = hostPort + ": HOST:PORT is needed (an IPv6 address in brackets)";
            return nullptr;
        }
        host = hostPort.substr(0, colon);
        port = hostPort.substr(colon + 1);
    }
    // The checks run in this order so that stoi sees one to five digits and can neither throw nor
    // overflow; "99999" passes the length but not the 65535 limit.
    if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
        port.size() > 5 || std::stoi(port) > 65535) {
        error = hostPort + ": HOST:PORT is needed, PORT from 0 to 65535";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); status != 0) {
        error = host + ": " + gai_strerror(status);
        return nullptr;
    }
    std::unique_ptr<Line> line(new Line);
    line->network_ = framing;
    // Only the first address found is used. It is copied because the list is freed next, while
    // ListenAgain needs it now and at each plug.
    std::memcpy(&line->bound_, found->ai_addr, found->ai_addrlen);
    line->boundSize_ = found->ai_addrlen;
    freeaddrinfo(found);
    if (!line->ListenAgain(error)) return nullptr;
    // The port the system picked, for Path and for every plug after.
    getsockname(line->listenFd_, reinterpret_cast<sockaddr*>(&line->bound_), &line->boundSize_);
    char text[INET6_ADDRSTRLEN] = "";
    std::uint16_t number = 0;
    if (line->bound_.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&line->bound_);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        number = ntohs(a->sin6_port);
        line->path_ = "[" + std::string(text) + "]";
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&line->bound_);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        number = ntohs(a->sin_port);
        line->path_ = text;
    }
    line->path_ = (framing == Network::Mbap ? "tcp://" : "rtu+tcp://") + line->path_ + ":" + std::to_string(number);
    return line;
}

bool Line::ListenAgain(std::string& error)
{
    // Non-blocking, so that an accept for a client that has already gone returns instead of
    // waiting for the next.
    listenFd_ = socket(bound_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = Why("socket");
        return false;
    }
    // A port just let go (unplug, plug) is taken again at once.
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&bound_), boundSize_) != 0 || listen(listenFd_, 4) != 0) {
        // path_ is still empty on the first call from Listen. The message comes before close,
        // which may change errno.
        error = Why("listen on " + (path_.empty() ? std::string("the address") : path_));
        close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    return true;
}

bool Line::Accept(std::string& error)
{
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        // No client to take right now, which is not a failure: `error` stays untouched, and that
        // is how the caller can tell the two apart.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) return false;
        error = Why("accept");
        return false;
    }
    const int one = 1;
    // Replies are small, and without this the system might hold one back to join it with later
    // data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The newest client wins. The old one is closed only after the accept worked, so a failed
    // accept leaves it connected.
    DropClient();
    fd_ = fd;
    return true;
}

void Line::DropClient()
{
    // On a pseudo-terminal or serial port fd_ is the line itself, not a client, and must stay
    // open.
    if (network_ == Network::None) return;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool Line::Unplug(std::string& error)
{
    if (network_ != Network::None) {
        if (!Plugged()) {
            error = "already unplugged";
            return false;
        }
        DropClient();
        // With the listener closed new connections are refused, as if the device were gone; bound_
        // keeps the port for Plug.
        close(listenFd_);
        listenFd_ = -1;
        return true;
    }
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
    if (network_ != Network::None) {
        if (Plugged()) {
            error = "already plugged";
            return false;
        }
        // Binds the address saved in bound_, including a port the system picked, so clients find
        // the device where it was. No client is connected until the next Accept.
        return ListenAgain(error);
    }
    if (!pty_) {
        error = "a real port cannot be plugged";
        return false;
    }
    if (Plugged()) {
        error = "already plugged";
        return false;
    }
    // This makes a new terminal, often under another name, and points the old link at it. On
    // failure this line stays unplugged and keeps link_, so Plug can be tried again.
    auto fresh = OpenPty(link_, error);
    if (!fresh) return false;
    // The swaps hand over the new descriptors and leave `fresh` the -1 values from Unplug, so its
    // destructor closes nothing.
    std::swap(fd_, fresh->fd_);
    std::swap(peerFd_, fresh->peerFd_);
    path_ = fresh->path_;
    fresh->link_.clear(); // the link is ours to remove, not the stand-in's
    return true;
}

} // namespace sim
