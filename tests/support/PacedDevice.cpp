/*
 * Sends a reply through pty byte by byte from a thread of its own, and records the longest step
 * between bytes, so a test can tell how well the pace held.
 */
#include "tests/support/PacedDevice.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

PacedDevice::PacedDevice(const Pty& pty, std::chrono::nanoseconds byteTime, Bytes reply, std::size_t gapAfter,
                         std::chrono::nanoseconds gap)
{
    thread_ = std::thread([this, &pty, byteTime, reply = std::move(reply), gapAfter, gap] {
        const sched_param priority {sched_get_priority_min(SCHED_FIFO)};
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
        auto due = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point previous;
        for (std::size_t i = 0; i < reply.size(); ++i) {
            // Due times add up from the start, so one late wake-up does not shift later bytes.
            // With 1 ms per byte, gapAfter 3 and a 5 ms gap, bytes are due at 1, 2, 3 and 9 ms.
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

std::chrono::steady_clock::duration PacedDevice::LongestStep()
{
    // The thread writes longestStep_ without a lock, so it must have finished before the value is
    // read.
    Join();
    return longestStep_;
}

void PacedDevice::Join()
{
    if (thread_.joinable()) thread_.join();
}
