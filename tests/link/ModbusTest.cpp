// The exchange cycle: one cycle at a time through an in-memory port (no time
// passes), then over a pseudo-terminal with a scripted device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "link/Modbus.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScriptedDevice.h"

namespace {

using namespace std::chrono_literals;

const Bytes Reply12345 {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x21};

Bytes WriteRequestFor(std::int32_t value)
{
    Bytes frame(WriteRequestSize);
    BuildWriteRequest(value, frame.data());
    return frame;
}

class Exchange : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        port = &UseFakePort();
        link.PollInterval = 50;
    }
    FakePort* port = nullptr;
};

TEST(ModbusObject, StartsWithEverythingZero)
{
    TModbus link;
    EXPECT_EQ(link.LinkOk, 0);
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(link.PortHandle, nullptr);
    EXPECT_EQ(link.PollInterval, 0);
    EXPECT_EQ(Bytes(link.ReplyBuffer, link.ReplyBuffer + 64), Bytes(64, 0));
    EXPECT_EQ(Bytes(link.WriteFrame, link.WriteFrame + 64), Bytes(64, 0));
    EXPECT_FALSE(link.Started());
}

struct ReadRow {
    const char* name;
    Bytes reply;
    bool ok;
    std::int32_t count;  // when ok
};

void PrintTo(const ReadRow& row, std::ostream* out) { *out << row.name; }

class ReadExchange : public Exchange, public testing::WithParamInterface<ReadRow> {};

