/*
 * Answers count requests over a pseudo-terminal from one thread, while the test changes the shared
 * count and reads the tally. The thread starts last in the constructor, after the fields it uses,
 * and is joined before they go.
 */
#include "tests/support/PtyDevice.h"

#include <chrono>
#include <stdexcept>

#include "tests/support/ScriptedDevice.h"

using namespace std::chrono_literals;

PtyDevice::PtyDevice(std::atomic<std::int32_t>& count) : count_(count), thread_([this] { Serve(); }) {}

PtyDevice::~PtyDevice()
{
    stop_ = true;
    thread_.join();
}

void PtyDevice::Serve()
{
    while (!stop_) {
        // A short wait, so that stop_ is looked at often while the line is quiet.
        const Bytes head = pty_.Receive(2, 50ms);
        if (head.size() < 2) continue;
        const bool write = head[1] == 0x10;
        Bytes request = head;
        const Bytes rest = pty_.Receive((write ? WriteRequestSize : ReadRequestSize) - 2, 10s);
        request.insert(request.end(), rest.begin(), rest.end());
        try {
            if (!write) {
                const std::int32_t count = count_.load();
                pty_.Send(ReadReplyFor(count));
                lastSent_ = count;
                sent_ = true;
            } else if (const auto written = WrittenCount(request)) {
                const std::int32_t replaced = count_.exchange(*written);
                // If 5 was last sent and the count has risen to 7, the write wipes 2. The atomic
                // exchange misses no piece counted meanwhile.
                if (sent_) overwritten_ += std::int64_t(replaced) - lastSent_;
                lastSent_ = *written;  // what the board may take the device to hold
                pty_.Send(WriteConfirmed);
            }
        } catch (const std::exception&) {
            // The port let go meanwhile; the link asks again.
        }
    }
}
