// The exchange against the simulated counting device (morvex-sim) and the
// faults it can inject, driven through its command input.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FakePort.h"
#include "Pty.h"
#include "link/Modbus.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class Simulator {
public:
    explicit Simulator(std::int32_t count)
    {
        char pattern[] = "/tmp/linksim.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        port_ = (dir_ / "port").string();

        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string countText = std::to_string(count);
        const char* argv[] = {MORVEX_SIM, "--pty-link", port_.c_str(), "--count", countText.c_str(),
                              "--seed", "7", "--exit-on-eof", nullptr};
        const int failed = ::posix_spawn(&pid_, MORVEX_SIM, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (failed) throw std::runtime_error("cannot start the simulator");
        commands_ = ::fdopen(in[1], "w");
        answers_ = ::fdopen(out[0], "r");
        if (Line().rfind("ready ", 0) != 0) throw std::runtime_error("simulator not ready");
    }
    ~Simulator()
    {
        std::fclose(commands_);  // --exit-on-eof
        int status = 0;
        ::waitpid(pid_, &status, 0);
        std::fclose(answers_);
        std::filesystem::remove_all(dir_);
    }

    const std::string& Port() const { return port_; }

    // Sends one command and returns its one-line answer; commands are taken
    // in order, so once answered it is in force.
    std::string Command(const std::string& command)
    {
        std::fprintf(commands_, "%s\n", command.c_str());
        std::fflush(commands_);
        return Line();
    }
    std::int32_t Count()
    {
        const std::string answer = Command("get");
        return static_cast<std::int32_t>(std::stol(answer.substr(answer.find(' ') + 1)));
    }
    void Fault(const std::string& kind)
    {
        Command("fault " + kind);
        Command(kind == "none" ? "fault-rate 0" : "fault-rate 1");
    }

private:
    std::string Line()
    {
        char buffer[512];
        if (!std::fgets(buffer, sizeof buffer, answers_)) return {};
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

    std::filesystem::path dir_;
    std::string port_;
    pid_t pid_ = -1;
    FILE* commands_ = nullptr;
    FILE* answers_ = nullptr;
};

class AgainstSimulator : public testing::Test {
protected:
    void SetUp() override
    {
        if (!CountLock) CountLock = new std::mutex;
        SetCount(777);
        // The simulator's link is a path, as /dev/serial/by-id names are.
        ASSERT_TRUE(link.OpenPort(sim.Port(), 9600, "", "1", 100, 50));
        port = &dynamic_cast<serial::PosixSerialPort&>(*link.PortHandle);
        line = port->Timeouts();
    }
    void Patient() { port->SetTimeouts(::Patient(line)); }
    void Strict() { port->SetTimeouts(line); }
    void AwaitReplyQueued(int count) { ASSERT_EQ(AwaitQueued(port->Handle(), count), count); }
    static void SetCount(std::int32_t value)
    {
        std::lock_guard<std::mutex> hold(*CountLock);
        SharedCount = value;
    }
    static std::int32_t Count()
    {
        std::lock_guard<std::mutex> hold(*CountLock);
        return SharedCount;
    }

    Simulator sim {12345};
    TModbus link;
    serial::PosixSerialPort* port = nullptr;
    serial::CommTimeouts line;
};

TEST_F(AgainstSimulator, ReadsAndCorrectsTheCount)
{
    Patient();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(Count(), 12345);

    link.RequestCountWrite(-7);
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(sim.Count(), -7);
    EXPECT_EQ(Count(), 12345) << "shown only once read back";
    link.Cycle();
    EXPECT_EQ(Count(), -7);
}

struct FaultRow {
    const char* kind;
    bool readTaken;  // a 9-byte reply with a valid CRC, whatever its address
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.kind; }

class SimulatorFault : public AgainstSimulator, public testing::WithParamInterface<FaultRow> {};

TEST_P(SimulatorFault, FailsTheExchangeAndTheLinkRecovers)
{
    const FaultRow& row = GetParam();
    sim.Fault(row.kind);

    // Read: a refused reply leaves the count, the link state says so.
    link.LinkOk = row.readTaken ? 0 : 1;
    if (row.readTaken) Patient(); else Strict();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, row.readTaken ? 1 : 0);
    EXPECT_EQ(Count(), row.readTaken ? 12345 : 777);

    // Write: never confirmed under any of these faults, so it stays pending
    // and goes again; the link state is not touched.
    Strict();
    link.RequestCountWrite(99);
    const std::int32_t linkOk = link.LinkOk;
    link.Cycle();
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1);
    EXPECT_EQ(link.LinkOk, linkOk);

    // Fault gone: whatever the fault left on the line, the next exchanges are clean.
    sim.Fault("none");
    Patient();
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(sim.Count(), 99);
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(Count(), 99);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimulatorFault,
                         testing::Values(FaultRow {"silent", false}, FaultRow {"bad-crc", false},
                                         FaultRow {"short", false}, FaultRow {"short:8", false},
                                         FaultRow {"exception", false}, FaultRow {"exception:4", false},
                                         FaultRow {"other-address", true}, FaultRow {"other-address:2", true}),
                         [](const testing::TestParamInfo<FaultRow>& info) {
                             std::string name;
                             for (char c : std::string(info.param.kind)) name += std::isalnum(c) ? c : '_';
                             return name;
                         });

TEST_F(AgainstSimulator, LateReadReplyIsNotTakenForTheNextRequest)
{
    sim.Fault("late:600");
    link.Cycle();  // gives up after 118 ms
    EXPECT_EQ(link.LinkOk, 0);
    AwaitReplyQueued(ReadReplySize);  // the reply of 12345 arrives late

    sim.Command("count 54321");
    sim.Fault("none");
    Patient();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(Count(), 54321) << "took the stale reply";
}

TEST_F(AgainstSimulator, LateConfirmationDoesNotConfirmANewerCorrection)
{
    sim.Fault("late:600");
    link.RequestCountWrite(5);
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1);
    AwaitReplyQueued(WriteReplySize);  // 5 is confirmed, too late

    link.RequestCountWrite(6);
    sim.Fault("silent");
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1) << "6 was never confirmed";

    sim.Fault("none");
    Patient();
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(sim.Count(), 6);
}

TEST_F(AgainstSimulator, NoiseLeavesNothingBehind)
{
    for (const char* kind : {"noise", "noise:3", "noise:20"}) {
        sim.Fault(kind);
        Strict();
        link.Cycle();
        sim.Fault("none");
        Patient();
        link.Cycle();
        EXPECT_EQ(link.LinkOk, 1) << kind;
        EXPECT_EQ(Count(), 12345) << kind;
    }
}

// Random faults of every kind on half the requests while corrections go
// out: a published count is always one the device held, and the last
// correction ends in the device.
TEST_F(AgainstSimulator, RandomFaultsNeverPublishAWrongCount)
{
    sim.Command("fault random");
    sim.Command("fault-rate 0.5");
    std::set<std::int32_t> held {12345};
    for (std::int32_t correction = 1; correction <= 5; ++correction) {
        link.RequestCountWrite(correction * 1000);
        held.insert(correction * 1000);
        for (int i = 0; i < 8; ++i) {
            SetCount(-1);
            link.Cycle();
            const std::int32_t published = Count();
            if (published != -1) {
                EXPECT_TRUE(held.count(published)) << published;
            }
        }
    }
    sim.Fault("none");
    Patient();
    for (int i = 0; i < 5 && (link.WritePending != 0 || link.LinkOk == 0); ++i) link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(sim.Count(), 5000);
    link.Cycle();
    EXPECT_EQ(Count(), 5000);
}

} // namespace
