/*
 * Checks the Modbus CRC against known values, then on whole frames, where its two bytes come last,
 * low byte first.
 */
#include "sim/Crc.h"
#include "tests/sim/Hex.h"

#include <gtest/gtest.h>

#include <string>

using simtest::Bytes;

TEST(Crc16, MatchesPublishedValues)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::uint16_t crc;
    };
    const std::string digits = "123456789";
    const Case cases[] = {
        {{}, 0xFFFF},
        {{digits.begin(), digits.end()}, 0x4B37},
        {Bytes("01 03 00 04 00 02"), 0xCA85},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::Crc16(c.bytes), c.crc);
    }
}

TEST(Crc16, ValidatesWholeFramesAndAppendsLowByteFirst)
{
    EXPECT_TRUE(sim::CrcValid(Bytes("01 03 00 04 00 02 85 CA")));
    EXPECT_TRUE(sim::CrcValid(Bytes("01 03 04 00 00 30 39 2E 21")));
    EXPECT_TRUE(sim::CrcValid(Bytes("01 10 00 04 00 02 04 FF FF FF FF F3 C8")));
    EXPECT_FALSE(sim::CrcValid(Bytes("01 03 04 00 00 30 38 2E 21")));
    EXPECT_FALSE(sim::CrcValid(Bytes("01 03 00 04 00 02 CA 85")));
    // The CRC of no bytes is 0xFFFF, so these two bytes would match as an empty frame with its
    // CRC; they have to be refused for their length.
    EXPECT_FALSE(sim::CrcValid(Bytes("FF FF")));

    auto frame = Bytes("01 03 00 04 00 02");
    sim::AppendCrc(frame);
    EXPECT_EQ(frame, Bytes("01 03 00 04 00 02 85 CA"));
}
