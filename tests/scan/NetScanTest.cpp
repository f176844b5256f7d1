// morvex-scan over the network, against peers on 127.0.0.1: a Modbus TCP
// gateway and a serial device server carrying RTU frames.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/scan/RunScan.h"
#include "tests/support/Bytes.h"
#include "tests/support/SimProcess.h"

namespace {

// A peer on 127.0.0.1 that answers each request with `Answer`, given and
// giving RTU frames; with MBAP it carries them as a Modbus TCP device does.
class Peer {
public:
    using Answer = std::function<Bytes(const Bytes& rtu)>;

    // The thread starts last, because Serve uses the listener and the pipe from its first poll.
    // The socket already listens by then, so a test may connect as soon as the constructor
    // returns.
    Peer(bool mbap, Answer answer) : mbap_(mbap), answer_(std::move(answer))
    {
        // Close-on-exec matters because the tests start other programs: a child that inherited the
        // listener would keep the port open after the Peer has closed it.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 here, so the system picks a free one and getsockname reads back which.
        // Tests run side by side then never compete for a fixed number.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(a.sin_port);
        if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve polls without a timeout, so the byte in the pipe is what wakes it; without it the join
    // would wait forever. The descriptors are closed only after the join, as the thread uses them
    // until it returns.
    ~Peer()
    {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    int Port() const { return port_; }
    int Requests() const { return requests_.load(); }

private:
    // One thread serves all clients. held[i] keeps the bytes of clients[i] not yet answered, so
    // the two vectors must grow and shrink together.
    void Serve()
    {
        std::vector<int> clients;
        std::vector<Bytes> held;
        for (;;) {
            // Built afresh each round so that clients[i] is at p[i + 2], after the pipe and the
            // listener.
            std::vector<pollfd> p{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (int c : clients) p.push_back({c, POLLIN, 0});
            if (::poll(p.data(), p.size(), -1) < 0) continue;
            if (p[0].revents) break;
            // A client accepted now was not in this poll.
            const std::size_t polled = clients.size();
            if (p[1].revents & POLLIN) {
                clients.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
                held.emplace_back();
            }
            for (std::size_t i = 0; i < polled; ++i) {
                if (!(p[i + 2].revents & (POLLIN | POLLHUP))) continue;
                std::uint8_t buffer[512];
                const ssize_t n = ::read(clients[i], buffer, sizeof buffer);
                if (n <= 0) {
                    ::close(clients[i]);
                    // Erasing moves the later clients down by one, so p[i + 2] no longer matches
                    // them; hence the break. Nothing is lost, as poll reports their unread bytes
                    // again in the next round.
                    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
                // TCP keeps no message boundaries: a request may come in pieces, or two in one
                // read. Take cuts whole requests off the front and leaves the rest for the next
                // read.
                held[i].insert(held[i].end(), buffer, buffer + n);
                Take(clients[i], held[i]);
            }
        }
        for (int c : clients) ::close(c);
    }
    // Answers every whole read request held (8 bytes of RTU, 12 with MBAP).
    void Take(int client, Bytes& held)
    {
        // A read request is a unit address, five bytes of PDU and a two-byte CRC, 8 in all. MBAP
        // puts six bytes before the unit and has no CRC: 6 + 1 + 5 = 12. Requests of another
        // length, such as a write of several registers, would be cut in the wrong place.
        const std::size_t size = mbap_ ? 12 : 8;
        while (held.size() >= size) {
            const Bytes request(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(size));
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(size));
            ++requests_;
            // Dropping the six bytes before the unit and adding a CRC gives the answer function
            // the same 8-byte frame in both forms.
            const Bytes rtu = mbap_ ? WithCrc(Bytes(request.begin() + 6, request.end())) : request;
            Bytes reply = answer_(rtu);
            // An empty answer plays a unit that stays silent: the request is counted but nothing
            // is sent, so the client has to wait out its timeout.
            if (reply.empty()) continue;
            if (mbap_) {
                const std::size_t length = reply.size() - 2;  // unit and PDU, without the CRC
                // The first two bytes repeat the request's transaction number, by which a client
                // matches reply to request; the next two are the protocol, 0. A 9-byte RTU reply
                // has length 7 and goes out as 6 + 7 = 13 bytes.
                Bytes framed{request[0], request[1], 0, 0, static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(length)};
                framed.insert(framed.end(), reply.begin(), reply.end() - 2);
                reply = framed;
            }
            (void)!::write(client, reply.data(), reply.size());
        }
    }

    bool mbap_;
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    // Atomic because the serving thread counts while the test's thread reads.
    std::atomic<int> requests_{0};
    std::thread thread_;
};

Outcome Scan(const std::string& args)
{
    return RunCommand(std::string(MORVEX_SCAN) + " " + args);
}

// The reply to a read of two registers: four data bytes, the high register first and each register
// high byte first. 4321 is 0x10E1, so it goes as 00 00 10 E1.
Bytes Registers(std::uint8_t address, std::uint8_t function, std::uint16_t high, std::uint16_t low)
{
    return WithCrc({address, function, 0x04, static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high),
                    static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low)});
}

TEST(NetScan, AModbusTcpGatewayAndTheOneUnitBehindIt)
{
    // Every other unit gets the gateway's "target device failed to respond".
    Peer gateway(true, [](const Bytes& r) {
        // An exception reply repeats the function with its top bit set, so 0x03 comes back as
        // 0x83. Taking the function from the request keeps the test free of which read the scan
        // uses.
        return r[0] == 9 ? Registers(9, r[1], 0, 4321) : WithCrc({r[0], static_cast<std::uint8_t>(r[1] | 0x80), 0x0B});
    });
    const std::string port = "tcp://127.0.0.1:" + std::to_string(gateway.Port());
    const Outcome run = Scan("--timeout 200 --addresses 1-12 " + port);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "each try waits up to 200 ms")) << run.output;
    EXPECT_TRUE(Has(run.output, "# found: address 9,")) << run.output;
    EXPECT_TRUE(Has(run.output, "the count is 4321")) << run.output;
    EXPECT_TRUE(Has(run.output, "set Program Port " + port + "\n")) << run.output;
    EXPECT_TRUE(Has(run.output, "set Program Address 9\n")) << run.output;
    // No line to set on the network.
    EXPECT_FALSE(Has(run.output, "set Program Baud")) << run.output;
    // One request each for addresses 1 to 9: an exception is not tried again, and without --all
    // the scan ends at the first device found, leaving 10 to 12 unasked.
    EXPECT_EQ(gateway.Requests(), 9);
}

