/*
 * Binds a Unix datagram socket to a path or abstract name and hands out one datagram per call. The
 * constructor ends with a bound descriptor or leaves fd_ at -1, which Receive and the destructor
 * both test for. Receive waits in poll, then takes the text and the sender's process id from one
 * recvmsg.
 */
#include "tests/service/NotifySocket.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TNotifySocket::TNotifySocket(std::string name) : name_(std::move(name))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name that just fills sun_path is refused too, so a path keeps its closing zero from the
    // cleared address.
    if (name_.empty() || name_.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, name_.data(), name_.size());
    // An abstract name starts with a zero byte, and its length is exact.
    if (name_[0] == '@') address.sun_path[0] = '\0';
    else ::unlink(name_.c_str());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // SO_PASSCRED goes on before bind, so no message can arrive before the kernel is asked for
    // sender credentials.
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
}

TNotifySocket::~TNotifySocket()
{
    if (fd_ < 0) return;
    ::close(fd_);
    if (name_[0] != '@') ::unlink(name_.c_str());
}

std::optional<TNotifySocket::Message> TNotifySocket::Receive(std::chrono::milliseconds timeout)
{
    if (fd_ < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    int ready;
    // A signal restarts the wait with the full timeout, so it can last longer than asked.
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return std::nullopt;

    char text[4096];
    iovec part{text, sizeof text};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    Message m;
    // A datagram longer than 4096 bytes is cut there and its rest is lost.
    m.text.assign(text, static_cast<std::size_t>(n));
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred who{};
            std::memcpy(&who, CMSG_DATA(c), sizeof who);
            m.pid = who.pid;
        }
    }
    return m;
}
