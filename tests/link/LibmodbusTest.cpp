// The exchange against an independent Modbus RTU server (libmodbus) across
// a pair of pseudo-terminals, watching the bytes on the line.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "link/Modbus.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/Relay.h"

namespace {

using namespace std::chrono_literals;

class LibmodbusServer {
public:
    LibmodbusServer(const std::string& path, int slave, int registers)
    {
        ctx_ = modbus_new_rtu(path.c_str(), 9600, 'N', 8, 1);
        if (!ctx_ || modbus_set_slave(ctx_, slave) != 0 || modbus_connect(ctx_) != 0)
            throw std::runtime_error("libmodbus server");
        modbus_set_indication_timeout(ctx_, 0, 50000);
        map_ = modbus_mapping_new(0, 0, registers, 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LibmodbusServer()
    {
        stop_ = true;
        thread_.join();
        modbus_mapping_free(map_);
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    void Set(int address, std::uint16_t value)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        map_->tab_registers[address] = value;
    }
    std::uint16_t Get(int address)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return map_->tab_registers[address];
    }

private:
    void Serve()
    {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int length = modbus_receive(ctx_, query);
            if (length <= 0) continue;  // time-out, or a frame for another slave
            std::lock_guard<std::mutex> hold(mutex_);
            modbus_reply(ctx_, query, length, map_);
        }
    }
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    std::mutex mutex_;
    std::atomic<bool> stop_ {false};
    std::thread thread_;
};

class AgainstLibmodbus : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ASSERT_TRUE(link.OpenPort(relay.LinkSide(), 9600, "", "1", 100, 50));
    }
    Relay relay;
};

TEST_F(AgainstLibmodbus, ReadsTheCount)
{
    LibmodbusServer server(relay.DeviceSide(), 1, 16);
    server.Set(4, 0x0000);
    server.Set(5, 0x3039);
    Patient();
    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(PublishedCount(), 12345);
    EXPECT_EQ(relay.FromLink(), Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    EXPECT_EQ(relay.FromDevice(), (Bytes {0x01, 0x03, 0x04, 0x00, 0x00, 0x30, 0x39, 0x2E, 0x21}));

    server.Set(4, 0x0001);
    server.Set(5, 0x0000);
    link.Cycle();
    EXPECT_EQ(PublishedCount(), 65536);
}

TEST_F(AgainstLibmodbus, WritesACorrectionAndReadsItBack)
{
    LibmodbusServer server(relay.DeviceSide(), 1, 16);
    Patient();
    link.RequestCountWrite(-1);
    link.Cycle();
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(server.Get(4), 0xFFFF);
    EXPECT_EQ(server.Get(5), 0xFFFF);
    EXPECT_EQ(relay.FromLink(), (Bytes {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xF3, 0xC8}));
    EXPECT_EQ(relay.FromDevice(), (Bytes {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x09}));

    link.Cycle();
    EXPECT_EQ(link.LinkOk, 1);
    EXPECT_EQ(PublishedCount(), -1);
}

TEST_F(AgainstLibmodbus, ExceptionReplyFailsTheRead)
{
    LibmodbusServer server(relay.DeviceSide(), 1, 5);  // register 5 does not exist
    Patient();
    link.LinkOk = 1;
    link.Cycle();
    EXPECT_EQ(relay.FromDevice(), (Bytes {0x01, 0x83, 0x02, 0xC0, 0xF1}));
    EXPECT_EQ(link.LinkOk, 0);
    EXPECT_EQ(PublishedCount(), 777);
}

TEST_F(AgainstLibmodbus, OtherSlaveLeavesTheWritePending)
{
    LibmodbusServer server(relay.DeviceSide(), 2, 16);
    link.RequestCountWrite(9);
    link.Cycle();
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1);
    EXPECT_EQ(server.Get(5), 0);
    Bytes line = relay.FromLink();
    for (int i = 0; i < 10000 && line.size() < 2 * WriteRequestSize; ++i) {
        std::this_thread::sleep_for(1ms);
        line = relay.FromLink();
    }
    Bytes twice(WriteRequestSize);
    BuildWriteRequest(9, twice.data());
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(line, twice) << "the same frame again, no read between";
    EXPECT_TRUE(relay.FromDevice().empty());
}

} // namespace
