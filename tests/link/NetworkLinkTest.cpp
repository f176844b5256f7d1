// The link counting from the network, against peers that are not ours:
// libmodbus's and pymodbus's Modbus TCP servers and the simulator in both
// TCP forms; then the faults a network brings (a peer that never answers,
// closes mid-reply, refuses, a name that does not resolve) and, with
// Reconnect, the peer going away and coming back many times.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <thread>

#include "link/Modbus.h"
#include "settings/IniFile.h"
#include "settings/Program.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Loopback.h"
#include "tests/support/Plugging.h"
#include "tests/support/PublishedCount.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// A device reached through its "Port" value, holding a count.
class Peer {
public:
    virtual ~Peer() = default;
    virtual std::string Port() const = 0;
    // Reads the count from the device's own side, not through the link, so a test can tell a
    // correction that landed from one the link merely reports.
    virtual std::int32_t Held() = 0;
};

// Serves from a thread of its own, one connection at a time. That thread and Held() share the
// register map under mutex_, while stop_ ends both of Serve()'s loops.
class LibmodbusTcpServer : public Peer {
public:
    LibmodbusTcpServer(std::int32_t count, int readFunction)
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // getsockname() below reads back the one it chose.
        ctx_ = modbus_new_tcp("127.0.0.1", 0);
        listen_ = ctx_ ? modbus_tcp_listen(ctx_, 1) : -1;
        if (listen_ < 0) throw std::runtime_error("libmodbus TCP server");
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Eight holding and eight input registers, addresses 0 to 7, leave room for the count in
        // registers 4 and 5.
        map_ = modbus_mapping_new(0, 0, 8, 8);
        const auto bits = static_cast<std::uint32_t>(count);
        // Only the table that the read function addresses gets the count. The other stays zero, so
        // a link that read with the wrong function would publish 0.
        auto* registers = readFunction == 4 ? map_->tab_input_registers : map_->tab_registers;
        // High word first: 123456789 is 0x075BCD15, so register 4 holds 0x075B and register 5
        // holds 0xCD15.
        registers[4] = static_cast<std::uint16_t>(bits >> 16);
        registers[5] = static_cast<std::uint16_t>(bits);
        // Started last, because Serve() uses the context, the listening socket and the map at
        // once.
        thread_ = std::thread([this] { Serve(); });
    }
    ~LibmodbusTcpServer() override
    {
        // The thread has to be joined before the map and the context are freed, since it may be
        // answering from them. Both of its waits last 50 ms at most, so it sees the flag soon.
        stop_ = true;
        thread_.join();
        modbus_mapping_free(map_);
        modbus_close(ctx_);
        close(listen_);
        modbus_free(ctx_);
    }
    std::string Port() const override { return "tcp://127.0.0.1:" + std::to_string(port_); }
    std::int32_t Held() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Reads the holding registers, where corrections are written, so it tells nothing useful
        // when the count was put in the input registers. Widening to unsigned before the shift
        // keeps a high word such as 0xFFFF from overflowing an int: 0xFFFF and 0xFFF9 give -7.
        return static_cast<std::int32_t>(std::uint32_t{map_->tab_registers[4]} << 16 | map_->tab_registers[5]);
    }

private:
    void Serve()
    {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // A bounded wait instead of a blocking accept, so that stop_ is looked at even when
            // nobody connects.
            if (poll(&p, 1, 50) <= 0) continue;
            // libmodbus takes the listening socket by pointer; handing it a copy keeps listen_ as
            // it is for the next accept and for the destructor.
            int listening = listen_;
            if (modbus_tcp_accept(ctx_, &listening) < 0) continue;
            // With this limit modbus_receive() gives up after 50 ms without a request and sets
            // ETIMEDOUT, which the loop below takes as "still connected, look at stop_ again".
            // Without it an idle master would hold the thread, and the destructor's join with it.
            modbus_set_indication_timeout(ctx_, 0, 50000);
            std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            while (!stop_) {
                const int length = modbus_receive(ctx_, query);
                if (length > 0) {
                    // modbus_reply() also carries out write requests on the map, so it must not
                    // overlap with Held().
                    std::lock_guard<std::mutex> hold(mutex_);
                    modbus_reply(ctx_, query, length, map_);
                } else if (length < 0 && errno != ETIMEDOUT) {
                    break;  // the master closed
                }
            }
            close(modbus_get_socket(ctx_));
        }
    }
    modbus_t* ctx_ = nullptr;
    int listen_ = -1;
    int port_ = 0;
    modbus_mapping_t* map_ = nullptr;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Runs the server in a Python child and talks to it by lines: the child first prints "port " and
