/*
 * Feeds bytes with made-up arrival times to the framer and checks which requests and drops come
 * out, and when. A request whose length is known comes out of Feed as soon as it is complete. The
 * rest waits until the line has been quiet for the gap, which either the next Feed or a call to
 * Idle notices. Events are turned into short texts so that the table can list them. The last tests
 * cover the wake-up time, the gap for a baud rate and the length taken from a request's first
 * bytes.
 */
#include "sim/Framer.h"
#include "tests/sim/Hex.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::Frame;
using sim::Clock;
using sim::Framer;
using sim::FramerEvent;

namespace {

const Clock::time_point t0 = Clock::time_point{} + 100s;
constexpr auto kGap = 4ms;

struct Chunk {
    Clock::duration at;
    std::vector<std::uint8_t> bytes;
};

// What came out: "F:<hex>" for a frame, "D<count>:<reason>" for a drop.
std::vector<std::string> Describe(const std::vector<FramerEvent>& events)
{
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.kind == FramerEvent::Kind::Frame) {
            std::string hex;
            for (auto b : e.bytes) {
                char text[4];
                std::snprintf(text, sizeof text, "%02X", b);
                hex += text;
            }
            out.push_back("F:" + hex);
        } else {
            out.push_back("D" + std::to_string(e.droppedCount) + ":" + e.reason);
        }
    }
    return out;
}

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const auto kRead = Frame("01 03 00 04 00 02");
const auto kWrite = Frame("01 10 00 04 00 02 04 00 00 30 39");
const auto kOther = Frame("02 03 00 04 00 02");
const auto kUnknownLength = Frame("01 2B 0E 01 00");

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sends a whole frame through Describe, so that expected and actual texts share one format.
std::string F(const std::vector<std::uint8_t>& bytes)
{
    return Describe({{FramerEvent::Kind::Frame, bytes, 0, {}}})[0];
}

} // namespace

