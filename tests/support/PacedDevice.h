#pragma once
// A device behind a UART without a receive queue: it hands the link each byte
// of a reply once that byte has crossed the line, at the line's pace, and may
// fall silent part way. A pseudo-terminal alone hands everything over at once.
// It runs at real-time priority where it may, as hardware keeps time; where it
// still fell behind, it says so, so that a test is not misled by a gap the
// line never meant.
#include <chrono>
#include <cstddef>
#include <thread>

#include "tests/support/Bytes.h"
#include "tests/support/Pty.h"

class PacedDevice {
public:
    // Byte k (from 1) is due k byte times after the start; bytes after the
    // first `gapAfter` come `gap` later still.
    PacedDevice(const Pty& pty, std::chrono::nanoseconds byteTime, Bytes reply, std::size_t gapAfter = 0,
                std::chrono::nanoseconds gap = {});
    ~PacedDevice() { Join(); }
    PacedDevice(const PacedDevice&) = delete;
    PacedDevice& operator=(const PacedDevice&) = delete;

    // Once every byte is out: the longest time between two bytes that were
    // meant to follow each other.
    std::chrono::steady_clock::duration LongestStep();

private:
    void Join();
    std::thread thread_;
    std::chrono::steady_clock::duration longestStep_ {};
};
