/*
 * Feeds request frames straight to a Slave, with no process or line between, and compares the
 * reply bytes, the delay, the count and the statistics. The fixture's slave works on the counter
 * and fault plan beside it, so a test changes either one and sees the effect in the next Handle()
 * call. Time is passed in with each call, which makes delays and running counts exact. Frame()
 * completes a frame with its CRC, while Bytes() takes the text as it stands.
 */
#include "sim/Crc.h"
#include "sim/Slave.h"
#include "tests/sim/Hex.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::Frame;
using sim::Clock;

namespace {

const Clock::time_point t0 = Clock::time_point{} + 100s;

class SlaveFixture : public testing::Test {
protected:
    // The slave is built from the counter and the fault plan, so both must be declared before it.
    // 12345 is 0x3039, the "30 39" in the replies below.
    sim::Counter counter{12345, t0};
    sim::FaultPlan faults{1};
    sim::Slave slave{1, counter, faults};
};

} // namespace

TEST_F(SlaveFixture, AnswersReadsWritesAndExceptionsAsAModbusSlave)
{
    struct Case {
        const char* request;  // without CRC
        const char* reply;    // without CRC; "" for no reply
        std::int32_t countAfter;
    };
    // The quantity is checked before the registers: 126 from register 4 gets code 3, though most
    // of them do not exist, while the valid 125 from register 0 gets code 2. Words 0x0001 and
    // 0x0002 make 65538, and 0xFFFF written to register 4 alone keeps the low half 0x3039.
    const Case cases[] = {
        {"01 03 00 04 00 02", "01 03 04 00 00 30 39", 12345},
        {"01 03 00 04 00 01", "01 03 02 00 00", 12345},
        {"01 03 00 05 00 01", "01 03 02 30 39", 12345},
        {"01 03 00 03 00 02", "01 83 02", 12345},
        {"01 03 00 05 00 02", "01 83 02", 12345},
        {"01 03 00 06 00 01", "01 83 02", 12345},
        {"01 03 00 00 00 7D", "01 83 02", 12345},        // a valid quantity, other registers
        {"01 03 00 04 00 00", "01 83 03", 12345},
        {"01 03 00 04 00 7E", "01 83 03", 12345},        // more than 125 registers
        {"01 03 00 04 00 02 00", "01 83 03", 12345},     // read frame of the wrong length
        {"01 10 00 04 00 02 04 00 01 00 02", "01 10 00 04 00 02", 65538},
        {"01 10 00 04 00 01 02 FF FF", "01 10 00 04 00 01", static_cast<std::int32_t>(0xFFFF3039u)},
        {"01 10 00 05 00 01 02 00 01", "01 10 00 05 00 01", 1},
        {"01 10 00 04 00 02 02 00 01", "01 90 03", 12345}, // byte count does not match the quantity
        {"01 10 00 04 00 00 00", "01 90 03", 12345},
        {"01 10 00 04 00 02 04 00 01 00", "01 90 03", 12345}, // data shorter than the byte count
        {"01 10 00 06 00 01 02 00 01", "01 90 02", 12345},
        {"01 10 00 03 00 02 04 00 00 00 01", "01 90 02", 12345},
        {"01 04 00 04 00 02", "01 84 01", 12345},
        {"01 06 00 04 00 07", "01 86 01", 12345},
        {"01 01 00 00 00 08", "01 81 01", 12345},
        {"01 2B 0E 01 00", "01 AB 01", 12345},
        {"02 03 00 04 00 02", "", 12345},                // another slave's request
        {"02 10 00 04 00 02 04 00 00 00 07", "", 12345},
        {"F7 03 00 04 00 02", "", 12345},
        {"00 10 00 04 00 02 04 00 00 00 07", "", 7},     // broadcast write: carried out, never answered
        {"00 03 00 04 00 02", "", 12345},
        {"00 06 00 04 00 07", "", 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // Puts the count back for each row, so a write in one does not carry into the next.
        counter.Set(12345, t0);
        const auto out = slave.Handle(Frame(c.request), t0);
        // An empty string begins with its terminator, so this is false for the rows that expect no
        // reply.
        if (*c.reply) {
            EXPECT_TRUE(out.reply);
            EXPECT_EQ(out.bytes, Frame(c.reply));
        } else {
            EXPECT_FALSE(out.reply);
            EXPECT_TRUE(out.bytes.empty());
        }
        EXPECT_EQ(out.delay, Clock::duration::zero());
        EXPECT_EQ(counter.Value(t0), c.countAfter);
    }
}

TEST_F(SlaveFixture, TakesTheBoardsFramesAsTheBoardExpects)
{
    // The board's own requests and the replies it accepts, byte for byte.
    auto out = slave.Handle(Bytes("01 03 00 04 00 02 85 CA"), t0);
    // The CRCs are written out here, so an error shared by Frame() and the slave could not cancel
    // itself out.
    EXPECT_EQ(out.bytes, Bytes("01 03 04 00 00 30 39 2E 21"));

    out = slave.Handle(Bytes("01 10 00 04 00 02 04 FF FF FF FF F3 C8"), t0);
    EXPECT_EQ(out.bytes, Bytes("01 10 00 04 00 02 00 09"));
    EXPECT_EQ(counter.Value(t0), -1);
    out = slave.Handle(Bytes("01 03 00 04 00 02 85 CA"), t0);
    EXPECT_EQ(out.bytes, Bytes("01 03 04 FF FF FF FF FB A7"));

    out = slave.Handle(Bytes("01 10 00 04 00 02 04 00 00 30 39 26 4E"), t0);
    EXPECT_EQ(out.bytes, Bytes("01 10 00 04 00 02 00 09"));
    EXPECT_EQ(counter.Value(t0), 12345);

    out = slave.Handle(Bytes("01 03 00 06 00 01 64 0B"), t0);
    EXPECT_EQ(out.bytes, Bytes("01 83 02 C0 F1"));
}

TEST_F(SlaveFixture, DropsARequestWithABadCrc)
{
    auto request = Bytes("01 10 00 04 00 02 04 00 00 00 07");
    sim::AppendCrc(request);
    // The frame is 11 bytes plus two of CRC, so index 12 is its last byte. One flipped bit must be
    // enough to have it dropped.
    request[12] ^= 0x01;
    const auto out = slave.Handle(request, t0);
    EXPECT_FALSE(out.reply);
    EXPECT_EQ(counter.Value(t0), 12345);
}

TEST_F(SlaveFixture, ReadsTheCountRunningAtTheTimeOfTheRequest)
{
    counter.SetRate(10, t0);
    const auto out = slave.Handle(Frame("01 03 00 04 00 02"), t0 + 1s);
    // Ten counts a second for one second on top of 12345 gives 12355, or 0x3043.
    EXPECT_EQ(out.bytes, Frame("01 03 04 00 00 30 43")); // 12355
}

TEST(Slave, ServesItsOwnAddressOnly)
{
    sim::Counter counter(5, t0);
    sim::FaultPlan faults(1);
    // Address 17 is 0x11, the first byte of the second request.
    sim::Slave slave(17, counter, faults);
    EXPECT_FALSE(slave.Handle(Frame("01 03 00 04 00 02"), t0).reply);
    EXPECT_EQ(slave.Handle(Frame("11 03 00 05 00 01"), t0).bytes, Frame("11 03 02 00 05"));
    EXPECT_EQ(slave.Stats().ignored, 1u);
    EXPECT_EQ(slave.Stats().replies, 1u);
}

TEST_F(SlaveFixture, MisbehavesAsTold)
{
    const auto normal = Frame("01 03 04 00 00 30 39");
    struct Case {
        const char* fault;
        bool reply;
        std::vector<std::uint8_t> bytes; // what goes out; for noise, its tail
        Clock::duration delay;
        std::size_t size;
    };
    // The normal reply is nine bytes. A bad CRC is the right one inverted, 2E 21 as D1 DE. A cut
    // of 200 is longer than the reply, so it leaves eight bytes, still one short. Four bytes of
    // noise go in front, making 13.
    const Case cases[] = {
        {"silent", false, {}, 0ms, 0},
        {"late:250", true, normal, 250ms, 9},
        {"bad-crc", true, Bytes("01 03 04 00 00 30 39 D1 DE"), 0ms, 9},
        {"short:3", true, Bytes("01 03 04"), 0ms, 3},
        {"short:200", true, Bytes("01 03 04 00 00 30 39 2E"), 0ms, 8},
        {"noise:4", true, normal, 0ms, 13},
        {"other-address", true, Frame("02 03 04 00 00 30 39"), 0ms, 9},
        {"other-address:0", true, Frame("00 03 04 00 00 30 39"), 0ms, 9},
        {"exception", true, Frame("01 83 06"), 0ms, 5},
        {"exception:4", true, Frame("01 83 04"), 0ms, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        faults.SetFixed(*sim::ParseFault(c.fault));
        const auto out = slave.Handle(Frame("01 03 00 04 00 02"), t0);
        EXPECT_EQ(out.reply, c.reply);
        EXPECT_EQ(out.delay, c.delay);
        // Must hold before the next check, which steps back from the end of the reply by the
        // length of the expected bytes.
        ASSERT_EQ(out.bytes.size(), c.size);
        // Comparing the tail leaves the noise unchecked. In the other rows the sizes are equal, so
        // this covers the whole reply.
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out.bytes.end() - static_cast<long>(c.bytes.size())));
        EXPECT_NE(out.fault.kind, sim::FaultKind::None);
        EXPECT_NE(out.what.find("fault"), std::string::npos);
    }
    // One slave serves the whole table, so its total must be one fault for each row.
    EXPECT_EQ(slave.Stats().faults, std::size(cases));
}

