#pragma once
// The scan's line to a device on the network: Modbus TCP, where the
// address is the unit identifier, or RTU frames through a serial device
// server. The link's own TCP port does the framing; there is no line to
// set up and no silence to keep.
#include <memory>
#include <string>

#include "link/TcpPort.h"
#include "scan/Scanner.h"

namespace scan {

class NetLine : public Line {
public:
    explicit NetLine(net::PortAddress address) : address_(std::move(address)) {}

    // Makes the connection; false with the reason in words.
    bool Connect(std::string& why);

    void Use(const LineSetting&) override {}
    void Quiet(int) override {}
    std::size_t Exchange(const std::uint8_t* request, std::size_t size, std::uint8_t* reply, std::size_t most,
                         int waitMs) override;
    // The peer closed and would not take a new connection.
    bool Broken() const override { return broken_; }

private:
    net::PortAddress address_;
    std::unique_ptr<net::TcpPort> port_;
    bool broken_ = false;
};

} // namespace scan