TEST(NetScan, ASerialDeviceServerCarriesTheLinesFrames)
{
    Peer server(false, [](const Bytes& r) { return r[0] == 12 ? Registers(12, r[1], 1, 0) : Bytes{}; });
    const std::string port = "rtu+tcp://127.0.0.1:" + std::to_string(server.Port());
    const Outcome run = Scan("--timeout 100 --addresses 10-14 --all " + port);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "# found: address 12,")) << run.output;
    // The high register is 1 and the low one 0, so the count is 1 * 65536 + 0; with the registers
    // swapped it would read 1.
    EXPECT_TRUE(Has(run.output, "the count is 65536")) << run.output;
    EXPECT_TRUE(Has(run.output, "set Program Port " + port + "\n")) << run.output;
    EXPECT_TRUE(Has(run.output, "# 1 device answered")) << run.output;
}

TEST(NetScan, TheSimulatorInBothNetworkForms)
{
    const struct {
        const char* form;
        const char* address;
    } rows[] = {
        {"--tcp", "23"},
        {"--rtu-over-tcp", "5"},
    };
    for (const auto& row : rows) {
        // Port 0 lets the system choose, so the address to scan has to come from Device(). The
        // count needs both registers: 987654 = 15 * 65536 + 4614.
        SimProcess device({row.form, "127.0.0.1:0", "--address", row.address, "--count", "987654"});
        ASSERT_TRUE(device.Ready()) << row.form;
        const Outcome run = Scan("--timeout 100 --addresses 1-30 " + device.Device());
        EXPECT_EQ(run.status, 0) << row.form << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, std::string("# found: address ") + row.address + ",")) << run.output;
        EXPECT_TRUE(Has(run.output, "the count is 987654")) << run.output;
        EXPECT_TRUE(Has(run.output, "set Program Port " + device.Device() + "\n")) << run.output;
        EXPECT_TRUE(Has(run.output, std::string("set Program Address ") + row.address + "\n")) << run.output;
        // A scan may only read: a write could change the count of a device in use.
        EXPECT_EQ(device.Stats()["writes"], 0u) << row.form;
    }
}

TEST(NetScan, PortsThatLeadNowhere)
{
    // A port nothing listens on: a listener made and closed again.
    int free = 0;
    {
        Peer gone(true, [](const Bytes&) { return Bytes{}; });
        // The number is copied out before the scope ends, where the destructor closes the listener
        // and connections to the port start to be refused.
        free = gone.Port();
    }
    const struct {
        std::string port;
        const char* says;
    } rows[] = {
        {"tcp://127.0.0.1:" + std::to_string(free), "no connection: connection refused"},
        {"rtu+tcp://127.0.0.1", "rtu+tcp"},
        {"tcp://:502", "host"},
    };
    for (const auto& row : rows) {
        const Outcome run = Scan("--addresses 1 " + row.port);
        // A refused connection and a malformed port end with the same status, 3; the text is what
        // tells them apart.
        EXPECT_EQ(run.status, 3) << row.port << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, row.says)) << row.port << "\n" << run.output;
    }
}

} // namespace
