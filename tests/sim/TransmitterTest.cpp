/*
 * Checks the order and timing in which a transmitter releases queued bytes, on made-up time
 * points, so no test has to sleep. Each test queues replies with the time they fall due, then
 * plays the writer through TakeDue, which asks Due for what may go out and reports it all back
 * through Sent. Deadline tells in between when the next byte may leave.
 */
#include "sim/Transmitter.h"
#include "tests/sim/Hex.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using simtest::Bytes;
using sim::Clock;
using sim::Transmitter;

namespace {

const Clock::time_point t0 = Clock::time_point{} + 100s;

std::vector<std::uint8_t> TakeDue(Transmitter& tx, Clock::time_point now)
{
    const auto due = tx.Due(now);
    std::vector<std::uint8_t> bytes(due.begin(), due.end());
    tx.Sent(bytes.size(), now);
    return bytes;
}

} // namespace

TEST(Transmitter, SendsAWholeReplyAtOnceWithoutPace)
{
    Transmitter tx(Clock::duration::zero());
    EXPECT_TRUE(tx.Empty());
    EXPECT_FALSE(tx.Deadline());
    tx.Queue(Bytes("01 83 02 C0 F1"), t0);
    EXPECT_EQ(TakeDue(tx, t0), Bytes("01 83 02 C0 F1"));
    EXPECT_TRUE(tx.Empty());
}

TEST(Transmitter, HoldsALateReplyAndKeepsTheOrder)
{
    Transmitter tx(Clock::duration::zero());
    tx.Queue(Bytes("AA"), t0 + 250ms);
    tx.Queue(Bytes("BB"), t0 + 10ms); // may not overtake the late one
    EXPECT_EQ(tx.Deadline(), t0 + 250ms);
    EXPECT_TRUE(TakeDue(tx, t0 + 249ms).empty());
    EXPECT_EQ(TakeDue(tx, t0 + 250ms), Bytes("AA"));
    // BB was queued for t0 + 10ms, yet the call before returned AA alone: two replies are not run
    // together.
    EXPECT_EQ(TakeDue(tx, t0 + 250ms), Bytes("BB"));
}

TEST(Transmitter, GoesOnAfterAPartialWrite)
{
    Transmitter tx(Clock::duration::zero());
    tx.Queue(Bytes("01 02 03 04 05"), t0);
    tx.Sent(2, t0);
    EXPECT_EQ(TakeDue(tx, t0), Bytes("03 04 05"));
}

TEST(Transmitter, PacesByteByByteAtTheCharacterTime)
{
    Transmitter tx(1ms);
    tx.Queue(Bytes("01 02 03"), t0);
    tx.Queue(Bytes("04"), t0);
    EXPECT_EQ(TakeDue(tx, t0), Bytes("01"));
    EXPECT_EQ(tx.Deadline(), t0 + 1ms);
    EXPECT_TRUE(TakeDue(tx, t0 + 999us).empty());
    // Woken a little late: the next byte keeps to the schedule.
    EXPECT_EQ(TakeDue(tx, t0 + 1300us), Bytes("02"));
    // 02 was due at 1 ms and left at 1.3 ms; the next deadline is 1 + 1 = 2 ms, not 2.3 ms.
    EXPECT_EQ(tx.Deadline(), t0 + 2ms);
    // Stalled: the rest is delayed instead of bunched.
    EXPECT_EQ(TakeDue(tx, t0 + 10ms), Bytes("03"));
    EXPECT_EQ(tx.Deadline(), t0 + 11ms);
    EXPECT_TRUE(TakeDue(tx, t0 + 10500us).empty());
    EXPECT_EQ(TakeDue(tx, t0 + 11ms), Bytes("04"));
    EXPECT_TRUE(tx.Empty());
}

TEST(Transmitter, CharacterTimeIsTenBitsAtTheBaudRate)
{
    using Ms = std::chrono::duration<double, std::milli>;
    // 10 / 9600 s is about 1.0417 ms, and 10 / 115200 s about 0.0868 ms.
    EXPECT_NEAR(Ms(sim::CharTimeFor(9600)).count(), 1.0417, 0.001);
    EXPECT_NEAR(Ms(sim::CharTimeFor(115200)).count(), 0.0868, 0.0001);
}
