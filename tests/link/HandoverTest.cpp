// The hand-over of corrections between the user-interface thread and the
// link thread. The ThreadSanitizer build runs it too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakePort.h"
#include "link/Modbus.h"

namespace {

using namespace std::chrono_literals;

// A device in memory that answers at once; it leaves every third write
// unconfirmed so corrections are also re-sent. Used by the link thread only.
class MemoryDevice : public serial::SerialPort {
public:
    std::int32_t Register = 0;
    std::int32_t LastSent = 0;
    int Writes = 0;
    int Torn = 0;         // frames that are not a whole write request
    int Regressions = 0;  // an older value sent after a newer one

    std::size_t Read(std::uint8_t* data, std::size_t count) override
    {
        const std::size_t n = std::min(count, reply_.size());
        std::copy_n(reply_.begin(), n, data);
        reply_.erase(reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    std::size_t Write(const std::uint8_t* data, std::size_t count) override
    {
        if (count == ReadRequestSize) {
            const auto v = static_cast<std::uint32_t>(Register);
            reply_ = WithCrc({0x01, 0x03, 0x04, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                              std::uint8_t(v)});
            return count;
        }
        if (count != WriteRequestSize || Crc16(data, count) != 0 || !std::equal(WriteHeader, WriteHeader + 7, data)) {
            ++Torn;
            return count;
        }
        const auto value = static_cast<std::int32_t>((std::uint32_t(data[7]) << 24) | (std::uint32_t(data[8]) << 16) |
                                                     (std::uint32_t(data[9]) << 8) | data[10]);
        if (value < LastSent) ++Regressions;
        LastSent = value;
        if (++Writes % 3 == 0) return count;  // not confirmed this time
        Register = value;
        reply_ = {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x09};
        return count;
    }
    void DiscardInput() override { reply_.clear(); }

private:
    Bytes reply_;
};

TEST(Handover, LastCorrectionEndsInTheDeviceAndNoFrameIsTorn)
{
    if (!CountLock) CountLock = new std::mutex;
    TModbus link;
    auto owned = std::make_unique<MemoryDevice>();
    MemoryDevice* device = owned.get();
    link.PortHandle = std::move(owned);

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
        bool readBack = false;
        if (link.WritePending == 0 && link.LinkOk == 1) {
            std::lock_guard<std::mutex> hold(*CountLock);
            readBack = SharedCount == Last;
        }
        if (readBack || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(1ms);
    }
    stop = true;
    linkThread.join();

    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(device->Register, Last);
    EXPECT_EQ(device->Torn, 0);
    EXPECT_EQ(device->Regressions, 0);
    EXPECT_GT(device->Writes, 1);
    std::lock_guard<std::mutex> hold(*CountLock);
    EXPECT_EQ(SharedCount, Last);
}

} // namespace
