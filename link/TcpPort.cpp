/*
 * Parses network port values, connects to them and carries one request and its reply at a time, in
 * the RTU frames its callers use. A value passes through ParsePortValue, TcpPort::Open and
 * Connect, whose descriptor the port then owns. Write stamps the time from which Read measures its
 * deadline, so a read belongs to the write before it. Received bytes gather in input_ through
 * Receive and are cut into replies by TakeMbapReply or RtuReplyComplete, depending on the framing.
 * Once gone_ is set nothing here clears it, and a new port has to be opened.
 */
#include "link/TcpPort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <unistd.h>

#include "link/Frames.h"
#include "link/Log.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view TcpScheme = "tcp://";
constexpr std::string_view RtuScheme = "rtu+tcp://";

// Only `text` is lowered, so `prefix` has to be given in lower case; a capital in it would never
// match.
bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// A port number of 1 to 65535 in plain decimal digits.
std::optional<std::uint16_t> ParsePortNumber(std::string_view text)
{
    // Five characters at most keep `value` at 99999 or below, so it cannot overflow before the
    // range check. Leading zeros pass: "00502" gives 502.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A host name's letters (RFC 1123, with the underscore some plants use) or
// an IPv4 address; anything else would only be looked up in vain.
bool NameLike(std::string_view host)
{
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
}

// Turns a deadline into poll's time-out. One already passed gives 0, so poll looks once and
// returns; a negative number would make it wait without end.
int PollWait(Clock::time_point now, Clock::time_point deadline)
{
    if (deadline <= now) return 0;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and report a time-out before the
    // deadline.
    const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
    return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// None is not among the results, and Connect relies on that to tell whether it has kept a first
// failure.
ConnectFailure FailureOfConnect(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case ECONNRESET: return ConnectFailure::Refused;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case EADDRNOTAVAIL: return ConnectFailure::NoRoute;
    case ETIMEDOUT: return ConnectFailure::TimedOut;
    default: return ConnectFailure::Other;
    }
}

// What a lookup thread hands back; shared, so that a lookup given up at the
// deadline may still finish into it after the caller left.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    addrinfo* result = nullptr;
    ~Lookup()
    {
        // Runs when the last holder lets go, be it the caller or the lookup thread, so a list that
        // arrives after the caller left is freed too.
        if (result) freeaddrinfo(result);
    }
};

// Lookups given up on still run until the resolver gives up itself (its
// own time-outs can reach half a minute); a name server that hangs must not
// gather a thread for every try meanwhile.
std::atomic<int> lookupsRunning{0};
constexpr int MostLookups = 4;

// getaddrinfo takes no time limit, so it runs on a detached thread that the caller can stop
// waiting for. The thread has its own copies of the host and port text and a share of the Lookup,
// since it may outlive the call.
std::shared_ptr<Lookup> StartLookup(const std::string& host, std::uint16_t port)
{
    auto lookup = std::make_shared<Lookup>();
    lookupsRunning.fetch_add(1);
    std::thread([lookup, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICSERV;
        addrinfo* result = nullptr;
        const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        // Taken only once getaddrinfo is back: wait_until must take the lock again to return, so
        // holding it during the lookup would keep the caller past its deadline.
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->status = status;
        lookup->result = result;
        lookup->finished = true;
        lookup->done.notify_all();
        lookupsRunning.fetch_sub(1);
    }).detach();
    return lookup;
}

// One address: a socket connected by the deadline, or -1 with errno's reason.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, int& error)
{
    const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            // The time left is worked out anew on each turn, so a signal that interrupts the wait
            // does not lengthen it.
            ready = poll(&p, 1, PollWait(Clock::now(), deadline));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            error = ETIMEDOUT;
            close(fd);
            return -1;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        // A writable socket means only that the attempt has ended; SO_ERROR tells how, with 0 for
        // a connection.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length) != 0) soError = errno;
        if (soError != 0) {
            error = soError;
            close(fd);
            return -1;
        }
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Transaction, protocol and length at two bytes each, then the unit. The length field counts from
// the unit on, which is why a whole frame is 6 + length bytes, not 7 + length.
constexpr std::size_t MbapHeaderSize = 7;
// The longest PDU Modbus allows, and so the largest length field with the unit.
constexpr std::size_t MaxPdu = 253;

} // namespace

