// The network port: what a "Port" value names, the connection and its
// failures, and the framing of replies as they come off a real loopback
// connection, whole, split or several to a segment.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <thread>

#include "link/TcpPort.h"
#include "tests/support/Bytes.h"
#include "tests/support/Loopback.h"

namespace {

using namespace std::chrono_literals;
using net::ConnectFailure;
using net::PortKind;
using net::TcpPort;

TEST(PortValue, NamesSerialOrNetworkPorts)
{
    // A well-formed row is compared by kind, host and port and must leave the error empty. A
    // malformed row is compared only by errorHas, since no address comes back to look at.
    struct Row {
        const char* value;
        bool ok;
        PortKind kind;
        const char* host;
        std::uint16_t port;
        const char* errorHas;  // a word the malformed value's reason holds
    };
    // The values sit on the edges of the rules. Port 65535 is taken and 65536, which would wrap to
    // 0 in 16 bits, is not. Plain tcp falls back to 502, but rtu+tcp has no default and must name
    // its port. An IPv6 address needs brackets, because in "fe80::1:502" the last group could be
    // part of the address or a port.
    const Row rows[] = {
        {"COM1", true, PortKind::Serial, "", 0, ""},
        {"/dev/ttyUSB0", true, PortKind::Serial, "", 0, ""},
        {"", true, PortKind::Serial, "", 0, ""},
        {"tcp:/host", true, PortKind::Serial, "", 0, ""},  // no scheme of ours: a (strange) serial name
        {"tcp://plc-7", true, PortKind::Tcp, "plc-7", 502, ""},
        {"tcp://10.0.0.5:1502", true, PortKind::Tcp, "10.0.0.5", 1502, ""},
        {"tcp://[::1]", true, PortKind::Tcp, "::1", 502, ""},
        {"tcp://[fe80::1]:5020", true, PortKind::Tcp, "fe80::1", 5020, ""},
        {"rtu+tcp://moxa.line3:4001", true, PortKind::RtuOverTcp, "moxa.line3", 4001, ""},
        {"rtu+tcp://[::1]:65535", true, PortKind::RtuOverTcp, "::1", 65535, ""},
        {"tcp://", false, PortKind::Tcp, "", 0, "no host"},
        {"tcp://:502", false, PortKind::Tcp, "", 0, "no host"},
        {"tcp://[]:502", false, PortKind::Tcp, "", 0, "no host"},
        {"tcp://host:0", false, PortKind::Tcp, "", 0, "1 to 65535"},
        {"tcp://host:65536", false, PortKind::Tcp, "", 0, "1 to 65535"},
        {"tcp://host:50x", false, PortKind::Tcp, "", 0, "1 to 65535"},
        {"tcp://host:", false, PortKind::Tcp, "", 0, "1 to 65535"},
        {"tcp://host:-1", false, PortKind::Tcp, "", 0, "1 to 65535"},
        {"rtu+tcp://moxa", false, PortKind::RtuOverTcp, "", 0, "needs the device server's port"},
        {"tcp://::1", false, PortKind::Tcp, "", 0, "brackets"},
        {"tcp://fe80::1:502", false, PortKind::Tcp, "", 0, "brackets"},
        {"tcp://[::1:502", false, PortKind::Tcp, "", 0, "closing bracket"},
        {"tcp://[plc]:502", false, PortKind::Tcp, "", 0, "no IPv6"},
        {"tcp://[::1]502", false, PortKind::Tcp, "", 0, ":PORT"},
        {"tcp://host/502", false, PortKind::Tcp, "", 0, "no host name"},
        {"TCP://host:502", false, PortKind::Tcp, "", 0, "lower case"},
        {"Rtu+Tcp://host:4001", false, PortKind::RtuOverTcp, "", 0, "lower case"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        std::string error;
        const auto address = net::ParsePortValue(row.value, error);
        EXPECT_EQ(net::IsNetworkValue(row.value), row.ok ? row.kind != PortKind::Serial : true);
        // ASSERT, not EXPECT: the code below dereferences address, which must not happen when it
        // is empty.
        ASSERT_EQ(address.has_value(), row.ok) << error;
        if (!row.ok) {
            EXPECT_NE(error.find(row.errorHas), std::string::npos) << error;
            // The reason must fit on a single line.
            EXPECT_EQ(error.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(address->kind, row.kind);
        EXPECT_EQ(address->host, row.host);
        EXPECT_EQ(address->port, row.port);
    }
}

TEST(PortValue, TextGivesTheAddressBackWithItsPort)
{
    std::string error;
    EXPECT_EQ(net::ParsePortValue("tcp://plc", error)->Text(), "tcp://plc:502");
    EXPECT_EQ(net::ParsePortValue("rtu+tcp://[::1]:4001", error)->Text(), "rtu+tcp://[::1]:4001");
}

// A connection to a listener, with the peer's end.
struct Connected {
    // Connects first and accepts afterwards on the same thread. That works because the system
    // completes the handshake while the connection waits in the listener's queue. The checks are
    // EXPECTs because gtest's ASSERT macros cannot be used in a constructor.
    Connected(LoopbackListener& listener, TcpPort::Framing framing, std::chrono::milliseconds readTimeout)
    {
        ConnectFailure why;
        int error;
        const int fd = net::Connect("127.0.0.1", listener.Port(), 3000ms, why, error);
        EXPECT_GE(fd, 0) << net::ConnectFailureText(why, error);
        peer = listener.Accept();
        port = std::make_unique<TcpPort>(fd, framing);
        port->SetReadTimeout(readTimeout);
    }
    // A test that closes the peer's end itself must set peer to -1, or the descriptor would be
    // closed twice and might by then belong to something else.
    ~Connected()
    {
        if (peer >= 0) close(peer);
    }
    std::unique_ptr<TcpPort> port;
    int peer = -1;
};

// Read Holding Registers 4 and 5 of unit 1, as the exchange hands it over,
// and as it goes over the wire under transaction 1.
const Bytes kRead = WithCrc({0x01, 0x03, 0x00, 0x04, 0x00, 0x02});
// The header is transaction 1, protocol 0 and length 6, which counts the unit and the five bytes
// after it. The CRC of kRead is not sent, as Modbus TCP has none.
const Bytes kReadMbap = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x04, 0x00, 0x02};

// Joins frames so that one WriteAll sends them together, which is how the rows below put two
// replies into one segment.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each row gets its own listener and connection, so its request goes out as transaction 1 and the
// fixed bytes of the replies match it. A thread plays the device while Exchange waits on the
// test's own thread.
TEST(TcpFraming, RepliesAreTakenOnlyWhenTheyAnswerTheRequest)
{
    // Length 7 covers the unit, the function, the byte count and four data bytes. The data 00 00
    // 30 39 is 12345.
    const Bytes good = {0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39};
    // The same reply without its six leading header bytes and with a CRC added: 13 - 6 + 2 = 9
    // bytes.
    const Bytes goodRtu = {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x21};
    // Carries transaction 0 and the count 7, so taking it by mistake would show in the bytes
    // handed over.
    const Bytes stale = {0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, 0x07};
    struct Row {
        const char* name;  // and the fault it would catch
        std::vector<Bytes> segments;
        Bytes handed;  // what Read gives the exchange
        // Whole frames passed over while waiting for the answer. A spare frame behind the right
        // reply is not counted, since the read has ended by then.
        std::uint64_t strays;
    };
    // Two rows fall short in different ways. With the last two bytes missing, the five that came
    // are handed over without a CRC. With a byte count of 2 the frame is complete by its own
    // length, so it gets a valid CRC but makes only 7 bytes, not 9.
    const Row rows[] = {
        {"good: the RTU frame with its CRC made here", {good}, goodRtu, 0},
        {"split over segments: not handed back half", {Bytes(good.begin(), good.begin() + 3), Bytes(good.begin() + 3, good.end())}, goodRtu, 0},
        {"split inside the PDU", {Bytes(good.begin(), good.begin() + 9), Bytes(good.begin() + 9, good.end())}, goodRtu, 0},
        {"a late reply before ours in one segment: skipped, counted", {Cat({stale, good})}, goodRtu, 1},
        {"ours and a spare in one segment: ours", {Cat({good, stale})}, goodRtu, 0},
        {"wrong transaction: never taken for ours", {stale}, {}, 1},
        {"wrong unit", {{0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x02, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39}}, {}, 1},
        {"wrong function", {{0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01, 0x04, 0x04, 0x00, 0x00, 0x30, 0x39}}, {}, 1},
        {"exception: five RTU bytes, valid", {{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02}}, {0x01, 0x83, 0x02, 0xC0, 0xF1}, 0},
        {"a gateway's exception 0x0B", {{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x0B}}, WithCrc({0x01, 0x83, 0x0B}), 0},
        {"short: what came, too short to be taken", {Bytes(good.begin(), good.end() - 2)}, {0x01, 0x03, 0x04, 0x00, 0x00}, 0},
        {"byte count of another length: short", {{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x30, 0x39}}, WithCrc({0x01, 0x03, 0x02, 0x30, 0x39}), 0},
        {"not Modbus TCP at all (protocol 1): dropped", {{0x00, 0x01, 0x00, 0x01, 0x00, 0x07, 0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39}}, {}, 1},
        {"nothing", {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackListener listener;
        Connected c(listener, TcpPort::Framing::Mbap, 1500ms);
        // The peer answers only after it has read the whole request, so no reply can be on the
        // connection before the request is.
        std::thread peer([&] {
            EXPECT_EQ(ReadSome(c.peer, kReadMbap.size()), kReadMbap);
            for (std::size_t i = 0; i < row.segments.size(); ++i) {
                if (i) std::this_thread::sleep_for(30ms);  // a segment of its own, most likely
                WriteAll(c.peer, row.segments[i]);
            }
        });
        std::uint8_t reply[64];
        const std::size_t got = net::Exchange(*c.port, kRead.data(), kRead.size(), reply, ReadReplySize);
        // Joined before anything is checked and before c goes out of scope, as the thread uses c
        // and row by reference.
        peer.join();
        EXPECT_EQ(Bytes(reply, reply + got), row.handed);
        EXPECT_EQ(c.port->TakeStrays(), row.strays);
        // Taking the strays resets them, so a second call finds none.
        EXPECT_EQ(c.port->TakeStrays(), 0u);
        // Neither a dropped frame nor a single read that timed out ends the connection.
        EXPECT_FALSE(c.port->Gone());
    }
}

// Sends two requests on one connection without answering the first. The second must carry
// transaction 2, and the reply bearing that number is the one Read hands over.
TEST(TcpFraming, EveryRequestGetsANewTransactionAndTheTraceShowsTheHeader)
{
    LoopbackListener listener;
    Connected c(listener, TcpPort::Framing::Mbap, 1500ms);
    // A write of 12345 to registers 4 and 5 of unit 7. On the wire its length is 0x0B: unit,
    // function, two bytes each of address and quantity, the byte count and four data bytes make
    // 11.
    const Bytes write = WithCrc({0x07, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x00, 0x00, 0x30, 0x39});
    c.port->Write(kRead.data(), kRead.size());
    EXPECT_EQ(ReadSome(c.peer, kReadMbap.size()), kReadMbap);
    c.port->Write(write.data(), write.size());
    const Bytes second = {0x00, 0x02, 0x00, 0x00, 0x00, 0x0B, 0x07, 0x10, 0x00, 0x04, 0x00,
                          0x02, 0x04, 0x00, 0x00, 0x30, 0x39};
    EXPECT_EQ(ReadSome(c.peer, second.size()), second);
    // The brackets hold the seven header bytes, unit included. What follows is the PDU as sent,
    // without the CRC that the caller passed in.
    EXPECT_EQ(c.port->WireText(false), "[00 02 00 00 00 0B 07] 10 00 04 00 02 04 00 00 30 39");
    WriteAll(c.peer, {0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x07, 0x10, 0x00, 0x04, 0x00, 0x02});
    std::uint8_t reply[64];
    EXPECT_EQ(Bytes(reply, reply + c.port->Read(reply, WriteReplySize)), WithCrc({0x07, 0x10, 0x00, 0x04, 0x00, 0x02}));
    EXPECT_EQ(c.port->WireText(true), "[00 02 00 00 00 06 07] 10 00 04 00 02");
}

// With this framing the bytes pass unchanged in both directions, CRC included. There is no header
// to tell replies apart, so where a frame ends follows from its content.
TEST(RtuOverTcp, FramesGoAsOnALine)
{
    const Bytes good = {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x21};
    // Function 0x83 is 0x03 with its top bit set, which marks an exception. Such a reply is five
    // bytes long although the exchange asks for ReadReplySize.
    const Bytes exception = {0x01, 0x83, 0x02, 0xC0, 0xF1};
    struct Row {
        const char* name;
        std::vector<Bytes> segments;
        Bytes handed;
    };
    // The short row gets back the six bytes that came, and the row with two replies gets only the
    // first.
    const Row rows[] = {
        {"whole", {good}, good},
        {"split", {Bytes(good.begin(), good.begin() + 4), Bytes(good.begin() + 4, good.end())}, good},
        {"an exception ends the wait at five bytes", {exception}, exception},
        {"two replies in one segment: the first", {Cat({good, exception})}, good},
        {"short", {Bytes(good.begin(), good.begin() + 6)}, Bytes(good.begin(), good.begin() + 6)},
        {"nothing", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackListener listener;
        Connected c(listener, TcpPort::Framing::Rtu, 1500ms);
        std::thread peer([&] {
            EXPECT_EQ(ReadSome(c.peer, kRead.size()), kRead);  // sent as on a line, CRC and all
            for (std::size_t i = 0; i < row.segments.size(); ++i) {
                if (i) std::this_thread::sleep_for(30ms);
                WriteAll(c.peer, row.segments[i]);
            }
        });
        std::uint8_t reply[64];
        const std::size_t got = net::Exchange(*c.port, kRead.data(), kRead.size(), reply, ReadReplySize);
        peer.join();
        EXPECT_EQ(Bytes(reply, reply + got), row.handed);
        EXPECT_TRUE(c.port->WireText(true).empty());  // the trace shows the frame itself
    }
}

// Covers both ways to lose a connection, under both framings: the peer closes it, which the port
// can notice at once, or the peer keeps it open and never answers, which shows only as read
// time-outs in a row.
TEST(TcpPortLife, ThePeerClosingOrFallingSilentMakesItGone)
{
    for (const auto framing : {TcpPort::Framing::Mbap, TcpPort::Framing::Rtu}) {
        {
            LoopbackListener listener;
            Connected c(listener, framing, 1500ms);
            std::thread peer([&] {
                ReadSome(c.peer, 1);
                // Three bytes complete neither a seven-byte Modbus TCP header nor the shortest RTU
                // reply, so under either framing the close falls inside a reply.
                WriteAll(c.peer, {0x00, 0x01, 0x00});  // closes mid-reply
                // Leaves -1 in c.peer so that the destructor of Connected does not close the
                // descriptor again.
                close(std::exchange(c.peer, -1));
            });
            std::uint8_t reply[64];
            net::Exchange(*c.port, kRead.data(), kRead.size(), reply, ReadReplySize);
            peer.join();
            EXPECT_TRUE(c.port->Gone());
        }
        {
            LoopbackListener listener;
            // A short read time-out, because the three exchanges below each wait it out in full.
            Connected c(listener, framing, 100ms);
            c.port->SetSilentLimit(3);
            std::uint8_t reply[64];
            for (int i = 0; i < 2; ++i) net::Exchange(*c.port, kRead.data(), kRead.size(), reply, ReadReplySize);
            EXPECT_FALSE(c.port->Gone()) << "two read time-outs";
            net::Exchange(*c.port, kRead.data(), kRead.size(), reply, ReadReplySize);
            EXPECT_TRUE(c.port->Gone()) << "the third in a row";
        }
    }
}

TEST(TcpConnect, FailuresSayWhyInATechniciansWords)
{
    {
        LoopbackListener listener;
        // Noted while the listener is open. Once it is closed nothing listens on that port, and
        // the connect is refused instead of timing out.
        const std::uint16_t port = listener.Port();
        listener.Close();
        ConnectFailure why;
        int error;
        EXPECT_LT(net::Connect("127.0.0.1", port, 3000ms, why, error), 0);
        EXPECT_EQ(why, ConnectFailure::Refused);
        EXPECT_NE(net::ConnectFailureText(why, error).find("refused"), std::string::npos);
    }
    {
        ConnectFailure why;
        int error;
        // .invalid never resolves (RFC 6761).
        EXPECT_LT(net::Connect("no-such-counter.invalid", 502, 3000ms, why, error), 0);
        // Depending on the machine's resolver, the lookup either fails or runs out of time. The
        // text is therefore checked below with a fixed reason, not with the one that happened to
        // come back.
        EXPECT_TRUE(why == ConnectFailure::NoName || why == ConnectFailure::TimedOut) << static_cast<int>(why);
        EXPECT_NE(net::ConnectFailureText(ConnectFailure::NoName, 0).find("does not resolve"), std::string::npos);
    }
    {
        // A listener whose queue is full drops further connects' SYNs: the
        // connect times out, on 127.0.0.1 as on a dead network.
        LoopbackListener listener(0);
        // Connections that succeed are kept open until the loop ends, so that they go on filling
        // the queue.
        std::vector<int> fillers;
        // Set beforehand because the loop condition reads it before the first connect.
        ConnectFailure why = ConnectFailure::None;
        int error = 0;
        // How many connects fit before the queue is full is up to the system, so the loop tries up
        // to eight and stops at the first that times out.
        for (int i = 0; i < 8 && why != ConnectFailure::TimedOut; ++i) {
            const int fd = net::Connect("127.0.0.1", listener.Port(), 500ms, why, error);
            if (fd >= 0) fillers.push_back(fd);
        }
        for (int fd : fillers) close(fd);
        EXPECT_EQ(why, ConnectFailure::TimedOut);
        EXPECT_NE(net::ConnectFailureText(why, error).find("timed out"), std::string::npos);
    }
}

// Connects once through name resolution and once by a literal address, to the same listener.
TEST(TcpConnect, ANameOrAnAddressConnects)
{
    LoopbackListener listener;
    for (const char* host : {"localhost", "127.0.0.1"}) {
        ConnectFailure why;
        int error;
        const int fd = net::Connect(host, listener.Port(), 3000ms, why, error);
        ASSERT_GE(fd, 0) << host << ": " << net::ConnectFailureText(why, error);
        // With close-on-exec set, a program started by this process does not inherit the
        // connection and hold it open.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        close(fd);
        // Takes the finished connection off the queue before the next host is tried.
        const int accepted = listener.Accept();
        if (accepted >= 0) close(accepted);
    }
}

} // namespace