TEST(Framer, DelimitsRequestsByLengthAndSilence)
{
    auto badCrc = kRead;
    // Flips a bit in the register count and leaves the CRC as it was. The length is still 8, so
    // the CRC alone gives the frame away.
    badCrc[5] ^= 1;
    struct Case {
        const char* name;
        std::vector<Chunk> chunks;
        std::vector<std::string> beforeSilence; // events from the chunks alone
        std::vector<std::string> atSilence;     // events once the line is quiet
    };
    // After a bad frame or garbage the framer does not look for a new start before the line goes
    // quiet, so a good request 1 ms later is lost too: 8 + 8 bytes make D16. In the 10 ms row the
    // gap of 4 ms has passed when the request arrives, so Feed first reports the old bytes as D3
    // and then cuts the request.
    const Case cases[] = {
        {"whole read request", {{0ms, kRead}}, {F(kRead)}, {}},
        {"request in pieces", {{0ms, {kRead.begin(), kRead.begin() + 3}}, {1ms, {kRead.begin() + 3, kRead.end()}}}, {F(kRead)}, {}},
        {"write request, length from its byte count", {{0ms, kWrite}}, {F(kWrite)}, {}},
        {"two requests without a gap", {{0ms, Join(kRead, kWrite)}}, {F(kRead), F(kWrite)}, {}},
        {"request for another slave is still a frame", {{0ms, kOther}}, {F(kOther)}, {}},
        {"bad CRC", {{0ms, badCrc}}, {}, {"D8:bad CRC"}},
        {"good request right after a bad one goes with it", {{0ms, badCrc}, {1ms, kRead}}, {}, {"D16:bad CRC"}},
        {"garbage then a request without a gap", {{0ms, Bytes("FF FF FF")}, {1ms, kRead}}, {}, {"D11:garbage"}},
        {"garbage, silence, request", {{0ms, Bytes("FF FF FF")}, {10ms, kRead}}, {"D3:garbage", F(kRead)}, {}},
        {"cut short", {{0ms, {kRead.begin(), kRead.begin() + 5}}}, {}, {"D5:cut short"}},
        {"a gap inside a request splits it", {{0ms, {kRead.begin(), kRead.begin() + 4}}, {5ms, {kRead.begin() + 4, kRead.end()}}}, {"D4:cut short"}, {"D4:cut short"}},
        {"unknown length ends with the silence", {{0ms, kUnknownLength}}, {}, {F(kUnknownLength)}},
        {"more than a frame of garbage", {{0ms, std::vector<std::uint8_t>(300, 0xAA)}}, {}, {"D300:longer than a frame"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Framer framer(kGap);
        std::vector<FramerEvent> events;
        Clock::time_point last = t0;
        for (const auto& chunk : c.chunks) {
            last = t0 + chunk.at;
            auto more = framer.Feed(chunk.bytes, last);
            events.insert(events.end(), more.begin(), more.end());
        }
        EXPECT_EQ(Describe(events), c.beforeSilence);
        // The silence counts from the last chunk, and one microsecond less than the gap must not
        // end anything.
        EXPECT_TRUE(framer.Idle(last + kGap - 1us).empty()) << "ended before the silence";
        EXPECT_EQ(Describe(framer.Idle(last + kGap)), c.atSilence);
        EXPECT_FALSE(framer.Deadline());
    }
}

TEST(Framer, KeepsOnlyAFramesWorthOfGarbage)
{
    Framer framer(kGap);
    framer.Feed(std::vector<std::uint8_t>(1000, 0x55), t0);
    const auto events = framer.Idle(t0 + kGap);
    ASSERT_EQ(events.size(), 1u);
    // The count runs on past the bytes kept, so a long burst is reported in full but holds no more
    // than one frame of memory.
    EXPECT_EQ(events[0].droppedCount, 1000u);
    EXPECT_EQ(events[0].bytes.size(), Framer::kMaxFrame);
}

TEST(Framer, AsksToBeWokenWhenTheSilenceEnds)
{
    Framer framer(kGap);
    EXPECT_FALSE(framer.Deadline());
    framer.Feed(Bytes("01 03"), t0);
    EXPECT_EQ(framer.Deadline(), t0 + kGap);
    framer.Feed(Bytes("00"), t0 + 2ms);
    EXPECT_EQ(framer.Deadline(), t0 + 2ms + kGap);
}

TEST(Framer, SilenceFollowsTheBaudRate)
{
    // The gap is 3.5 characters of 11 bits: 38.5 bits at 9600 baud take 4.01 ms. Above 19200 baud
    // it stays at 1750 us, where the formula would give about 1 ms for 38400.
    EXPECT_NEAR(Ms(sim::SilenceFor(9600)), 4.01, 0.01);
    EXPECT_NEAR(Ms(sim::SilenceFor(19200)), 2.005, 0.01);
    EXPECT_EQ(sim::SilenceFor(38400), std::chrono::microseconds(1750));
    EXPECT_EQ(sim::SilenceFor(115200), std::chrono::microseconds(1750));
}

TEST(RequestLength, FollowsTheFunctionCode)
{
    // 0 means that more bytes are needed to tell, while an empty result means that the function
    // code gives no known length, as for 2B and 83 below.
    EXPECT_EQ(sim::RequestLength(Bytes("01")), 0u);
    EXPECT_EQ(sim::RequestLength(Bytes("01 03")), 8u);
    EXPECT_EQ(sim::RequestLength(Bytes("01 06")), 8u);
    EXPECT_EQ(sim::RequestLength(Bytes("01 10 00 04 00 02")), 0u);
    // 7 bytes up to and including the byte count, 4 of data and 2 of CRC make 13. For function 17
    // the byte count is the eleventh byte, so 11 + 2 + 2 make 15.
    EXPECT_EQ(sim::RequestLength(Bytes("01 10 00 04 00 02 04")), 13u);
    EXPECT_EQ(sim::RequestLength(Bytes("01 0F 00 00 00 10 02")), 11u);
    EXPECT_EQ(sim::RequestLength(Bytes("01 07")), 4u);
    EXPECT_EQ(sim::RequestLength(Bytes("01 17 00 00 00 01 00 00 00 01 02")), 15u);
    EXPECT_FALSE(sim::RequestLength(Bytes("01 2B")));
    EXPECT_FALSE(sim::RequestLength(Bytes("01 83")));
}