TEST_P(ReadExchange, PublishesOnlyValidReplies)
{
    const ReadRow& row = GetParam();
    link.LinkOk = row.ok ? 0 : 1;
    port->Device = [&](const Bytes&) { port->Push(row.reply); };
    link.Cycle();

    ASSERT_EQ(port->Sent.size(), 1u);
    EXPECT_EQ(port->Sent[0], Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    EXPECT_EQ(link.LinkOk, row.ok ? 1 : 0);
    EXPECT_EQ(PublishedCount(), row.ok ? row.count : 777);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReadExchange,
    testing::Values(ReadRow {"Count12345", Reply12345, true, 12345},
                    ReadRow {"HighWord", {0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0xAB, 0xF3}, true, 65536},
                    ReadRow {"MinusOne", {0x01, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0xA7}, true, -1},
                    ReadRow {"FromAddress2", WithCrc({0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05}), true, 5},
                    ReadRow {"DataAltered", {0x01, 0x03, 0x04, 0x00, 0x00, 0x31, 0x39, 0x2E, 0x21}, false, 0},
                    ReadRow {"ExceptionReply", {0x01, 0x83, 0x02, 0xC0, 0xF1}, false, 0},
                    ReadRow {"Short", {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E}, false, 0},
                    ReadRow {"Silent", {}, false, 0}),
    [](const testing::TestParamInfo<ReadRow>& info) { return std::string(info.param.name); });

enum class Outcome { Confirmed, Refused, Again };

struct WriteRow {
    const char* name;
    Bytes reply;
    Outcome outcome;
};

void PrintTo(const WriteRow& row, std::ostream* out) { *out << row.name; }

class WriteExchange : public Exchange, public testing::WithParamInterface<WriteRow> {};

TEST_P(WriteExchange, ClearsPendingOnlyOnConfirmationOrRefusal)
{
    const WriteRow& row = GetParam();
    std::vector<std::string> said;
    link.Log = [&](const std::string& line) { said.push_back(line); };
    link.LinkOk = 1;
    link.RequestCountWrite(12345);
    EXPECT_EQ(link.WritePending, 1);
    EXPECT_EQ(PublishedCount(), 777) << "the board shows a correction only once read back";

    port->Device = [&](const Bytes& request) {
        if (request.size() == WriteRequestSize) port->Push(row.reply);
    };
    link.Cycle();
    ASSERT_EQ(port->Sent.size(), 1u);
    EXPECT_EQ(port->Sent[0], WriteRequestFor(12345));
    EXPECT_EQ(link.WritePending, row.outcome == Outcome::Again ? 1 : 0);
    EXPECT_EQ(link.LinkOk, 1) << "a write exchange leaves the link state alone";
    EXPECT_EQ(PublishedCount(), 777);
    const auto refusals = std::count_if(said.begin(), said.end(), [](const std::string& line) {
        return line.find("the device refused the correction to 12345 (exception 2: illegal data address)") !=
               std::string::npos;
    });
    EXPECT_EQ(refusals, row.outcome == Outcome::Refused ? 1 : 0) << testing::PrintToString(said);

    // A read follows in any case; unconfirmed, the same frame goes again
    // after it (the device answers no read here).
    link.Cycle();
    link.Cycle();
    ASSERT_EQ(port->Sent.size(), 3u);
    EXPECT_EQ(port->Sent[1], Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    EXPECT_EQ(port->Sent[2],
              row.outcome == Outcome::Again ? WriteRequestFor(12345) : Bytes(ReadRequest, ReadRequest + ReadRequestSize));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, WriteExchange,
    testing::Values(WriteRow {"Confirmed", WriteConfirmed, Outcome::Confirmed},
                    WriteRow {"OtherRegisterTaken", WithCrc({0x01, 0x10, 0x00, 0x09, 0x00, 0x02}), Outcome::Confirmed},
                    WriteRow {"FromAddress2", {0x02, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x3A}, Outcome::Again},
                    WriteRow {"BadCrc", {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x0A}, Outcome::Again},
                    WriteRow {"ExceptionReply", WithCrc({0x01, 0x90, 0x02}), Outcome::Refused},
                    WriteRow {"BusyIsNotNo", WithCrc({0x01, 0x90, 0x06}), Outcome::Again},
                    WriteRow {"ExceptionFromAddress2", WithCrc({0x02, 0x90, 0x02}), Outcome::Again},
                    WriteRow {"Silent", {}, Outcome::Again}),
    [](const testing::TestParamInfo<WriteRow>& info) { return std::string(info.param.name); });

TEST_F(Exchange, NewerRequestDuringAnExchangeIsNotLost)
{
    link.RequestCountWrite(1);
    port->Device = [&](const Bytes& request) {
        if (request == WriteRequestFor(1)) link.RequestCountWrite(2);  // the operator corrects again meanwhile
        if (request.size() == WriteRequestSize) port->Push(WriteConfirmed);
    };
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1) << "the confirmation of 1 must not clear the request for 2";
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    ASSERT_EQ(port->Sent.size(), 2u);
    EXPECT_EQ(port->Sent[1], WriteRequestFor(2));
}

TEST_F(Exchange, LastOfSeveralRequestsWins)
{
    for (std::int32_t v : {10, 20, 30}) link.RequestCountWrite(v);
    port->Device = [&](const Bytes&) { port->Push(WriteConfirmed); };
    link.Cycle();
    link.Cycle();
    ASSERT_EQ(port->Sent.size(), 2u);
    EXPECT_EQ(port->Sent[0], WriteRequestFor(30)) << "one correction outstanding, the last one";
    EXPECT_EQ(port->Sent[1], Bytes(ReadRequest, ReadRequest + ReadRequestSize));
}

TEST_F(Exchange, LateReplyIsNotTakenForTheNextRequest)
{
    link.Cycle();  // the device stays silent: the read gives up
    EXPECT_EQ(link.LinkOk, 0);
    port->Push(Reply12345);  // ... and its reply comes after that
    link.Cycle();            // silent again
    EXPECT_EQ(link.LinkOk, 0);
    EXPECT_EQ(PublishedCount(), 777);
}

TEST_F(Exchange, LateConfirmationDoesNotConfirmANewerCorrection)
{
    link.RequestCountWrite(5);
    link.Cycle();  // unconfirmed
    link.RequestCountWrite(6);
    port->Push(WriteConfirmed);  // the device confirms 5, too late
    link.Cycle();  // 6 goes out, the device is silent
    EXPECT_EQ(link.WritePending, 1) << "6 was never confirmed";
    EXPECT_EQ(port->Sent.back(), WriteRequestFor(6));
}

// A write whose reply was lost is judged by the read after it: sent again
// only when that count cannot have come from the device taking it.
struct LostReplyRow {
    const char* name;
    std::int32_t before, value, count;
    std::chrono::milliseconds between;  // from the read before to the read after
    bool sentAgain;
};

void PrintTo(const LostReplyRow& row, std::ostream* out) { *out << row.name; }

class LostWriteReply : public Exchange, public testing::WithParamInterface<LostReplyRow> {};

TEST_P(LostWriteReply, TheReadAfterItDecidesWhetherItGoesAgain)
{
    const LostReplyRow& row = GetParam();
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    link.SetClockForTesting([&] { return now; });
    std::int32_t held = row.before;
    port->Device = [&](const Bytes& request) {
        if (request.size() == ReadRequestSize) port->Push(ReadReplyFor(held));
    };
    link.Cycle();
    link.RequestCountWrite(row.value);
    link.Cycle();  // the write; its reply is lost
    held = row.count;
    now += row.between;
    link.Cycle();
    link.Cycle();
    EXPECT_EQ(port->Sent.back(), row.sentAgain ? WriteRequestFor(row.value)
                                               : Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    EXPECT_EQ(link.WritePending, row.sentAgain ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LostWriteReply,
    testing::Values(LostReplyRow {"TheValueItself", 100, 5, 5, 100ms, false},
                    LostReplyRow {"RisenFromTheValueOnly", 1000, 10, 12, 100ms, false},
                    LostReplyRow {"ASmallCorrectionUpOnAFastLine", 1000, 1010, 1013, 100ms, false},
                    LostReplyRow {"BelowTheValue", 100, 150, 120, 100ms, true},
                    LostReplyRow {"RisenFromTheCountBeforeOnly", 1000, 10, 1003, 100ms, true},
                    LostReplyRow {"FarAboveTheValue", 100, 387763542, 952068511, 1000ms, true},
                    LostReplyRow {"FellButFarAboveTheValue", 2000000000, -500000000, 1000000000, 1000ms, true}),
    [](const testing::TestParamInfo<LostReplyRow>& info) { return std::string(info.param.name); });

TEST_F(Exchange, DeadPortFailsEveryRead)
{
    port->Unplugged = true;
    link.LinkOk = 1;
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 0);
    EXPECT_EQ(PublishedCount(), 777);
}

TEST(ModbusObject, RequestWithoutPortIsKeptButNeverSent)
{
    TModbus link;
    link.RequestCountWrite(-1);
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1);
    EXPECT_EQ(Bytes(link.WriteFrame, link.WriteFrame + WriteRequestSize), WriteRequestFor(-1));
    EXPECT_EQ(link.WriteFrame[WriteRequestSize], 0);
}

// Over a real port: the scripted device plays on the pty's master.

class ExchangeOnPty : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(link.OpenPort(pty.SlavePath(), 9600, "", "1", 100, 50));
    }
    Pty pty;
};

