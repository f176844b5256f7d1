// morvex-sim on TCP against masters that are not ours: libmodbus's Modbus
// TCP client, and RTU frames written by hand over a socket as a serial
// device server would carry them.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/SimProcess.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The port of a "tcp://127.0.0.1:PORT" the simulator said it serves.
int PortOf(const std::string& device)
{
    return std::stoi(device.substr(device.rfind(':') + 1));
}

// An RAII holder for a libmodbus TCP context. Unlike a failure to create the context, a failed
// connection does not throw but is kept for Connected(), which a test should check before it
// reads.
class TcpMaster {
public:
    TcpMaster(int port, int unit, std::chrono::milliseconds timeout = 2000ms)
    {
        ctx_ = modbus_new_tcp("127.0.0.1", port);
        if (!ctx_) throw std::runtime_error("modbus_new_tcp");
        modbus_set_slave(ctx_, unit);
        // Whole seconds and the remaining microseconds go in apart: 500 ms becomes 0 and 500000.
        modbus_set_response_timeout(ctx_, static_cast<uint32_t>(timeout.count() / 1000),
                                    static_cast<uint32_t>(timeout.count() % 1000 * 1000));
        connected_ = modbus_connect(ctx_) == 0;
    }
    ~TcpMaster()
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    // The destructor frees the context, so a copy would free it twice.
    TcpMaster(const TcpMaster&) = delete;
    TcpMaster& operator=(const TcpMaster&) = delete;

    bool Connected() const { return connected_; }
    modbus_t* operator*() const { return ctx_; }
    std::optional<std::int32_t> ReadCount()
    {
        std::uint16_t regs[2];
        if (modbus_read_registers(ctx_, 4, 2, regs) != 2) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(regs[0]) << 16 | regs[1]);
    }

private:
    modbus_t* ctx_ = nullptr;
    bool connected_ = false;
};

