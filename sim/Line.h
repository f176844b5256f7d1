#pragma once
// The device's end of the serial line: a pseudo-terminal whose other side
// the master opens (published under a symlink), or a real serial port.
#include <memory>
#include <string>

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

    // Non-blocking descriptor the device reads requests from and writes
    // replies to; -1 while unplugged.
    int Fd() const { return fd_; }

    // The device a master opens: the pseudo-terminal's other side or the port.
    const std::string& Path() const { return path_; }

    // True for a real port, where a hang-up means the line is gone.
    bool IsPort() const { return !pty_; }

    bool Plugged() const { return fd_ >= 0; }

    // A USB adapter pulled out: the pseudo-terminal goes, so whoever holds
    // its other side sees a hang-up. The link stays, pointing nowhere.
    bool Unplug(std::string& error);
    // And plugged back: a new pseudo-terminal, the link moved to it.
    bool Plug(std::string& error);

private:
    Line() = default;
    void Close();

    bool pty_ = false;
    int fd_ = -1;
    int peerFd_ = -1; // our own hold on the pty's other side
    std::string path_;
    std::string link_;
};

} // namespace sim