TEST_F(ExchangeOnPty, LateReadReplyIsDiscarded)
{
    link.Cycle();
    EXPECT_EQ(pty.Receive(ReadRequestSize, 10s), Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    EXPECT_EQ(link.LinkOk, 0);
    pty.Send(Reply12345);
    AwaitReplyQueued(ReadReplySize);
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 0);
    EXPECT_EQ(PublishedCount(), 777);
}

TEST_F(ExchangeOnPty, LateConfirmationIsDiscarded)
{
    link.RequestCountWrite(5);
    link.Cycle();
    EXPECT_EQ(pty.Receive(WriteRequestSize, 10s), WriteRequestFor(5));
    link.RequestCountWrite(6);
    pty.Send(WriteConfirmed);
    AwaitReplyQueued(WriteReplySize);
    link.Cycle();
    EXPECT_EQ(pty.Receive(WriteRequestSize, 10s), WriteRequestFor(6));
    EXPECT_EQ(link.WritePending, 1);
}

TEST_F(ExchangeOnPty, DeviceGoneFailsEachExchange)
{
    link.LinkOk = 1;
    pty.CloseMaster();
    link.Cycle();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 0);
}

// The thread body itself. The link thread never stops: the object and its
// port are left to the end of the process on purpose, its device is taken
// away so it stops storing counts once the test is over.
TEST(LinkThread, PollsAndWritesForEver)
{
    EnsureCountLock();
    SetPublishedCount(0);
    auto* pty = new Pty;
    auto* link = new TModbus;
    ASSERT_TRUE(link->OpenPort(pty->SlavePath(), 9600, "", "1", 100, 50));

    std::atomic<std::int32_t> registers {12345};
    std::atomic<bool> stop {false};
    std::thread device([&] {
        while (!stop) {
            const Bytes head = pty->Receive(2, 50ms);
            if (head.size() < 2) continue;
            if (head[1] == 0x03) {
                pty->Receive(ReadRequestSize - 2, 10s);
                pty->Send(ReadReplyFor(registers.load()));
            } else {
                Bytes request = head;
                const Bytes rest = pty->Receive(WriteRequestSize - 2, 10s);
                request.insert(request.end(), rest.begin(), rest.end());
                const auto written = WrittenCount(request);
                if (!written) continue;
                registers = *written;
                pty->Send(WriteConfirmed);
            }
        }
    });

    link->Start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (link->LinkOk == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(link->LinkOk, 1);
    EXPECT_EQ(PublishedCount(), 12345);

    link->RequestCountWrite(-42);
    while (PublishedCount() != -42 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(registers.load(), -42);
    EXPECT_EQ(PublishedCount(), -42);
    EXPECT_EQ(link->WritePending, 0);
    EXPECT_FALSE(link->OpenPort(pty->SlavePath(), 9600, "", "1", 100, 50)) << "not while the thread runs";

    stop = true;
    device.join();
    delete pty;  // the device goes away; the link holds its own descriptor
    while (link->LinkOk != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(link->LinkOk, 0) << "a port whose device went away fails every exchange";
}

const Bytes WriteRefused {0x02, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x3A};  // valid CRC, address 2

// The pause after each exchange, seen on the line: from the moment the
// device began to answer (or, when its answer is short, from then plus the
// interval the read waits out) to the next request. A lower bound only, and
// one the timestamps can only overstate: the answer is dated before it is
// sent, the next request after it has come.
struct PauseRow {
    const char* name;
    bool writing;     // a correction is pending from the start
    Bytes readReply;  // the device's answer to a read request
    Bytes writeReply;  // and to a write request
    bool shortReply;  // the read then ends on the interval, not on its length
};

void PrintTo(const PauseRow& row, std::ostream* out) { *out << row.name; }

class PauseOnTheLine : public testing::TestWithParam<PauseRow> {};

TEST_P(PauseOnTheLine, NeverShorterThanThePollInterval)
{
    const PauseRow& row = GetParam();
    EnsureCountLock();
    // The thread never stops: the object is left to the end of the process,
    // as in LinkThread above. A patient read: a device answering late must
    // not make it give up, and the pause begin, before the answer came.
    Pty pty;
    auto* link = new TModbus;
    ASSERT_TRUE(link->OpenPort(pty.SlavePath(), 9600, "", "1", 60000, 50));
    if (row.writing) link->RequestCountWrite(5);

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(serial::TimeoutsForBaud(9600, 100).ReadIntervalTimeout);
    const auto least = 50ms + (row.shortReply ? interval : 0ms);
    std::vector<Clock::duration> pauses;
    Clock::time_point answered;
    const auto deadline = Clock::now() + 60s;
    link->Start();
    while (Clock::now() < deadline) {
        const Bytes head = pty.Receive(2, 50ms);
        if (head.size() < 2) continue;
        const auto asked = Clock::now();
        if (answered != Clock::time_point{}) pauses.push_back(asked - answered);
        // Left unanswered, so the link stores no count after the test.
        if (pauses.size() == 6) break;
        const bool write = head[1] == 0x10;
        pty.Receive((write ? WriteRequestSize : ReadRequestSize) - 2, 10s);
        answered = Clock::now();
        pty.Send(write ? row.writeReply : row.readReply);
    }

    ASSERT_EQ(pauses.size(), 6u) << "the link stopped asking";
    for (const auto pause : pauses) EXPECT_GE(pause, least);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, PauseOnTheLine,
    testing::Values(PauseRow {"ReadsAnswered", false, Reply12345, {}, false},
                    PauseRow {"ReadsWithABadCrc", false, {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x38, 0x2E, 0x21}, {}, false},
                    PauseRow {"ReadsAnsweredByAnException", false, {0x01, 0x83, 0x02, 0xC0, 0xF1}, {}, true},
                    PauseRow {"WritesRefused", true, Reply12345, WriteRefused, false},
                    PauseRow {"WriteConfirmedThenReads", true, Reply12345, WriteConfirmed, false}),
    [](const testing::TestParamInfo<PauseRow>& info) { return std::string(info.param.name); });

} // namespace
