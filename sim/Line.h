#pragma once
// The device's end of the serial line: a pseudo-terminal whose other side
// the master opens (published under a symlink), a real serial port, or a
// TCP port a master connects to (Modbus TCP, or RTU frames over TCP as from
// a serial device server).
#include <memory>
#include <string>
#include <sys/socket.h>

namespace sim {

enum class Parity { None, Odd, Even };

class Line {
public:
    // Makes a pseudo-terminal and, if `linkPath` is not empty, points a
    // symlink there at its other side. An existing symlink is replaced;
    // anything else at that path is left alone and is an error.
    static std::unique_ptr<Line> OpenPty(const std::string& linkPath, std::string& error);

    // Opens a serial device for exclusive use, raw 8 data bits at `baud`.
    static std::unique_ptr<Line> OpenPort(const std::string& device, int baud, Parity parity, int stopBits,
                                          std::string& error);

    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    enum class Network { None, Mbap, Rtu };

    // Listens on HOST:PORT (HOST a name, an IPv4 address or an IPv6 one in
    // brackets; PORT 0 lets the system pick one, which Path then shows).
    static std::unique_ptr<Line> Listen(const std::string& hostPort, Network framing, std::string& error);

    // Non-blocking descriptor the device reads requests from and writes
    // replies to; -1 while unplugged, or while no master is connected.
    int Fd() const { return fd_; }

    // Over TCP: the listening socket (-1 while unplugged), the framing, and
    // the master's connection taken or dropped. One master at a time: a new
    // one replaces the one before, as on many device servers.
    int ListenFd() const { return listenFd_; }
    Network Framing() const { return network_; }
    bool Accept(std::string& error);
    void DropClient();

    // The device a master opens: the pseudo-terminal's other side or the port.
    const std::string& Path() const { return path_; }

    // True for a real port, where a hang-up means the line is gone.
    bool IsPort() const { return !pty_ && network_ == Network::None; }

    bool Plugged() const { return network_ == Network::None ? fd_ >= 0 : listenFd_ >= 0; }

    // A USB adapter pulled out: the pseudo-terminal goes, so whoever holds
    // its other side sees a hang-up. The link stays, pointing nowhere.
    // Over TCP the connection is closed and nothing listens any more, so a
    // connect is refused.
    bool Unplug(std::string& error);
    // And plugged back: a new pseudo-terminal, the link moved to it; over
    // TCP, listening again on the same port.
    bool Plug(std::string& error);

private:
    Line() = default;
    void Close();

    bool ListenAgain(std::string& error);

    bool pty_ = false;
    int fd_ = -1;
    Network network_ = Network::None;
    int listenFd_ = -1;
    sockaddr_storage bound_{};  // where it listens, the picked port included
    socklen_t boundSize_ = 0;
    int peerFd_ = -1; // our own hold on the pty's other side
    std::string path_;
    std::string link_;
};

} // namespace sim