// its number, and later answers "get" with one line that carries the count. It is told the unit
// but not the read function.
class PymodbusServer : public Peer {
public:
    PymodbusServer(std::int32_t count, int unit)
        : process_({PYMODBUS_PYTHON, PYMODBUS_PEER, std::to_string(count), std::to_string(unit)},
                   ChildProcess::Errors::Shown)
    {
        // Blocks until the child has named its port, so Port() is valid as soon as the object
        // exists.
        const auto line = process_.ReadLine();
        if (!line || !line->starts_with("port ")) throw std::runtime_error("pymodbus did not start");
        port_ = line->substr(5);
    }
    std::string Port() const override { return "tcp://127.0.0.1:" + port_; }
    std::int32_t Held() override
    {
        process_.WriteLine("get");
        const auto line = process_.ReadLine();
        // The number starts after the first six characters of the answer. A child that gives no
        // line yields 0, which fails a comparison with the -7 the test expects.
        return line ? std::stoi(line->substr(6)) : 0;
    }

private:
    ChildProcess process_;
    std::string port_;
};

// Wraps the simulator; `form` is its command-line switch for the framing, plain Modbus TCP or RTU
// frames over TCP. It too is given port 0, so the address to connect to comes from Device().
class SimPeer : public Peer {
public:
    SimPeer(const char* form, std::int32_t count, int readFunction, int address)
        : sim_({form, "127.0.0.1:0", "--count", std::to_string(count), "--read-function", std::to_string(readFunction),
                "--address", std::to_string(address)})
    {
    }
    std::string Port() const override { return sim_.Device(); }
    std::int32_t Held() override { return sim_.Count(); }

private:
    SimProcess sim_;
};

// One kind of peer. `make` is a factory and not a ready device, so that each read function starts
// with a fresh peer holding the original count, untouched by an earlier correction.
struct PeerRow {
    const char* name;
    // The unit or slave address, used both for the peer and for the link's settings.
    int address;
    std::function<std::unique_ptr<Peer>(std::int32_t count, int readFunction, int address)> make;
};

// The factories share one signature; a parameter left unnamed is one that this peer does not take.
// The libmodbus server is given no address, and pymodbus no read function.
const PeerRow Peers[] = {
    {"libmodbus", 1, [](std::int32_t c, int f, int) { return std::make_unique<LibmodbusTcpServer>(c, f); }},
    {"pymodbus, unit 7", 7, [](std::int32_t c, int, int a) { return std::make_unique<PymodbusServer>(c, a); }},
    {"sim --tcp, unit 9", 9, [](std::int32_t c, int f, int a) { return std::make_unique<SimPeer>("--tcp", c, f, a); }},
    {"sim --rtu-over-tcp, address 1", 1,
     [](std::int32_t c, int f, int a) { return std::make_unique<SimPeer>("--rtu-over-tcp", c, f, a); }},
    {"sim --rtu-over-tcp, address 5", 5,
     [](std::int32_t c, int f, int a) { return std::make_unique<SimPeer>("--rtu-over-tcp", c, f, a); }},
};

// Settings common to these tests. Reconnect keeps its default, and tests that need a time-out to
// strike soon lower ReadTimeout themselves.
LinkSettings OverNetwork(int address = 1, int readFunction = 3)
{
    LinkSettings s;
    s.Counter.Address = static_cast<std::uint8_t>(address);
    s.Counter.ReadFunction = static_cast<std::uint8_t>(readFunction);
    // A busy machine must not delay a peer past the wait: not what these test.
    s.ReadTimeout = 10000;
    return s;
}

