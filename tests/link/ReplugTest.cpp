// A USB adapter pulled out and plugged in again, many times, played by
// pseudo-terminals under one symlink name as /dev/serial/by-id names are:
// with Reconnect the link opens the name again by itself, once a second
// while nothing is there, polls again, sends the correction made meanwhile,
// and keeps no descriptor of the ports it lost.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "link/Modbus.h"
#include "tests/support/Plugging.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/PublishedCount.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

TEST(Replug, TheLinkComesBackByItselfEveryTime)
{
    EnsureCountLock();
    SetPublishedCount(0);
    TempDir dir;
    const std::string name = dir.File("usb-adapter-port0");
    static std::atomic<std::int32_t> count {100};  // the device's, across its replugs
    auto device = std::make_unique<PtyDevice>(count);
    PointAt(name, device->SlavePath());

    auto* said = new Said;
    auto* link = new TModbus;
    said->Hear(*link);
    LinkSettings settings;
    settings.Reconnect = true;
    ASSERT_TRUE(link->Open(name, settings));
    link->Start();
    ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 1 && PublishedCount() == 100; }));
    const int descriptors = OpenDescriptors();

    constexpr int Replugs = 8;
    for (int i = 1; i <= Replugs; ++i) {
        SCOPED_TRACE(i);
        device.reset();  // pulled out; udev takes the name away with it, and
        // a pseudo-terminal of another test may take the number meanwhile
        PointAt(name, dir.File("unplugged"));
        ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 0; }));
        const std::int32_t correction = 1000 * i;
        link->RequestCountWrite(correction);

        if (i == 1) {
            // Out for a few tries.
            ASSERT_NO_FATAL_FAILURE(ExpectTriesOnceASecond(*link, *said, "does not open: no such device"));
        }

        device = std::make_unique<PtyDevice>(count);  // plugged in again
        PointAt(name, device->SlavePath());
        ASSERT_TRUE(WaitFor([&] { return count == correction && link->WritePending == 0; })) << "the correction never landed";
        ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 1 && PublishedCount() == correction; })) << "polling never resumed";
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(said->Count("the device went away; trying to open it again once a second"), std::size_t{Replugs});
    EXPECT_EQ(said->Count(" is open again"), std::size_t{Replugs});
}

// A port that is not there at start-up is tried the same way once the thread
// runs, and polled once it comes.
TEST(Replug, APortMissingAtStartUpIsTriedUntilItComes)
{
    EnsureCountLock();
    SetPublishedCount(0);
    TempDir dir;
    const std::string name = dir.File("usb-adapter-port0");
    auto* link = new TModbus;
    link->Log = [](const std::string&) {};
    LinkSettings settings;
    settings.Reconnect = true;
    EXPECT_FALSE(link->Open(name, settings));
    link->RequestCountWrite(-5);
    link->Start();
    const auto before = link->OpenAttempts();
    ASSERT_TRUE(WaitFor([&] { return link->OpenAttempts() >= before + 2; }));

    static std::atomic<std::int32_t> count {0};
    PtyDevice device(count);
    PointAt(name, device.SlavePath());
    ASSERT_TRUE(WaitFor([&] { return count == -5 && link->LinkOk == 1 && PublishedCount() == -5; }));
}

} // namespace