std::string PortAddress::Text() const
{
    const std::string scheme = kind == PortKind::RtuOverTcp ? std::string(RtuScheme) : std::string(TcpScheme);
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsNetworkValue(const std::string& value)
{
    return StartsWithNoCase(value, TcpScheme) || StartsWithNoCase(value, RtuScheme);
}

std::optional<PortAddress> ParsePortValue(const std::string& value, std::string& error)
{
    error.clear();
    PortAddress address;
    std::string_view rest;
    if (!IsNetworkValue(value)) return address;  // a serial port
    const bool rtu = StartsWithNoCase(value, RtuScheme);
    const std::string_view scheme = rtu ? RtuScheme : TcpScheme;
    // The prefix has matched without regard to case, so a difference here can only be one of case.
    if (value.compare(0, scheme.size(), scheme) != 0) {
        error = "the scheme is written in lower case (" + std::string(scheme) + ")";
        return std::nullopt;
    }
    address.kind = rtu ? PortKind::RtuOverTcp : PortKind::Tcp;
    rest = std::string_view(value).substr(scheme.size());

    std::string_view host;
    std::optional<std::string_view> portText;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "the IPv6 address has no closing bracket";
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "only \":PORT\" may follow the IPv6 address";
                return std::nullopt;
            }
            portText = after.substr(1);
        }
        in6_addr parsed;
        if (!host.empty() && inet_pton(AF_INET6, std::string(host).c_str(), &parsed) != 1) {
            error = "\"" + std::string(host) + "\" in brackets is no IPv6 address";
            return std::nullopt;
        }
    } else {
        const auto colon = rest.find(':');
        // Two colons cannot be HOST:PORT. Without this test "::1" would be split into an empty
        // host and the port ":1".
        if (colon != std::string_view::npos && rest.find(':', colon + 1) != std::string_view::npos) {
            error = "an IPv6 address goes in brackets, as [::1]";
            return std::nullopt;
        }
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) portText = rest.substr(colon + 1);
        if (!host.empty() && !NameLike(host)) {
            error = "\"" + std::string(host) + "\" is no host name or address";
            return std::nullopt;
        }
    }
    if (host.empty()) {
        error = "no host is named";
        return std::nullopt;
    }
    address.host = std::string(host);
    if (!portText) {
        if (rtu) {
            error = "rtu+tcp needs the device server's port, as rtu+tcp://HOST:4001";
            return std::nullopt;
        }
        address.port = ModbusTcpPort;
        return address;
    }
    const auto port = ParsePortNumber(*portText);
    if (!port) {
        error = "the port \"" + std::string(*portText) + "\" is not a number from 1 to 65535";
        return std::nullopt;
    }
    address.port = *port;
    return address;
}

std::string ConnectFailureText(ConnectFailure why, int error)
{
    switch (why) {
    case ConnectFailure::None: return "connected";
    case ConnectFailure::NoName: return "the name does not resolve (a typing error, or no name server for it)";
    case ConnectFailure::Refused: return "connection refused (nothing listens on that port, or a firewall refuses)";
    case ConnectFailure::NoRoute: return "no route to the host (another network, a cable or the address)";
    case ConnectFailure::TimedOut:
        return "timed out after 3 s (the host is off, a firewall drops the connection, or the name server does not "
               "answer)";
    case ConnectFailure::Other: break;
    }
    return std::strerror(error);
}

int Connect(const std::string& host, std::uint16_t port, milliseconds limit, ConnectFailure& why, int& error)
{
    // One deadline for the lookup and all connects: with a limit of 3000 ms and a lookup of 1200
    // ms, 1800 ms remain for the addresses together.
    const auto deadline = Clock::now() + limit;
    why = ConnectFailure::None;
    error = 0;
    if (lookupsRunning.load() >= MostLookups) {
        why = ConnectFailure::TimedOut;  // the name server has not answered the tries before
        error = ETIMEDOUT;
        return -1;
    }
    const auto lookup = StartLookup(host, port);
    addrinfo* addresses = nullptr;
    {
        std::unique_lock<std::mutex> hold(lookup->lock);
        if (!lookup->done.wait_until(hold, deadline, [&] { return lookup->finished; })) {
            why = ConnectFailure::TimedOut;
            error = ETIMEDOUT;
            return -1;
        }
        if (lookup->status != 0) {
            why = lookup->status == EAI_SYSTEM ? ConnectFailure::Other : ConnectFailure::NoName;
            error = lookup->status == EAI_SYSTEM ? errno : 0;
            return -1;
        }
        // Still good after the lock is released: once `finished` is set, the thread writes the
        // result no more.
        addresses = lookup->result;  // freed with the lookup, after this call
    }
    // The first failure says most: a name's later addresses are often of a
    // family the host does not route at all.
    ConnectFailure first = ConnectFailure::None;
    int firstError = 0;
    for (const addrinfo* a = addresses; a; a = a->ai_next) {
        int failed = 0;
        const int fd = ConnectOne(*a, deadline, failed);
        if (fd >= 0) return fd;
        if (first == ConnectFailure::None) {
            first = FailureOfConnect(failed);
            firstError = failed;
        }
        // A refusal on one address does not make the next one refuse.
        if (Clock::now() >= deadline) break;
    }
    // FailureOfConnect never gives None, so None here means that the list held no address.
    why = first == ConnectFailure::None ? ConnectFailure::NoName : first;
    error = firstError;
    return -1;
}