// No thread is started here: the test makes the connection and runs each cycle itself, so every
// step can be checked in order.
TEST(NetworkLink, CountsAndCorrectsAgainstIndependentPeers)
{
    EnsureCountLock();
    for (const PeerRow& row : Peers) {
        for (const int readFunction : {3, 4}) {
            SCOPED_TRACE(std::string(row.name) + ", function " + std::to_string(readFunction));
            auto peer = row.make(123456789, readFunction, row.address);
            TModbus link;
            std::vector<std::string> said;
            link.Log = [&said](const std::string& line) { said.push_back(line); };
            ASSERT_TRUE(link.Open(peer->Port(), OverNetwork(row.address, readFunction)));
            // Open() on a network address only accepts it; the connection is still to be made,
            // here by ConnectNow().
            EXPECT_EQ(link.FirstConnection(), TModbus::Connection::Pending);
            ASSERT_TRUE(link.ConnectNow());
            // A value that no peer holds, so the check below cannot pass on a count left over from
            // before.
            SetPublishedCount(777);
            link.Cycle();
            EXPECT_EQ(link.LinkOk, 1);
            EXPECT_EQ(PublishedCount(), 123456789);
            if (readFunction == 3) {
                // A request that is taken returns a non-zero value; 0 means it was refused, as
                // with function 4 below.
                EXPECT_NE(link.RequestCountWrite(-7), 0u);
                link.Cycle();
                EXPECT_EQ(link.WritePending, 0) << "the correction confirmed";
                EXPECT_EQ(peer->Held(), -7);
                // The correction was sent and confirmed in the cycle before; the published count
                // is checked after one more poll.
                link.Cycle();
                EXPECT_EQ(PublishedCount(), -7);
            } else {
                EXPECT_EQ(link.RequestCountWrite(-7), 0u) << "input registers take no correction";
            }
            // front() is evaluated only when the check fails, and so only when there is a line to
            // show.
            EXPECT_TRUE(said.empty()) << said.front();
        }
    }
}

// A peer of the test's own on a loopback connection: it answers each
// request as `answer` says, by the request's bytes.
class ScriptedPeer {
public:
    // Serves a single connection on its own thread, and `answer` runs on that thread. What one
    // recv() returns is handed over as one request, with no reassembly; this rests on the short
    // requests (12 bytes over Modbus TCP) arriving in one piece.
    explicit ScriptedPeer(std::function<void(int fd, const std::vector<std::uint8_t>& request)> answer)
        : answer_(std::move(answer))
    {
        thread_ = std::thread([this] {
            const int fd = listener_.Accept();
            if (fd < 0) return;
            while (!stop_) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                std::uint8_t chunk[256];
                const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                answer_(fd, std::vector<std::uint8_t>(chunk, chunk + n));
            }
            // The one place where the connection is closed. An `answer` that wants to end it calls
            // shutdown(), after which recv() returns 0 and the loop leaves for here.
            close(fd);
        });
    }
    ~ScriptedPeer()
    {
        stop_ = true;
        thread_.join();
    }
    std::string Port(const char* scheme = "tcp") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(listener_.Port());
    }

