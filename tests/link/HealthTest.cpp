// What the link tells of the device: whether it answers (on a clock the test
// sets), and the lines it writes about faults and a device gone away.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "link/Log.h"
#include "link/Modbus.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScriptedDevice.h"

namespace {

using namespace std::chrono_literals;
using Clock = TModbus::Clock;

const Clock::time_point T0 = Clock::time_point(1000h);
const std::string Stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";

// A link thread on an in-memory device and a clock of the test's own, which
// moves only as a request goes out, so an exchange sees one time. The
// thread never ends: this is left to the end of the process with it, the
// device silenced once the test is done.
struct Watched {
    TModbus link;
    FakePort* port = nullptr;
    std::atomic<Clock::rep> now{T0.time_since_epoch().count()};
    std::atomic<Clock::rep> jump{0};  // once, at the next request
    std::atomic<Clock::rep> step{0};  // at every request
    std::atomic<int> requests{0};
    std::atomic<bool> answers{false};
    std::atomic<bool> dropEveryOther{false};
    // Changed only while the device does not answer.
    Bytes reply = ReadReplyFor(5);
    Bytes confirmation = WriteConfirmed;
    std::mutex logLock;
    std::vector<std::string> log;

    Clock::time_point Now() const { return Clock::time_point(Clock::duration(now.load())); }
    // The clock stands at `t` from the next request on; the step must be 0.
    void JumpTo(Clock::time_point t)
    {
        jump = t.time_since_epoch().count() - now.load();
        AwaitRequests(2);
    }
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> hold(logLock);
        return log;
    }

    struct Silence {
        void operator()(Watched* w) const { w->answers = false; }
    };
    using Handle = std::unique_ptr<Watched, Silence>;

    static Handle Start(std::uint8_t address = 1)
    {
        auto* w = new Watched;
        EnsureCountLock();
        if (address != 1) {
            // Open sets the link up for the device; the line is then swapped
            // for the in-memory one.
            Pty pty;
            LinkSettings settings;
            settings.Counter.Address = address;
            w->link.Log = [](const std::string&) {};
            if (!w->link.Open(pty.SlavePath(), settings)) throw std::runtime_error("no pty");
        }
        auto fake = std::make_unique<FakePort>();
        w->port = fake.get();
        w->link.PortHandle = std::move(fake);
        w->link.PollInterval = 10;
        w->link.SetClockForTesting([w] { return w->Now(); });
        w->link.Log = [w](const std::string& line) {
            std::lock_guard<std::mutex> hold(w->logLock);
            w->log.push_back(line);
        };
        w->port->Device = [w](const Bytes& request) {
            const int n = ++w->requests;
            w->now += w->step.load() + w->jump.exchange(0);
            const bool write = request.size() == WriteRequestSize;
            if (w->answers && !(w->dropEveryOther && n % 2 == 0)) w->port->Push(write ? w->confirmation : w->reply);
            w->port->Sent.clear();  // it runs for the rest of the process
        };
        EXPECT_TRUE(w->link.Answering(T0 + 1h)) << "true before the thread runs";
        w->link.Start();
        w->AwaitRequests(2);
        return Handle(w);
    }