std::unique_ptr<TcpPort> TcpPort::Open(const PortAddress& address, ConnectFailure& why, int& error, milliseconds limit)
{
    const int fd = Connect(address.host, address.port, limit, why, error);
    if (fd < 0) return nullptr;
    return std::make_unique<TcpPort>(fd, address.kind == PortKind::RtuOverTcp ? Framing::Rtu : Framing::Mbap);
}

TcpPort::TcpPort(int fd, Framing framing) : fd_(fd), framing_(framing)
{
    // Receive depends on this: on a blocking descriptor recv would wait without regard to the
    // deadline. A socket from Connect is non-blocking already, one handed in directly may not be.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags >= 0) fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    input_.reserve(512);
}

TcpPort::~TcpPort()
{
    if (fd_ >= 0) close(fd_);
}

std::uint64_t TcpPort::TakeStrays() { return std::exchange(strays_, 0); }

std::size_t TcpPort::Write(const std::uint8_t* data, std::size_t count)
{
    // Stamped before the first byte goes out, so time spent sending, or between Write and Read,
    // comes off the reply's wait.
    sentAt_ = Clock::now();
    if (gone_) return 0;
    std::uint8_t frame[MbapHeaderSize + MaxPdu];
    const std::uint8_t* out = data;
    std::size_t size = count;
    if (framing_ == Framing::Mbap) {
        // The RTU frame's address becomes the unit, its CRC stays behind.
        if (count < 4 || count - 3 > MaxPdu) return 0;
        const std::size_t pdu = count - 3;
        ++transaction_;
        unit_ = data[0];
        function_ = data[1];
        const std::size_t length = pdu + 1;
        const std::uint8_t header[MbapHeaderSize] = {
            static_cast<std::uint8_t>(transaction_ >> 8), static_cast<std::uint8_t>(transaction_), 0, 0,
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), unit_};
        std::memcpy(frame, header, MbapHeaderSize);
        std::memcpy(frame + MbapHeaderSize, data + 1, pdu);
        out = frame;
        size = MbapHeaderSize + pdu;
    }
    wireSent_.assign(out, out + size);
    wireGot_.clear();
    // The whole request fits the socket's buffer at once; a peer that takes
    // nothing for a read time-out is as good as gone.
    std::size_t sent = 0;
    const auto deadline = sentAt_ + readTimeout_;
    while (sent < size) {
        // MSG_NOSIGNAL makes a send on a closed connection fail with EPIPE; the SIGPIPE raised
        // otherwise would by default end the process.
        const ssize_t n = send(fd_, out + sent, size - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, PollWait(Clock::now(), deadline)) > 0) continue;
            break;
        }
        gone_ = true;
        break;
    }
    // With MBAP the bytes on the wire are not the caller's, so a partial count would mean nothing
    // to it: the whole frame is reported, or none of it.
    return framing_ == Framing::Mbap ? (sent == size ? count : 0) : sent;
}

bool TcpPort::Receive(Clock::time_point deadline)
{
    for (;;) {
        std::uint8_t chunk[512];
        // Tried before the deadline is looked at, so bytes that have already arrived are taken
        // even when the time is up.
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            input_.insert(input_.end(), chunk, chunk + n);
            return true;
        }
        if (n == 0) {  // the peer closed
            gone_ = true;
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            gone_ = true;
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, PollWait(Clock::now(), deadline));
        if (ready == 0) return false;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool TcpPort::TakeMbapReply(std::uint8_t* data, std::size_t count, std::size_t& got)
{
    // One recv can bring a late reply and the right one together, so frames that do not match are
    // dropped and the next is tried.
    while (input_.size() >= MbapHeaderSize) {
        const std::uint8_t* h = input_.data();
        const std::size_t length = Be16(h + 4);
        // The protocol field is 0 for Modbus, and the length covers the unit and a PDU of 1 to 253
        // bytes, so 2 to 254. The upper bound also keeps the copy into `rtu` within its array.
        if (Be16(h + 2) != 0 || length < 2 || length > MaxPdu + 1) {
            // No Modbus TCP: nothing after it can be framed any more.
            ++strays_;
            wireGot_.assign(input_.begin(), input_.end());
            input_.clear();
            return false;
        }
        if (input_.size() < 6 + length) return false;
        const std::size_t frameSize = 6 + length;
        const std::uint8_t* pdu = h + MbapHeaderSize;
        // An exception reply carries the request's function with the top bit set, 0x83 for 0x03,
        // hence the mask.
        const bool ours =
            Be16(h) == transaction_ && h[6] == unit_ && (pdu[0] & 0x7F) == function_;
        wireGot_.assign(h, h + frameSize);
        if (ours) {
            // The RTU frame the device would have sent, so the exchange's
            // rules apply as on a line.
            std::uint8_t rtu[1 + MaxPdu + 2];
            rtu[0] = h[6];
            std::memcpy(rtu + 1, pdu, length - 1);
            // `length` covers the unit and the PDU, the very bytes an RTU CRC is made over. A
            // reply with one register has length 5 and becomes 7 bytes, the CRC's low byte first.
            const std::uint16_t crc = Crc16(rtu, length);
            rtu[length] = static_cast<std::uint8_t>(crc & 0xFF);
            rtu[length + 1] = static_cast<std::uint8_t>(crc >> 8);
            got = std::min(count, length + 2);
            std::memcpy(data, rtu, got);
        } else {
            ++strays_;
        }
        // `h` and `pdu` point into input_, so the erase has to wait until both are done with.
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(frameSize));
        if (ours) return true;
    }
    return false;
}