TEST_F(SlaveFixture, CarriesOutAWriteUnlessTheFaultRefusesIt)
{
    struct Case {
        const char* fault;
        std::int32_t countAfter;
    };
    const Case cases[] = {
        {"silent", 7},        // the reply is lost, not the request
        {"bad-crc", 7},
        {"late:100", 7},
        {"short", 7},
        {"other-address", 7},
        {"exception", 12345}, // refused: nothing written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        counter.Set(12345, t0);
        faults.SetFixed(*sim::ParseFault(c.fault));
        // The outcome is ignored, as only the count matters here. The request writes 7.
        slave.Handle(Frame("01 10 00 04 00 02 04 00 00 00 07"), t0);
        EXPECT_EQ(counter.Value(t0), c.countAfter);
    }
}

TEST_F(SlaveFixture, NeverFaultsARequestItDoesNotAnswer)
{
    faults.SetFixed(*sim::ParseFault("exception"));
    slave.Handle(Frame("00 10 00 04 00 02 04 00 00 00 07"), t0);
    slave.Handle(Frame("02 03 00 04 00 02"), t0);
    // The broadcast is carried out although the fault in force would have refused an addressed
    // write. With no reply due, no fault is applied or counted.
    EXPECT_EQ(counter.Value(t0), 7);
    EXPECT_EQ(slave.Stats().faults, 0u);
}
