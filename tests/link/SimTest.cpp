// The exchange against the simulated counting device (morvex-sim) and the
// faults it can inject, driven through its command input.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "link/Modbus.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

class AgainstSimulator : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(sim.Ready());
        // The simulator's link is a path, as /dev/serial/by-id names are.
        ASSERT_TRUE(link.OpenPort(port, 9600, "", "1", 100, 50));
        line = Port().Timeouts();
    }
    void Strict() { Port().SetTimeouts(line); }

    TempDir dir;
    const std::string port = dir.File("port");
    SimProcess sim {{"--pty-link", port, "--count", "12345", "--seed", "7", "--exit-on-eof"},
                    ChildProcess::Errors::Discarded};
    serial::CommTimeouts line;
};

TEST_F(AgainstSimulator, ReadsAndCorrectsTheCount)
{
    Patient();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(PublishedCount(), 12345);

    link.RequestCountWrite(-7);
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(sim.Count(), -7);
    EXPECT_EQ(PublishedCount(), 12345) << "shown only once read back";
    link.Cycle();
    EXPECT_EQ(PublishedCount(), -7);
}

// What becomes of a correction written under the fault, with a read after it.
enum class WriteFate {
    Again,    // unconfirmed, and the read cannot show it took: it goes again
    Refused,  // the device said no for good: dropped
    ReadBack, // the read shows the count written: confirmed by it
};

struct FaultRow {
    const char* kind;
    bool readTaken;  // a 9-byte reply with a valid CRC, whatever its address
    WriteFate write;
};

void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.kind; }

class SimulatorFault : public AgainstSimulator, public testing::WithParamInterface<FaultRow> {};

TEST_P(SimulatorFault, FailsTheExchangeAndTheLinkRecovers)
{
    const FaultRow& row = GetParam();
    link.Log = [](const std::string&) {};
    sim.Fault(row.kind);

    // Read: a refused reply leaves the count, the link state says so.
    link.LinkOk = row.readTaken ? 0 : 1;
    if (row.readTaken) Patient(); else Strict();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, row.readTaken ? 1 : 0);
    EXPECT_EQ(PublishedCount(), row.readTaken ? 12345 : 777);

    // Write, then a read: no write reply is confirmed under these faults.
    Strict();
    link.RequestCountWrite(99);
    link.Cycle();
    link.Cycle();
    EXPECT_EQ(link.WritePending, row.write == WriteFate::Again ? 1 : 0);

    // Fault gone: whatever the fault left on the line, the next exchanges
    // are clean, and a correction still pending lands.
    sim.Fault("none");
    Patient();
    link.Cycle();
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    const std::int32_t holds = row.write == WriteFate::Refused ? 12345 : 99;
    EXPECT_EQ(sim.Count(), holds);
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(PublishedCount(), holds);
}

INSTANTIATE_TEST_SUITE_P(Faults, SimulatorFault,
                         testing::Values(FaultRow {"silent", false, WriteFate::Again},
                                         FaultRow {"bad-crc", false, WriteFate::Again},
                                         FaultRow {"short", false, WriteFate::Again},
                                         FaultRow {"short:8", false, WriteFate::Again},
                                         FaultRow {"exception", false, WriteFate::Again},  // busy
                                         FaultRow {"exception:4", false, WriteFate::Refused},
                                         FaultRow {"other-address", true, WriteFate::ReadBack},
                                         FaultRow {"other-address:2", true, WriteFate::ReadBack}),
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

    sim.Order("count 54321");
    sim.Fault("none");
    Patient();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(PublishedCount(), 54321) << "took the stale reply";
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
        EXPECT_EQ(PublishedCount(), 12345) << kind;
    }
}

// Random faults of every kind on half the requests while corrections go
// out: a published count is always one the device held, and the last
// correction ends in the device.
TEST_F(AgainstSimulator, RandomFaultsNeverPublishAWrongCount)
{
    sim.Order("fault random");
    sim.Order("fault-rate 0.5");
    std::set<std::int32_t> held {12345};
    for (std::int32_t correction = 1; correction <= 5; ++correction) {
        link.RequestCountWrite(correction * 1000);
        held.insert(correction * 1000);
        for (int i = 0; i < 8; ++i) {
            SetPublishedCount(-1);
            link.Cycle();
            const std::int32_t published = PublishedCount();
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
    EXPECT_EQ(PublishedCount(), 5000);
}

// At any address but 1 the link takes replies from that address only; at
// address 1 a reply from another one is still taken, as the rows above show.
TEST(SimulatorAtAddress5, TakesOnlyItsOwnReplies)
{
    EnsureCountLock();
    TempDir dir;
    const std::string port = dir.File("port");
    SimProcess sim({"--pty-link", port, "--address", "5", "--count", "12345", "--seed", "7", "--exit-on-eof"},
                   ChildProcess::Errors::Discarded);
    ASSERT_TRUE(sim.Ready());
    TModbus link;
    LinkSettings settings;
    settings.Counter.Address = 5;
    ASSERT_TRUE(link.Open(port, settings));
    auto& line = dynamic_cast<serial::PosixSerialPort&>(*link.PortHandle);
    line.SetTimeouts(Patient(line.Timeouts()));

    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(PublishedCount(), 12345);

    sim.Fault("other-address");
    SetPublishedCount(777);
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 0);
    EXPECT_EQ(PublishedCount(), 777);
    link.RequestCountWrite(99);
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1);

    sim.Fault("none");
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(sim.Count(), 99);
    link.Cycle();
    EXPECT_EQ(PublishedCount(), 99);
}

} // namespace