private:
    LoopbackListener listener_;
    std::function<void(int, const std::vector<std::uint8_t>&)> answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(NetworkLink, PeersThatMisbehave)
{
    EnsureCountLock();
    // The reply to read request `r` (MBAP) with another transaction, unit,
    // cut short then closed, or none at all.
    using Answer = std::function<void(int fd, const std::vector<std::uint8_t>& r)>;
    // Builds a 13-byte reply: a seven-byte header whose length field 7 counts the unit and the six
    // bytes after it, then function 3, four data bytes and the count 42. The XOR alters the
    // transaction: 0x0101 turns 00 01 into 01 00, and 0 leaves it matching.
    auto reply = [](std::vector<std::uint8_t> r, std::uint16_t transactionXor, std::uint8_t unit) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(r[0] ^ (transactionXor >> 8)),
                                         static_cast<std::uint8_t>(r[1] ^ transactionXor), 0, 0, 0, 7, unit, 3, 4, 0, 0,
                                         0, 42};
    };
    struct Row {
        const char* name;
        Answer answer;
        const char* faultLine;  // what the fault counts say
        // True only for the peer that closes; silence or a wrong answer leaves the connection in
        // use.
        bool lost;              // whether the connection counts as lost
    };
    const Row rows[] = {
        {"never answers", [](int, const auto&) {}, "no reply 1", false},
        {"answers another transaction", [&](int fd, const auto& r) { WriteAll(fd, reply(r, 0x0101, 1)); },
         "other address 1", false},
        {"answers for another unit", [&](int fd, const auto& r) { WriteAll(fd, reply(r, 0, 2)); }, "other address 1",
         false},
        {"closes mid-reply",
         [&](int fd, const auto& r) {
             auto cut = reply(r, 0, 1);
             // Keeps the header, the function and the byte count but none of the four data bytes
             // that they announce.
             cut.resize(9);
             WriteAll(fd, cut);
             // Not close(): the descriptor belongs to ScriptedPeer, which closes it once its loop
             // ends, and closing it twice could hit an unrelated descriptor.
             shutdown(fd, SHUT_RDWR);
         },
         "short reply 1", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedPeer peer(row.answer);
        TModbus link;
        Said talk;
        talk.Hear(link);
        LinkSettings settings = OverNetwork();
        // None of these peers gives a usable answer, so the usual ten seconds would be waited out
        // in vain.
        settings.ReadTimeout = 300;
        ASSERT_TRUE(link.Open(peer.Port(), settings));
        ASSERT_TRUE(link.ConnectNow());
        SetPublishedCount(777);
        link.Cycle();
        EXPECT_EQ(link.LinkOk, 0);
        // The count from before stays. Had a mismatched reply been accepted, 42 would show here.
        EXPECT_EQ(PublishedCount(), 777);
        EXPECT_EQ(talk.Count(row.faultLine), 1u) << talk.All();
        EXPECT_EQ(link.PortHandle->Gone(), row.lost);
        EXPECT_EQ(talk.Count("the connection was lost; it is not made again while the board runs (Reconnect=0)"),
                  row.lost ? 1u : 0u)
            << talk.All();
    }
}

TEST(NetworkLink, TheTraceShowsTheHeaderWithTheFrame)
{
    EnsureCountLock();
    SimPeer peer("--tcp", 12345, 3, 1);
    TModbus link;
    Said talk;
    talk.Hear(link);
    LinkSettings settings = OverNetwork();
    settings.Trace = true;
    ASSERT_TRUE(link.Open(peer.Port(), settings));
    ASSERT_TRUE(link.ConnectNow());
    link.Cycle();
    // The brackets hold the seven header bytes: transaction 1, protocol 0, length 6 (the unit and
    // five more bytes) and unit 1. The request itself is function 3, from register 4, two
    // registers.
    EXPECT_EQ(talk.Count("link: > [00 01 00 00 00 06 01] 03 00 04 00 02"), 1u) << talk.All();
    // The same transaction comes back, with length 7 for the unit and six more bytes; the data 00
    // 00 30 39 is 12345.
    EXPECT_EQ(talk.Count("link: < [00 01 00 00 00 07 01] 03 04 00 00 30 39"), 1u) << talk.All();
}

