#pragma once
// The scan's line on a serial port opened as the board opens it, so the
// port's flock keeps a running board and the scan apart.
#include <memory>

#include "link/SerialPort.h"
#include "scan/Scanner.h"

namespace scan {

class SerialLine : public Line {
public:
    explicit SerialLine(serial::PosixSerialPort& port) : port_(port) {}

    void Use(const LineSetting& line) override;
    std::size_t Exchange(const std::uint8_t* request, std::size_t size, std::uint8_t* reply, std::size_t most,
                         int waitMs) override;

private:
    serial::PosixSerialPort& port_;
    serial::CommTimeouts timeouts_;
};

} // namespace scan