    // Waits, generously, until `more` requests have come after this call.
    void AwaitRequests(int more)
    {
        const int until = requests + more;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (requests < until && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_GE(requests, until) << "the link thread stopped asking";
    }
};

TEST(Answering, FollowsTheLastValidReplyOnceTheThreadRuns)
{
    auto w = Watched::Start();
    // None ever came: counted from the thread's start.
    EXPECT_TRUE(w->link.Answering(T0 + 1999ms));
    EXPECT_FALSE(w->link.Answering(T0 + 2s));

    w->answers = true;
    w->JumpTo(T0 + 10s);
    EXPECT_TRUE(w->link.Answering(T0 + 10s + 1999ms));
    EXPECT_FALSE(w->link.Answering(T0 + 12s));
    EXPECT_TRUE(w->link.Answering(T0 + 9s)) << "a caller's clock behind the link's";

    // Every other reply lost, at the board's pace: never a flip.
    w->step = Clock::duration(50ms).count();
    w->dropEveryOther = true;
    for (int i = 0; i < 40; ++i) {
        w->AwaitRequests(1);
        EXPECT_TRUE(w->link.Answering(w->Now()));
    }

    // Silent, then back: each turn said once, with the time.
    w->answers = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (w->link.Answering(w->Now()) && std::chrono::steady_clock::now() < deadline) w->AwaitRequests(1);
    EXPECT_FALSE(w->link.Answering(w->Now()));
    w->answers = true;
    w->dropEveryOther = false;
    w->AwaitRequests(3);
    EXPECT_TRUE(w->link.Answering(w->Now()));

    std::vector<std::string> turns;
    const std::regex turn(Stamp + " link: .*: the device (does not answer \\(no valid reply for 2 s\\)|answers again)");
    for (const auto& line : w->Log()) {
        std::smatch m;
        if (std::regex_match(line, m, turn)) turns.push_back(m[1]);
    }
    const std::vector<std::string> expected = {"does not answer (no valid reply for 2 s)", "answers again"};
    EXPECT_EQ(turns, expected);
}

// Which replies prove the device alive: what the link takes, and an
// exception from the device's own address.
struct AliveRow {
    const char* name;
    std::uint8_t address;
    Bytes reply;  // to every request
    bool writing;  // a correction waits, and the reply is to it
    bool alive;
};

void PrintTo(const AliveRow& row, std::ostream* out) { *out << row.name; }

class WhatProvesTheDeviceAlive : public testing::TestWithParam<AliveRow> {};

TEST_P(WhatProvesTheDeviceAlive, AtTheTimeItCame)
{
    const AliveRow& row = GetParam();
    auto w = Watched::Start(row.address);
    (row.writing ? w->confirmation : w->reply) = row.reply;
    if (row.writing) {
        w->reply = {};
        w->link.RequestCountWrite(7);
    }
    w->JumpTo(T0 + 5s);
    w->answers = true;
    w->AwaitRequests(3);
    EXPECT_EQ(w->link.Answering(T0 + 6s), row.alive);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WhatProvesTheDeviceAlive,
    testing::Values(AliveRow {"ReadReply", 1, ReadReplyFor(5), false, true},
                    AliveRow {"ReadReplyOfAddress2TakenAtAddress1", 1, WithCrc({0x02, 0x03, 0x04, 0, 0, 0, 5}), false, true},
                    AliveRow {"ReadReplyOfAddress6AtAddress5", 5, WithCrc({0x06, 0x03, 0x04, 0, 0, 0, 5}), false, false},
                    AliveRow {"ReadReplyOfAddress5", 5, WithCrc({0x05, 0x03, 0x04, 0, 0, 0, 5}), false, true},
                    AliveRow {"WriteConfirmation", 1, WriteConfirmed, true, true},
                    AliveRow {"WriteConfirmationOfAnotherAddress", 1, WithCrc({0x02, 0x10, 0, 4, 0, 2}), true, false},
                    AliveRow {"ExceptionOfItsOwn", 5, WithCrc({0x05, 0x83, 0x02}), false, true},
                    AliveRow {"ExceptionToAWrite", 1, WithCrc({0x01, 0x90, 0x06}), true, true},
                    AliveRow {"ExceptionOfAnotherAddress", 5, WithCrc({0x01, 0x83, 0x02}), false, false},
                    AliveRow {"BadCrc", 1, {0x01, 0x03, 0x04, 0, 0, 0, 5, 0, 0}, false, false},
                    AliveRow {"Short", 1, {0x01, 0x03, 0x04, 0, 0}, false, false},
                    AliveRow {"Silent", 1, {}, false, false}),
    [](const testing::TestParamInfo<AliveRow>& info) { return std::string(info.param.name); });

// The fault line, one exchange at a time on the test's clock.
class FaultLines : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        LinkSettings settings;
        settings.Counter.Address = 5;
        link.Log = [this](const std::string& line) { log.push_back(line); };
        ASSERT_TRUE(link.Open(pty.SlavePath(), settings));
        link.SetClockForTesting([this] { return now; });
        port = &UseFakePort();
        port->Device = [this](const Bytes&) { port->Push(reply); };
    }
    void CycleAt(Clock::duration at, const Bytes& answer)
    {
        now = T0 + at;
        reply = answer;
        link.Cycle();
    }
    // The lines that count faults, from their counts on.
    std::vector<std::string> Counted() const
    {
        const std::regex counted(Stamp + " link: port " + pty.SlavePath() + ": faults since " + Stamp + ": (.*)");
        std::vector<std::string> found;
        for (const auto& line : log) {
            std::smatch m;
            if (std::regex_match(line, m, counted)) found.push_back(m[1]);
        }
        return found;
    }

    Pty pty;
    FakePort* port = nullptr;
    Clock::time_point now = T0;
    Bytes reply;
    std::vector<std::string> log;
};

