#pragma once
// A datagram socket in systemd's place: what the board sends to
// NOTIFY_SOCKET arrives here with the process id of its sender.
#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

class TNotifySocket {
public:
    // `name` as NOTIFY_SOCKET gives it: a path, or "@" and an abstract name.
    explicit TNotifySocket(std::string name);
    ~TNotifySocket();
    TNotifySocket(const TNotifySocket&) = delete;
    TNotifySocket& operator=(const TNotifySocket&) = delete;

    const std::string& Name() const { return name_; }
    bool Bound() const { return fd_ >= 0; }

    struct Message {
        pid_t pid = 0;
        std::string text;
    };
    // The next message, once there is one; none after `timeout`.
    std::optional<Message> Receive(std::chrono::milliseconds timeout);

private:
    std::string name_;
    int fd_ = -1;
};
