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

// The line as libmodbus names it.
struct PeerLine {
    int baud = 9600;
    char parity = 'N';
    int stopBits = 1;
};

// A Modbus slave on a thread of its own, with registers the test can set and read while it serves.
// One mutex guards the register tables; the libmodbus context is left to the serving thread from
// its start until the destructor has joined it.
class LibmodbusServer {
public:
    // Holding and input registers from `start` on, `registers` of each.
    LibmodbusServer(const std::string& path, int slave, int registers, PeerLine line = {}, int start = 0) : start_(start)
    {
        ctx_ = modbus_new_rtu(path.c_str(), line.baud, line.parity, 8, line.stopBits);
        if (!ctx_ || modbus_set_slave(ctx_, slave) != 0 || modbus_connect(ctx_) != 0)
            throw std::runtime_error("libmodbus server");
        // Makes modbus_receive give up after 50 ms without a request, so that Serve looks at stop_
        // again. Without it the call could wait for ever, and the destructor's join with it.
        modbus_set_indication_timeout(ctx_, 0, 50000);
        // No coils or discrete inputs. libmodbus fills the registers with zeros, which the tests
        // rely on when they expect an untouched register to be 0.
        map_ = modbus_mapping_new_start_address(0, 0, 0, 0, start, registers, start, registers);
        // Started last, because Serve uses the context and the tables at once.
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
        // The tables start at index 0 whatever the first register is: with start_ 1000, register
        // 1001 is index 1. The address must lie in the served range.
        map_->tab_registers[address - start_] = value;
    }
    void SetInput(int address, std::uint16_t value)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        map_->tab_input_registers[address - start_] = value;
    }
    std::uint16_t Get(int address)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return map_->tab_registers[address - start_];
    }

private:
    void Serve()
    {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            const int length = modbus_receive(ctx_, query);
            if (length <= 0) continue;  // time-out, or a frame for another slave
            // Taken only once a request is in, so Set and Get do not wait out the 50 ms.
            // modbus_reply both changes the tables and answers, so a write has been stored by the
            // time the link sees its confirmation.
            std::lock_guard<std::mutex> hold(mutex_);
            modbus_reply(ctx_, query, length, map_);
        }
    }
    int start_;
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
    // The server answers to 2 while the link asks 1, so libmodbus drops each frame and the three
    // cycles run into silence.
    LibmodbusServer server(relay.DeviceSide(), 2, 16);
    link.RequestCountWrite(9);
    link.Cycle();
    link.Cycle();
    link.Cycle();
    EXPECT_EQ(link.WritePending, 1);
    EXPECT_EQ(server.Get(5), 0);
    Bytes line = relay.FromLink();
    // The relay may still be passing on the last bytes, so this waits some ten seconds at most for
    // all 34: two writes of 13 and a read of 8.
    for (int i = 0; i < 10000 && line.size() < 2 * WriteRequestSize + ReadRequestSize; ++i) {
        std::this_thread::sleep_for(1ms);
        line = relay.FromLink();
    }
    Bytes write(WriteRequestSize);
    BuildWriteRequest(9, write.data());
    Bytes expected = write;
    expected.insert(expected.end(), ReadRequest, ReadRequest + ReadRequestSize);
    expected.insert(expected.end(), write.begin(), write.end());
    EXPECT_EQ(line, expected) << "the same frame again, a read between";
    EXPECT_TRUE(relay.FromDevice().empty());
}

// Devices set up in the settings file, each served by libmodbus on its own
// line: the count read from their registers in their word order, and a
// correction written to them where they take one.
struct DeviceRow {
    const char* name;
    int baud;
    // The name as the settings give it; it must mean the same as peer's letter, so "Sudá" goes
    // with 'E' and "Lichá" with 'O'.
    const char* parityName;
    PeerLine peer;
    const char* stopBitsName;
    CounterMap counter;
};

void PrintTo(const DeviceRow& row, std::ostream* out) { *out << row.name; }