const Bytes Silent;
const Bytes BadCrc {0x05, 0x03, 0x04, 0, 0, 0, 5, 0, 0};
const Bytes Busy = WithCrc({0x05, 0x83, 0x06});
const Bytes Valid = WithCrc({0x05, 0x03, 0x04, 0, 0, 0, 5});

TEST_F(FaultLines, EachKindIsNamed)
{
    const struct {
        Bytes reply;
        const char* counted;
    } rows[] = {
        {Silent, "no reply 1"},
        {{0x05, 0x03, 0x04}, "short reply 1"},
        {BadCrc, "bad CRC 1"},
        {WithCrc({0x05, 0x83, 0x02}), "exception 2 1"},
        {WithCrc({0x06, 0x03, 0x04, 0, 0, 0, 5}), "other address 1"},
    };
    // A minute apart, so each makes a line of its own.
    auto at = 0min;
    for (const auto& row : rows) CycleAt(at++, row.reply);
    std::vector<std::string> expected;
    for (const auto& row : rows) expected.push_back(row.counted);
    EXPECT_EQ(Counted(), expected);
    EXPECT_EQ(Counted().size(), log.size()) << "nothing else said";
}

TEST_F(FaultLines, AtMostOneLineAMinuteCountingEverythingSinceTheLast)
{
    CycleAt(0s, Silent);  // the first fault is said at once
    for (int s = 1; s < 60; ++s) CycleAt(std::chrono::seconds(s), s % 2 ? BadCrc : Busy);
    EXPECT_EQ(Counted(), std::vector<std::string>{"no reply 1"});
    CycleAt(60s, Silent);
    for (int s = 61; s < 200; ++s) CycleAt(std::chrono::seconds(s), Valid);
    CycleAt(200s, Silent);  // a minute and more since the last line: at once again
    const std::vector<std::string> expected = {"no reply 1", "no reply 1, bad CRC 30, exception 6 29", "no reply 1"};
    EXPECT_EQ(Counted(), expected);
}

TEST_F(FaultLines, ADeviceThatWentAwayIsSaidOnce)
{
    port->Unplugged = true;
    for (int i = 0; i < 5; ++i) CycleAt(std::chrono::seconds(i), Silent);
    std::size_t said = 0;
    for (const auto& line : log)
        said += line.find(": the device went away; it is not opened again while the board runs (Reconnect=0)") !=
                std::string::npos;
    EXPECT_EQ(said, 1u);
}

// Standard error on a pipe nobody reads, full already: the link's lines are
// dropped rather than waited for, so its exchanges go on. In a child, which
// either ends at once or never.
TEST(ErrorLines, AFullPipeNobodyReadsDoesNotHoldTheLinkUp)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    while (::write(ends[1], "x", 1) == 1) {}
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);  // from now on a write would wait
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        EnsureCountLock();
        TModbus link;
        link.PortHandle = std::make_unique<FakePort>();  // silent: a fault line is due at once
        for (int i = 0; i < 3; ++i) link.Cycle();
        WriteErrorLine("one more line");
        ::_exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "a line waited for standard error";
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
