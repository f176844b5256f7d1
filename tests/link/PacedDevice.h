#pragma once
// A device behind a UART without a receive queue: it hands the link each byte
// of a reply once that byte has crossed the line, at the line's pace, and may
// fall silent part way. A pseudo-terminal alone hands everything over at once.
// It runs at real-time priority where it may, as hardware keeps time; where it
// still fell behind, it says so, so that a test is not misled by a gap the
// line never meant.
#include <chrono>
#include <cstddef>
#include <pthread.h>
#include <sched.h>
#include <thread>

#include "FakePort.h"
#include "Pty.h"

class PacedDevice {
public:
    // Byte k (from 1) is due k byte times after the start; bytes after the
    // first `gapAfter` come `gap` later still.
    PacedDevice(const Pty& pty, std::chrono::nanoseconds byteTime, Bytes reply, std::size_t gapAfter = 0,
                std::chrono::nanoseconds gap = {})
    {
        thread_ = std::thread([this, &pty, byteTime, reply = std::move(reply), gapAfter, gap] {
            const sched_param priority {sched_get_priority_min(SCHED_FIFO)};
            ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
            auto due = std::chrono::steady_clock::now();
            std::chrono::steady_clock::time_point previous;
            for (std::size_t i = 0; i < reply.size(); ++i) {
                due += byteTime;
                if (gapAfter != 0 && i == gapAfter) due += gap;
                std::this_thread::sleep_until(due);
                pty.Send({reply[i]});
                // Late against the previous byte, not against the plan: only
                // silence on the line can end a read.
                const auto sent = std::chrono::steady_clock::now();
                if (i != 0 && i != gapAfter) longestStep_ = std::max(longestStep_, sent - previous);
                previous = sent;
            }
        });
    }
    ~PacedDevice() { Join(); }
    PacedDevice(const PacedDevice&) = delete;
    PacedDevice& operator=(const PacedDevice&) = delete;

    // Once every byte is out: the longest time between two bytes that were
    // meant to follow each other.
    std::chrono::steady_clock::duration LongestStep()
    {
        Join();
        return longestStep_;
    }

private:
    void Join()
    {
        if (thread_.joinable()) thread_.join();
    }
    std::thread thread_;
    std::chrono::steady_clock::duration longestStep_ {};
};