// The first connection is the thread's: how it failed is said once, the
// port message is due once, and without Reconnect nothing is tried again.
TEST(NetworkLink, AFirstConnectionThatFailsSaysWhyOnce)
{
    EnsureCountLock();
    // Binding a port and closing it again yields a number on which nothing listens, so that
    // connecting to it is refused.
    LoopbackListener closed;
    const std::uint16_t refusing = closed.Port();
    closed.Close();
    struct Row {
        std::string port;
        const char* reason;
    };
    // The top-level name "invalid" is reserved and never resolves, so the last row needs no
    // particular name server.
    const Row rows[] = {
        {"tcp://127.0.0.1:" + std::to_string(refusing), "does not connect: connection refused"},
        {"rtu+tcp://127.0.0.1:" + std::to_string(refusing), "does not connect: connection refused"},
        {"tcp://no-such-counter.invalid", "does not connect: the name does not resolve"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        auto* talk = new Said;  // the thread outlives the test
        auto* link = new TModbus;
        talk->Hear(*link);
        // Succeeds although nothing can be reached: the address is well formed, and failing to
        // connect is found out later by the thread.
        ASSERT_TRUE(link->Open(row.port, OverNetwork()));
        link->Start();
        // The log is checked straight after this, so both lines must have been said before the
        // state reads Failed.
        ASSERT_TRUE(WaitFor([&] { return link->FirstConnection() == TModbus::Connection::Failed; }));
        EXPECT_EQ(talk->Count(row.reason), 1u) << talk->All();
        EXPECT_EQ(talk->Count("it is not tried again while the board runs (Reconnect=0)"), 1u) << talk->All();
        EXPECT_NE(link->PortTrouble().find(row.reason), std::string::npos) << link->PortTrouble();
        // Taking the failure also clears it, so the second call returns false.
        EXPECT_TRUE(link->TakeFirstConnectionFailure());
        EXPECT_FALSE(link->TakeFirstConnectionFailure()) << "the message comes once";
        EXPECT_EQ(link->OpenAttempts(), 1u);
    }
}

TEST(NetworkLink, AMalformedAddressIsNeverLookedUpUnderDev)
{
    EnsureCountLock();
    // In turn: no host, port 0, rtu+tcp without a port (which plain tcp may leave out), an IPv6
    // address without brackets, and a scheme in capitals.
    for (const char* value : {"tcp://:502", "tcp://plc:0", "rtu+tcp://moxa", "tcp://::1", "TCP://plc"}) {
        SCOPED_TRACE(value);
        TModbus link;
        std::vector<std::string> said;
        link.Log = [&said](const std::string& line) { said.push_back(line); };
        // Unlike an unreachable peer, a malformed address fails in Open() itself: no attempt is
        // counted and no first connection is pending.
        EXPECT_FALSE(link.Open(value, OverNetwork()));
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(std::string("port ") + value + " does not open: \"" + value + "\" is no network address: "),
                  std::string::npos)
            << said[0];
        EXPECT_EQ(said[0].find("/dev"), std::string::npos) << said[0];
        EXPECT_EQ(link.OpenAttempts(), 0u);
        EXPECT_EQ(link.FirstConnection(), TModbus::Connection::None);
        EXPECT_NE(link.PortTrouble().find("is no network address"), std::string::npos);
    }
}

// Each row writes a small settings file and reads it back. An empty string means that the key is
// left out, so the default is what gets tested.
TEST(NetworkLinkSettings, ANetworkPortWaitsASecondAndTakesUnit255OverModbusTcp)
{
    struct Row {
        const char* port;
        const char* address;
        const char* readTimeout;
        int expectAddress;
        int expectTimeout;
        // Whether a value is turned down: the address then falls back to 1 and the report says
        // something.
        bool refused;
    };
    const Row rows[] = {
        {"COM1", "", "", 1, 100, false},
        {"tcp://plc", "", "", 1, 1000, false},
        {"rtu+tcp://moxa:4001", "", "", 1, 1000, false},
        {"tcp://plc", "255", "250", 255, 250, false},
        {"rtu+tcp://moxa:4001", "255", "", 1, 1000, true},  // an RTU address is 1 to 247
        {"COM1", "255", "", 1, 100, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.port) + " " + row.address);
        TempDir dir;
        TIniFile ini(dir.File("board.ini"));
        ini.WriteString("Program", "Port", row.port);
        if (*row.address) ini.WriteString("Program", "Address", row.address);
        if (*row.readTimeout) ini.WriteString("Program", "ReadTimeout", row.readTimeout);
        std::ostringstream report;
        const LinkSettings s = ReadLinkSettings(ini, report);
        EXPECT_EQ(s.Counter.Address, row.expectAddress);
        EXPECT_EQ(s.ReadTimeout, row.expectTimeout);
        // The report must be empty exactly when nothing was refused, so a needless complaint about
        // a good value fails as well.
        EXPECT_EQ(report.str().empty(), !row.refused) << report.str();
    }
}