// Without the second test an exception reply shorter than `count` would be held back until the
// read time-out. A CRC run over a frame together with its own CRC gives 0, and the size test comes
// first so that input_[1] exists.
bool TcpPort::RtuReplyComplete(std::size_t count) const
{
    if (input_.size() >= count) return true;
    // An exception reply is whole at five bytes.
    return input_.size() == ExceptionReplySize && (input_[1] & 0x80) != 0 && Crc16(input_.data(), 5) == 0;
}

std::size_t TcpPort::Handed(std::size_t got)
{
    // An empty read with the connection still up adds one; any other outcome starts again from 0.
    // With a limit of 3, the third empty read in a row marks the port gone.
    silentReads_ = got == 0 && !gone_ ? silentReads_ + 1 : 0;
    if (silentLimit_ != 0 && silentReads_ >= silentLimit_) gone_ = true;
    return got;
}

std::size_t TcpPort::Read(std::uint8_t* data, std::size_t count)
{
    const auto deadline = sentAt_ + readTimeout_;
    if (framing_ == Framing::Mbap) {
        std::size_t got = 0;
        for (;;) {
            if (TakeMbapReply(data, count, got)) return Handed(got);
            if (gone_ || !Receive(deadline)) break;
        }
        // What came of an unfinished reply, as the line would have shown it:
        // too short to be taken.
        got = 0;
        if (input_.size() > MbapHeaderSize) {
            wireGot_.assign(input_.begin(), input_.end());
            // The unit is the header's last byte, and the PDU follows it as in an RTU frame. Nine
            // bytes received give three here: the unit and two of the PDU.
            data[0] = input_[6];
            got = std::min(count, input_.size() - MbapHeaderSize + 1);
            std::memcpy(data + 1, input_.data() + MbapHeaderSize, got - 1);
        } else if (!input_.empty()) {
            wireGot_.assign(input_.begin(), input_.end());
            got = std::min(count, input_.size());
            std::memcpy(data, input_.data(), got);
        }
        input_.clear();
        return Handed(got);
    }
    while (!RtuReplyComplete(count) && !gone_ && Receive(deadline)) {
    }
    const std::size_t got = std::min(count, input_.size());
    std::memcpy(data, input_.data(), got);
    // Bytes beyond `count` stay for the next read, unless DiscardInput drops them first.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(got));
    return Handed(got);
}

void TcpPort::DiscardInput()
{
    input_.clear();
    if (gone_) return;
    // What the socket holds now, without waiting for more.
    for (;;) {
        std::uint8_t chunk[512];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) continue;
        // A peer that closed since the last exchange is noticed here, before the next request is
        // written.
        if (n == 0) gone_ = true;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone_ = true;
        return;
    }
}

std::string TcpPort::WireText(bool reply) const
{
    if (framing_ != Framing::Mbap) return {};
    const auto& bytes = reply ? wireGot_ : wireSent_;
    if (bytes.size() <= MbapHeaderSize) return HexText(bytes.data(), bytes.size());
    // The header apart, so the frame reads as on a line.
    return "[" + HexText(bytes.data(), MbapHeaderSize) + "] " +
           HexText(bytes.data() + MbapHeaderSize, bytes.size() - MbapHeaderSize);
}

std::size_t Exchange(serial::SerialPort& port, const std::uint8_t* request, std::size_t size, std::uint8_t* reply,
                     std::size_t expected)
{
    // This has to come first: RTU frames carry no transaction number, so a late reply still
    // waiting could be read as the answer to the new request.
    port.DiscardInput();
    port.Write(request, size);
    return port.Read(reply, expected);
}

} // namespace net
