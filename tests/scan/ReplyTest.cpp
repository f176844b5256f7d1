/*
 * Checks the bytes BuildProbe writes and the verdict Judge gives on what comes back. Replies are
 * plain byte vectors, with WithCrc closing those whose checksum must pass, and all are judged as
 * answers to one fixed probe. A verdict holds what was heard, the address the reply names, an
 * exception code and, for registers, two words.
 */
#include <gtest/gtest.h>

#include "scan/Reply.h"
#include "tests/support/Bytes.h"

namespace {

using namespace scan;

TEST(ScanReply, TheProbeIsTheBoardsOwnRead)
{
    std::uint8_t probe[kProbeSize];
    BuildProbe(1, 3, 4, probe);
    EXPECT_EQ(Bytes(probe, probe + kProbeSize), Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    BuildProbe(17, 4, 0x1234, probe);
    // The register goes out high byte first, so 0x1234 becomes 0x12 0x34; the 0x00 0x02 after it
    // asks for two registers.
    EXPECT_EQ(Bytes(probe, probe + kProbeSize), WithCrc({17, 0x04, 0x12, 0x34, 0x00, 0x02}));
}

TEST(ScanReply, WhatCountsAsADevice)
{
    // Probes of function 3 at address 7.
    const struct {
        const char* what;
        Bytes reply;
        Heard heard;
        // Both are 0 when the bytes make no usable frame, and code is 0 for registers too.
        std::uint8_t address, code;
    } rows[] = {
        {"the registers", WithCrc({7, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39}), Heard::Registers, 7, 0},
        {"illegal data address: a device without that register", WithCrc({7, 0x83, 0x02}), Heard::Exception, 7, 2},
        {"illegal function", WithCrc({7, 0x83, 0x01}), Heard::Exception, 7, 1},
        {"busy", WithCrc({7, 0x83, 0x06}), Heard::Exception, 7, 6},
        {"a gateway: path unavailable", WithCrc({7, 0x83, 0x0A}), Heard::NoDevice, 7, 0x0A},
        {"a gateway: target did not respond", WithCrc({7, 0x83, 0x0B}), Heard::NoDevice, 7, 0x0B},
        {"registers from another address", WithCrc({6, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01}), Heard::Elsewhere, 6, 0},
        {"an exception from another address", WithCrc({6, 0x83, 0x02}), Heard::Elsewhere, 6, 2},
        {"nothing", {}, Heard::Nothing, 0, 0},
        {"one byte", {0x07}, Heard::Noise, 0, 0},
        {"bad CRC", {7, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x00, 0x00}, Heard::Noise, 0, 0},
        {"cut short", {7, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39}, Heard::Noise, 0, 0},
        {"another function's reply", WithCrc({7, 0x04, 0x04, 0x00, 0x00, 0x30, 0x39}), Heard::Noise, 0, 0},
        {"another function's exception", WithCrc({7, 0x84, 0x02}), Heard::Noise, 0, 0},
        {"one register, not two", WithCrc({7, 0x03, 0x02, 0x00, 0x00, 0x30, 0x39}), Heard::Noise, 0, 0},
        {"a whole reply and more", [] {
             // The frame is valid up to its CRC, yet one byte more makes it Noise: the length must
             // match exactly.
             Bytes b = WithCrc({7, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39});
             b.push_back(0);
             return b;
         }(), Heard::Noise, 0, 0},
    };
    for (const auto& row : rows) {
        const Reply r = Judge(row.reply.data(), row.reply.size(), 7, 3);
        EXPECT_EQ(r.heard, row.heard) << row.what;
        EXPECT_EQ(r.address, row.address) << row.what;
        EXPECT_EQ(r.code, row.code) << row.what;
    }
    // Four different bytes, so that a swap of bytes or of words would show.
    const Bytes registers = WithCrc({7, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD});
    const Reply r = Judge(registers.data(), registers.size(), 7, 3);
    EXPECT_EQ(r.words[0], 0x1234);
    EXPECT_EQ(r.words[1], 0xABCD);
}

} // namespace
