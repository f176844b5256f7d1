/*
 * Sets a rate on a counter at a made-up moment and asks for its value at later ones, so days of
 * counting are checked without waiting. The expected values are whole counts worked out by hand.
 * They pin down rounding, wrapping and what survives a change of rate or value.
 */
#include "sim/Counter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace std::chrono_literals;
using sim::Clock;
using sim::Counter;

namespace {

const Clock::time_point t0 = Clock::time_point{} + 1000s;

} // namespace

TEST(Counter, CountsFromTheClockAndWrapsIn32Bits)
{
    struct Case {
        std::int32_t start;
        double rate;
        Clock::duration elapsed;
        std::int32_t value;
    };
    // At 0.5 a second, 3900 ms make 1.95 pieces, and the begun one is not counted yet. In the last
    // row 2592000000000 pieces leave 2134720512 after 603 full turns of 2^32.
    const Case cases[] = {
        {12345, 0, 3600s, 12345},             // rate 0 stands still
        {0, 2, 1500ms, 3},
        {0, 0.5, 3900ms, 1},                  // fractional rate
        {0, 0.5, 4s, 2},
        {-1, 10, 100ms, 0},
        {INT_MAX, 1, 1s, INT_MIN},            // wraps like the device's register pair
        {INT_MAX, 1000, 3s, INT_MIN + 2999},
        {0, 1000000, 86400s * 30, static_cast<std::int32_t>(2592000000000ull % 4294967296ull)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " rate " << c.rate);
        Counter counter(c.start, t0);
        ASSERT_TRUE(counter.SetRate(c.rate, t0));
        EXPECT_EQ(counter.Value(t0), c.start);
        EXPECT_EQ(counter.Value(t0 + c.elapsed), c.value);
    }
}

TEST(Counter, DoesNotDriftHoweverOftenItIsRead)
{
    Counter counter(0, t0);
    counter.SetRate(3, t0);
    std::int32_t last = 0;
    for (auto t = t0; t <= t0 + 10s; t += 1ms) {
        const std::int32_t v = counter.Value(t);
        ASSERT_GE(v, last);
        last = v;
    }
    EXPECT_EQ(counter.Value(t0 + 10s), 30);
    EXPECT_EQ(counter.Value(t0 + 100s), 300);
}

TEST(Counter, KeepsThePieceUnderWayAcrossChanges)
{
    Counter counter(0, t0);
    counter.SetRate(1, t0);
    // Set replaces the whole count but keeps the half piece made since t0, so 101 is due at 1 s
    // and not at 1.5 s.
    counter.Set(100, t0 + 500ms);
    EXPECT_EQ(counter.Value(t0 + 999ms), 100);
    EXPECT_EQ(counter.Value(t0 + 1s), 101);

    counter.SetRate(2, t0 + 2500ms); // 102 and half a piece
    EXPECT_EQ(counter.Value(t0 + 2500ms), 102);
    EXPECT_EQ(counter.Value(t0 + 2750ms), 103);
    EXPECT_EQ(counter.Rate(), 2);

    // 102.5 plus 749 ms at rate 2 is 103.998, still 103; the next millisecond completes 104.
    EXPECT_EQ(counter.Value(t0 + 3249ms), 103);
    counter.SetRate(0, t0 + 3250ms);
    EXPECT_EQ(counter.Value(t0 + 3250ms), 104);
    EXPECT_EQ(counter.Value(t0 + 3000s), 104);
}

TEST(Counter, RejectsRatesItCannotCount)
{
    Counter counter(7, t0);
    counter.SetRate(1, t0);
    for (double bad : {-1.0, -0.001, std::nan(""), HUGE_VAL, Counter::kMaxRate * 2}) {
        EXPECT_FALSE(counter.SetRate(bad, t0 + 1s)) << bad;
    }
    // The refused calls at 1 s leave both rate and count alone: 7 plus 2 s at rate 1 is 9.
    EXPECT_EQ(counter.Rate(), 1);
    EXPECT_EQ(counter.Value(t0 + 2s), 9);
}
