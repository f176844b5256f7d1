#pragma once
// The counting device on the network: a "Port" value naming a Modbus TCP
// device (tcp://HOST[:PORT]) or a serial device server carrying RTU frames
// over TCP (rtu+tcp://HOST:PORT), the connection to it, and a port that
// the exchange uses as it uses a serial line.
//
// The exchange speaks RTU frames (address, PDU, CRC) to every port. Over
// Modbus TCP this port is the only place that knows the difference: it
// sends the PDU behind an MBAP header whose unit is the frame's address,
// and hands back a reply as the RTU frame the device would have sent, its
// CRC made here. So the exchange's rules (length, exception, address,
// late replies) hold for both, and only the framing lives here.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/SerialPort.h"

namespace net {

enum class PortKind : std::uint8_t { Serial, Tcp, RtuOverTcp };

struct PortAddress {
    PortKind kind = PortKind::Serial;
    std::string host;  // a name or an address; an IPv6 address without its brackets
    std::uint16_t port = 0;
    // "tcp://host:502", "rtu+tcp://[::1]:4001"; the port always shown.
    std::string Text() const;
};

inline constexpr std::uint16_t ModbusTcpPort = 502;

// What a "Port" value names. A value that begins with "tcp://" or
// "rtu+tcp://" (in any case) is a network address or, malformed, nothing:
// then `error` says why in one line (empty host, port 0, above 65535 or not
// a number, rtu+tcp without a port, IPv6 without brackets, an upper-case
// scheme). Anything else is a serial port, kind Serial, as always.
std::optional<PortAddress> ParsePortValue(const std::string& value, std::string& error);
// Whether the value names a network port at all, well formed or not.
bool IsNetworkValue(const std::string& value);

// Why a connection was not made, in the terms a technician acts on.
enum class ConnectFailure : std::uint8_t {
    None,
    NoName,    // the name does not resolve
    Refused,   // nothing listens there (or a firewall says no)
    NoRoute,   // no route to the host or its network
    TimedOut,  // no answer to the connect (or the lookup) in time
    Other,     // errno says what
};
std::string ConnectFailureText(ConnectFailure why, int error);

// The longest a connection may take, name lookup included.
inline constexpr std::chrono::milliseconds ConnectLimit{3000};

// A connected TCP socket (non-blocking, close-on-exec, no Nagle delay), or
// -1 with `why` and `error`. Tries every address the name gives, in order,
// until `limit` is spent. The lookup runs on a thread of its own, given up
// at the deadline (it then ends by itself), so a slow name server never
// holds the caller longer than `limit`.
int Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit, ConnectFailure& why,
            int& error);

// One connection to the device, seen by the exchange as a serial line:
// - Write(frame) sends an RTU frame (with MBAP: the PDU under a new
//   transaction identifier) and starts the reply's wait.
// - Read(N) returns when the reply to the last request is complete (N bytes,
//   or an exception reply), or once the read time-out has passed since the
//   request went out, with what came, possibly nothing.
// - A reply with MBAP whose transaction, unit or function is not the
//   request's is not handed back: it is counted (TakeStrays) and the wait
//   goes on for the right one.
// - The peer closing, or an error on the socket, makes the port Gone; so do
//   `SetSilentLimit` read time-outs in a row with not a byte: a peer behind
//   a pulled cable closes nothing.
class TcpPort final : public serial::SerialPort {
public:
    enum class Framing : std::uint8_t { Mbap, Rtu };

    // Connects to `address` (kind Tcp or RtuOverTcp) within `limit`.
    static std::unique_ptr<TcpPort> Open(const PortAddress& address, ConnectFailure& why, int& error,
                                         std::chrono::milliseconds limit = ConnectLimit);
    // Takes a connected socket.
    TcpPort(int fd, Framing framing);
    ~TcpPort() override;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    // The whole wait from a request's send to its complete reply.
    void SetReadTimeout(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }
    // Read time-outs in a row without a byte after which the connection
    // counts as dead; 0, the default, never.
    void SetSilentLimit(unsigned limit) { silentLimit_ = limit; }
    Framing Kind() const { return framing_; }
    int Handle() const { return fd_; }

    std::size_t Read(std::uint8_t* data, std::size_t count) override;
    std::size_t Write(const std::uint8_t* data, std::size_t count) override;
    void DiscardInput() override;
    bool Gone() const override { return gone_; }
    std::uint64_t TakeStrays() override;
    std::string WireText(bool reply) const override;

private:
    // With MBAP: takes whole frames from the front of `input_` until one
    // answers the request; true with it in `data`/`got`.
    bool TakeMbapReply(std::uint8_t* data, std::size_t count, std::size_t& got);
    bool RtuReplyComplete(std::size_t count) const;
    // Waits for bytes until `deadline`; false when none will come.
    bool Receive(std::chrono::steady_clock::time_point deadline);
    // Every read ends here: counts the silent ones.
    std::size_t Handed(std::size_t got);

    int fd_;
    Framing framing_;
    std::chrono::milliseconds readTimeout_{1000};
    unsigned silentLimit_ = 0;
    unsigned silentReads_ = 0;
    bool gone_ = false;
    std::chrono::steady_clock::time_point sentAt_{};
    std::vector<std::uint8_t> input_;  // received, not yet handed back
    std::uint64_t strays_ = 0;
    // The request in flight, with MBAP.
    std::uint16_t transaction_ = 0;
    std::uint8_t unit_ = 0;
    std::uint8_t function_ = 0;
    // The last request and reply as they went over the wire, for the trace.
    std::vector<std::uint8_t> wireSent_, wireGot_;
};

// One request and its reply on any port, as the link makes them: what
// waits is dropped, the request sent, up to `expected` bytes read into
// `reply`. Gives the bytes that came.
std::size_t Exchange(serial::SerialPort& port, const std::uint8_t* request, std::size_t size, std::uint8_t* reply,
                     std::size_t expected);

} // namespace net
