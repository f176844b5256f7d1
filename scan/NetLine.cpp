#include "scan/NetLine.h"

namespace scan {

namespace {

// A peer that closed on a probe is given one quick new connection; a scan
// must not stand for the board's whole connect limit at every try.
constexpr std::chrono::milliseconds kAgainLimit{1000};

} // namespace

bool NetLine::Connect(std::string& why)
{
    net::ConnectFailure failure;
    int error = 0;
    port_ = net::TcpPort::Open(address_, failure, error);
    if (!port_) why = net::ConnectFailureText(failure, error);
    return port_ != nullptr;
}

std::size_t NetLine::Exchange(const std::uint8_t* request, std::size_t size, std::uint8_t* reply, std::size_t most,
                              int waitMs)
{
    if (port_ && port_->Gone()) {
        net::ConnectFailure failure;
        int error = 0;
        port_ = net::TcpPort::Open(address_, failure, error, kAgainLimit);
        broken_ = port_ == nullptr;
    }
    if (!port_) return 0;
    port_->DiscardInput();
    port_->SetReadTimeout(std::chrono::milliseconds(waitMs));
    port_->Write(request, size);
    return port_->Read(reply, most);
}

} // namespace scan