// With Reconnect: the device goes away and comes back, over and over; the
// link connects again by itself about once a second while it is gone,
// lands the correction made meanwhile, and keeps no descriptor it lost.
TEST(NetworkReconnect, TheCountsResumeEveryTime)
{
    EnsureCountLock();
    for (const char* form : {"--tcp", "--rtu-over-tcp"}) {
        SCOPED_TRACE(form);
        SimProcess sim({form, "127.0.0.1:0", "--count", "100"});
        auto* talk = new Said;
        auto* link = new TModbus;
        talk->Hear(*link);
        LinkSettings settings = OverNetwork();
        settings.ReadTimeout = 1000;
        settings.Reconnect = true;
        // Differs from the simulator's 100, and clears what the form before left, so the wait
        // below ends only on a fresh reading.
        SetPublishedCount(0);
        ASSERT_TRUE(link->Open(sim.Device(), settings));
        link->Start();
        ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 1 && PublishedCount() == 100; }));
        // Taken once the link is connected, so that its own socket is part of the baseline.
        const int descriptors = OpenDescriptors();

        constexpr int Cycles = 6;
        for (int i = 1; i <= Cycles; ++i) {
            SCOPED_TRACE(i);
            sim.Unplug();
            // The link must have noticed the loss before the correction is requested; otherwise
            // the correction might not be one made while the device was away.
            ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 0; }));
            // A different value each round, 1000 to 6000, so that the count of an earlier round
            // cannot satisfy the waits below.
            const std::int32_t correction = 1000 * i;
            link->RequestCountWrite(correction);
            if (i == 1) {
                // Refused while it is away.
                ASSERT_NO_FATAL_FAILURE(ExpectTriesOnceASecond(*link, *talk, "does not connect: connection refused"));
            }
            // The link was given its address only once, so the simulator has to come back on the
            // same port.
            sim.Plug();
            ASSERT_TRUE(WaitFor([&] { return sim.Count() == correction && link->WritePending == 0; }))
                << "the correction never landed\n" << talk->All();
            ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 1 && PublishedCount() == correction; }))
                << "polling never resumed";
        }
        // No more than before: a link of an earlier form, still trying its
        // own simulator's port, may hold one less now.
        EXPECT_LE(OpenDescriptors(), descriptors);
        // Exactly one line for each loss and one for each return, however many tries lie between
        // them.
        EXPECT_EQ(talk->Count("the connection was lost; trying to connect again once a second"), std::size_t{Cycles});
        EXPECT_EQ(talk->Count(" is connected again"), std::size_t{Cycles});
    }
}

// A pulled cable closes nothing: the read time-outs notice the dead peer,
// and the link connects again once the device answers.
TEST(NetworkReconnect, ASilentPeerIsLetGoAndTakenAgain)
{
    EnsureCountLock();
    SimProcess sim({"--tcp", "127.0.0.1:0", "--count", "55"});
    auto* talk = new Said;
    auto* link = new TModbus;
    talk->Hear(*link);
    LinkSettings settings = OverNetwork();
    // Short, so that the unanswered reads which give the peer away pass quickly.
    settings.ReadTimeout = 200;
    settings.Reconnect = true;
    SetPublishedCount(0);
    ASSERT_TRUE(link->Open(sim.Device(), settings));
    link->Start();
    ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 1 && PublishedCount() == 55; }));
    sim.Fault("silent");
    ASSERT_TRUE(WaitFor([&] { return talk->Count("the connection was lost") >= 1; })) << talk->All();
    sim.Fault("none");
    // A new count, since the 55 published earlier would satisfy the wait without any new reading.
    sim.Order("count 56");
    ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 1 && PublishedCount() == 56; })) << talk->All();
    // At least one and not exactly one: with so short a time-out, a busy machine may cost the link
    // a further connection.
    EXPECT_GE(talk->Count(" is connected again"), 1u);
}

// A peer that is not there at start-up is tried until it comes.
TEST(NetworkReconnect, APeerMissingAtStartUpIsTriedUntilItComes)
{
    EnsureCountLock();
    SimProcess sim({"--tcp", "127.0.0.1:0", "--count", "8"});
    // Away before Open() is called, so the first attempt is bound to fail.
    sim.Unplug();
    auto* link = new TModbus;
    link->Log = [](const std::string&) {};
    LinkSettings settings = OverNetwork();
    settings.Reconnect = true;
    SetPublishedCount(0);
    ASSERT_TRUE(link->Open(sim.Device(), settings));
    // Requested before any connection exists; it has to be kept through the failed tries and sent
    // once the device appears.
    link->RequestCountWrite(-5);
    link->Start();
    // A second attempt shows that trying goes on after the first failure.
    ASSERT_TRUE(WaitFor([&] { return link->OpenAttempts() >= 2; }));
    // This state tells of the first connection only, and stays Failed while later attempts go on.
    EXPECT_EQ(link->FirstConnection(), TModbus::Connection::Failed);
    sim.Plug();
    // The simulator started with 8, so -5 on both sides means that the correction was written and
    // then read back.
    ASSERT_TRUE(WaitFor([&] { return sim.Count() == -5 && link->LinkOk == 1 && PublishedCount() == -5; }));
}

} // namespace