// LinkFixture is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test.
class LibmodbusDevice : public LinkFixture, public testing::WithParamInterface<DeviceRow> {
protected:
    // The count as the device's two registers hold it.
    void Hold(LibmodbusServer& server, std::int32_t count)
    {
        // Split as unsigned bits, so a negative count shifts without its sign: -123456789 is
        // 0xF8A432EB, with high word 0xF8A4 and low word 0x32EB.
        const auto bits = static_cast<std::uint32_t>(count);
        const auto high = static_cast<std::uint16_t>(bits >> 16), low = static_cast<std::uint16_t>(bits);
        const CounterMap& map = GetParam().counter;
        const bool highFirst = map.Order == WordOrder::HighFirst;
        for (const auto& [at, word] : {std::pair{map.Register, highFirst ? high : low},
                                       std::pair{static_cast<std::uint16_t>(map.Register + 1), highFirst ? low : high}}) {
            if (map.ReadFunction == 4)
                server.SetInput(at, word);
            else
                server.Set(at, word);
        }
    }
    std::int32_t Held(LibmodbusServer& server)
    {
        // Looks only at holding registers, so it is for rows with read function 3. The words are
        // widened to 32 unsigned bits first, since shifting one of 0x8000 or more by 16 would
        // overflow an int.
        const CounterMap& map = GetParam().counter;
        const std::uint32_t first = server.Get(map.Register), second = server.Get(map.Register + 1);
        return static_cast<std::int32_t>(map.Order == WordOrder::HighFirst ? first << 16 | second : second << 16 | first);
    }
    Relay relay;
};

TEST_P(LibmodbusDevice, IsReadAndCorrected)
{
    const DeviceRow& row = GetParam();
    LinkSettings settings;
    settings.Baud = row.baud;
    settings.ParityCode = serial::ParityFromName(row.parityName);
    settings.StopBitsCode = serial::StopBitsFromName(row.stopBitsName);
    settings.Counter = row.counter;
    ASSERT_TRUE(link.Open(relay.LinkSide(), settings));
    // Just the count's two registers exist, so a request that strays from them gets an exception
    // and the read fails.
    LibmodbusServer server(relay.DeviceSide(), row.counter.Address, 2, row.peer, row.counter.Register);
    Patient();

    // With the words swapped 65535 would read as -65536 and 65536 as 1, so a wrong order cannot
    // pass. 65536 must stay last, as the read-only branch below expects it again.
    for (const std::int32_t count : {-123456789, 65535, 65536}) {
        Hold(server, count);
        link.Cycle();
        EXPECT_EQ(link.LinkOk, 1);
        EXPECT_EQ(PublishedCount(), count);
    }

    link.RequestCountWrite(987654321);
    link.Cycle();
    if (row.counter.ReadFunction == 3) {
        EXPECT_EQ(link.WritePending, 0);
        EXPECT_EQ(Held(server), 987654321);
        link.Cycle();
        EXPECT_EQ(PublishedCount(), 987654321);
    } else {
        EXPECT_FALSE(link.AcceptsCorrections());
        EXPECT_EQ(link.WritePending, 0);
        EXPECT_EQ(PublishedCount(), 65536) << "read on, nothing written";
        const Bytes line = relay.FromLink();
        // A 13-byte write among the 8-byte reads would spoil the multiple. The check also keeps
        // the index at + 1 in the loop inside the bytes.
        ASSERT_EQ(line.size() % ReadRequestSize, 0u);
        for (std::size_t at = 0; at < line.size(); at += ReadRequestSize)
            EXPECT_EQ(line[at + 1], 0x04) << "only reads of input registers went out";
    }
}

// Register 65534 is the highest that leaves room for a second one, and 247 is the highest address
// Modbus gives a slave.
INSTANTIATE_TEST_SUITE_P(
    Devices, LibmodbusDevice,
    testing::Values(DeviceRow {"Even19200Address17Register0", 19200, "Sudá", {19200, 'E', 1}, "1", {17, 0, 3, WordOrder::HighFirst}},
                    DeviceRow {"TwoStopBits115200Address247LastRegisterLowFirst", 115200, "", {115200, 'N', 2}, "2",
                               {247, 65534, 3, WordOrder::LowFirst}},
                    DeviceRow {"Odd4800Address2InputRegistersLowFirst", 4800, "Lichá", {4800, 'O', 1}, "1",
                               {2, 1000, 4, WordOrder::LowFirst}},
                    DeviceRow {"At1200Address1InputRegisters", 1200, "", {1200, 'N', 1}, "1", {1, 30, 4, WordOrder::HighFirst}},
                    DeviceRow {"At57600Address100Register40000", 57600, "", {57600, 'N', 1}, "1",
                               {100, 40000, 3, WordOrder::HighFirst}}),
    [](const testing::TestParamInfo<DeviceRow>& info) { return std::string(info.param.name); });

} // namespace