// A plain connection for frames written by hand.
class Socket {
public:
    // The outcome is stored, not asserted, because one test expects the connection to be refused.
    explicit Socket(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Socket() { close(fd_); }
    bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the whole test program. A failed ASSERT leaves only this function, so the calling test
    // carries on.
    void Send(const Bytes& bytes) { ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // Up to `count` bytes, waiting at most `ms` for each part.
    Bytes Receive(std::size_t count, int ms = 5000)
    {
        Bytes got;
        while (got.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            // Timeout, close and error all end the loop alike. The caller gets what came so far
            // and cannot tell from a short or empty result which of them it was.
            if (poll(&p, 1, ms) <= 0) break;
            std::uint8_t chunk[256];
            // Never takes more than was asked for, so the bytes of a following reply stay in the
            // socket for the next call.
            const ssize_t n = recv(fd_, chunk, std::min(sizeof chunk, count - got.size()), 0);
            if (n <= 0) break;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }

private:
    int fd_;
    bool connected_ = false;
};

} // namespace

TEST(SimTcp, LibmodbusReadsAndWritesTheCountOverModbusTcp)
{
    // Port 0 lets the system pick a free one, so tests do not collide. The port really in use is
    // read from Device().
    SimProcess sim({"--tcp", "127.0.0.1:0", "--count", "12345", "--address", "7"});
    ASSERT_TRUE(sim.Device().starts_with("tcp://127.0.0.1:")) << sim.Device();
    TcpMaster master(PortOf(sim.Device()), 7);
    ASSERT_TRUE(master.Connected());
    EXPECT_EQ(master.ReadCount(), 12345);
    // The two words of -2, high word first, which the control channel then confirms.
    const std::uint16_t regs[2] = {0xFFFF, 0xFFFE};
    ASSERT_EQ(modbus_write_registers(*master, 4, 2, regs), 2);
    EXPECT_EQ(sim.Command("get"), "count -2");
    std::uint16_t reg;
    EXPECT_EQ(modbus_read_registers(*master, 6, 1, &reg), -1);
    EXPECT_EQ(errno, EMBXILADD);
    EXPECT_EQ(modbus_read_input_registers(*master, 4, 2, &reg), -1);
    EXPECT_EQ(errno, EMBXILFUN);
}

TEST(SimTcp, FaultsAsAModbusTcpMasterSeesThem)
{
    struct Case {
        const char* fault;
        bool read;  // whether the read still succeeds
    };
    const Case cases[] = {
        {"bad-crc", false},  // the transaction spoiled: not the master's reply
        {"exception", false},
        {"silent", false},
        {"short", false},
        {"late:1500", false},
        {"late:50", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim({"--tcp", "127.0.0.1:0", "--count", "12345", "--fault", c.fault, "--seed", "1"});
        // The failing cases give up after 500 ms, well before the 1500 ms reply; the 50 ms one
        // fits easily into three seconds.
        TcpMaster master(PortOf(sim.Device()), 1, c.read ? 3000ms : 500ms);
        ASSERT_TRUE(master.Connected());
        EXPECT_EQ(master.ReadCount().has_value(), c.read);
        // The request counts as received even when its reply was spoiled or withheld.
        EXPECT_EQ(sim.Stats()["requests"], 1u);
    }
}

// libmodbus takes a reply of another unit as its own; the bytes show it.
TEST(SimTcp, AnOtherAddressFaultAnswersAsAnotherUnit)
{
    SimProcess sim({"--tcp", "127.0.0.1:0", "--count", "12345", "--fault", "other-address:3"});
    Socket master(PortOf(sim.Device()));
    ASSERT_TRUE(master.Connected());
    // Transaction 7, protocol 0, length 6, then unit 1 and a read of two registers from 4.
    master.Send({0x00, 0x07, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x04, 0x00, 0x02});
    // The transaction is echoed but the unit is 3, as the fault asked. The length 7 covers unit,
    // function, byte count and four data bytes; with the six bytes before it that makes 13.
    EXPECT_EQ(master.Receive(13), (Bytes{0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0x03, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39}));
}

TEST(SimTcp, RtuFramesGoOverTcpAsOnALine)
{
    SimProcess sim({"--rtu-over-tcp", "127.0.0.1:0", "--count", "12345"});
    ASSERT_TRUE(sim.Device().starts_with("rtu+tcp://127.0.0.1:")) << sim.Device();
    Socket master(PortOf(sim.Device()));
    ASSERT_TRUE(master.Connected());
    // The same frame as on a serial line, with the CRC at the end and no header in front.
    master.Send({0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA});
    EXPECT_EQ(master.Receive(9), (Bytes{0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x21}));
    // An MBAP request is garbage on an RTU line: dropped, no reply.
    master.Send({0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x04, 0x00, 0x02});
    EXPECT_TRUE(master.Receive(1, 500).empty());
}

TEST(SimTcp, ModbusTcpRequestsSplitOrTwoToASegment)
{
    SimProcess sim({"--tcp", "127.0.0.1:0", "--count", "12345"});
    Socket master(PortOf(sim.Device()));
    ASSERT_TRUE(master.Connected());
    const Bytes first = {0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x04, 0x00, 0x02};
    const Bytes second = {0x12, 0x35, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x05, 0x00, 0x01};
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    master.Send(both);
    // Both requests arrive together, and each must get its own reply, in order and with its own
    // transaction number. The second asks for one register, so its reply is 11 bytes instead of
    // 13.
    EXPECT_EQ(master.Receive(13 + 11), (Bytes{0x12, 0x34, 0x00, 0x00, 0x00, 0x07, 0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39,
                                              0x12, 0x35, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x30, 0x39}));
    // Five bytes stop in the middle of the length field, so the simulator cannot yet know how long
    // the request is. It has to keep them and stay quiet until the rest arrives.
    master.Send(Bytes(first.begin(), first.begin() + 5));
    EXPECT_TRUE(master.Receive(1, 200).empty());
    master.Send(Bytes(first.begin() + 5, first.end()));
    EXPECT_EQ(master.Receive(13).size(), 13u);
    // Another unit's request goes unanswered, as on a line.
    master.Send({0x00, 0x09, 0x00, 0x00, 0x00, 0x06, 0x02, 0x03, 0x00, 0x04, 0x00, 0x02});
    EXPECT_TRUE(master.Receive(1, 500).empty());
}

TEST(SimTcp, UnplugDropsTheConnectionAndPlugTakesItBack)
{
    for (const char* form : {"--tcp", "--rtu-over-tcp"}) {
        SCOPED_TRACE(form);
        SimProcess sim({form, "127.0.0.1:0", "--count", "5"});
        const int port = PortOf(sim.Device());
        // Open before the unplug, to show that existing connections are dropped as well as new
        // ones refused.
        Socket held(port);
        ASSERT_TRUE(held.Connected());
        sim.Unplug();
        EXPECT_TRUE(held.Receive(1, 5000).empty()) << "closed by the device";
        EXPECT_FALSE(Socket(port).Connected()) << "refused while unplugged";
        // The simulator was started with port 0 but must come back on the port it was first given,
        // or a master could not find it again.
        EXPECT_EQ(PortOf(sim.Plug()), port) << "the same port again";
        Socket again(port);
        ASSERT_TRUE(again.Connected());
        // Compared as a std::string, since == on two char pointers would compare addresses.
        if (std::string(form) == "--tcp") {
            again.Send({0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x04, 0x00, 0x02});
            EXPECT_EQ(again.Receive(13).size(), 13u);
        } else {
            again.Send({0x01, 0x03, 0x00, 0x04, 0x00, 0x02, 0x85, 0xCA});
            EXPECT_EQ(again.Receive(9).size(), 9u);
        }
    }
}

TEST(SimTcp, AMasterGoingAwayIsNoEndOfTheDevice)
{
    SimProcess sim({"--tcp", "127.0.0.1:0", "--count", "3"});
    const int port = PortOf(sim.Device());
    // The master is destroyed at the end of each round, which closes its connection. The next
    // round needs the simulator to be accepting again.
    for (int i = 0; i < 3; ++i) {
        TcpMaster master(port, 1);
        ASSERT_TRUE(master.Connected());
        EXPECT_EQ(master.ReadCount(), 3);
    }
    // A second master takes the device over from the first.
    TcpMaster first(port, 1);
    // The first connection is still open here, so the simulator must not wait for it to close
    // before it serves the second.
    TcpMaster second(port, 1);
    EXPECT_EQ(second.ReadCount(), 3);
    EXPECT_EQ(sim.Command("get"), "count 3");
}
