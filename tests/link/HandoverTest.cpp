// The hand-over of corrections between the user-interface thread and the
// link thread. The ThreadSanitizer build runs it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "link/Modbus.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScriptedDevice.h"

namespace {

using namespace std::chrono_literals;

using Handover = LinkFixture;

TEST_F(Handover, LastCorrectionEndsInTheDeviceAndNoFrameIsTorn)
{
    // A device that answers at once but drops every third write, so
    // corrections are also re-sent. Used by the link thread only.
    ScriptedDevice device(UseFakePort());
    int writes = 0;
    device.Otherwise = [&writes](const Bytes& request) {
        return WrittenCount(request) && ++writes % 3 == 0 ? Act::Drop : Act::Answer;
    };

    std::atomic<bool> stop {false};
    std::thread linkThread([&] {
        while (!stop) link.Cycle();
    });

    constexpr std::int32_t Last = 20000;
    for (std::int32_t value = 1; value <= Last; ++value) {
        link.RequestCountWrite(value);
        if (value % 16 == 0) std::this_thread::yield();
    }
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    for (;;) {
        const bool readBack = link.WritePending == 0 && link.LinkOk == 1 && PublishedCount() == Last;
        if (readBack || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    linkThread.join();

    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(device.Register, Last);
    EXPECT_EQ(device.Torn, 0);
    EXPECT_TRUE(std::is_sorted(device.Written.begin(), device.Written.end())) << "an older value sent after a newer one";
    EXPECT_GT(device.Written.size(), 1u);
    EXPECT_EQ(PublishedCount(), Last);
}

} // namespace
