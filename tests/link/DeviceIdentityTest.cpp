// Which device a terminal is, read from made-up sysfs trees laid out as the
// kernel lays out USB serial adapters, CDC modems and built-in ports.
#include "link/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/FakeSysfs.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using fakesys::Adapter;
using fakesys::Node;

TEST(DeviceIdentity, AdaptersByWhatTheySayOfThemselvesOtherTerminalsByNumber)
{
    TempDir dir;
    const fs::path root = dir.Path();
    const Node nodes[] = {
        Adapter(makedev(188, 0), "1-2", "0403", "6001", "A50285BI", "00", "ttyUSB0"),
        // The same FTDI adapter plugged back into another socket, given another node.
        Adapter(makedev(188, 3), "1-4", "0403", "6001", "A50285BI", "00", "ttyUSB3"),
        // Another one of the same make.
        Adapter(makedev(188, 1), "1-3", "0403", "6001", "A9K3QX1", "00", "ttyUSB1"),
        // The second channel of a two-channel adapter.
        Adapter(makedev(188, 4), "1-5", "0403", "6010", "FT2X", "01", "ttyUSB4"),
        Adapter(makedev(188, 5), "1-5", "0403", "6010", "FT2X", "00", "ttyUSB5"),
        // Two CH340 without serial numbers, in two sockets.
        Adapter(makedev(188, 6), "1-6", "1a86", "7523", "", "00", "ttyUSB6"),
        Adapter(makedev(188, 7), "1-7", "1a86", "7523", "", "00", "ttyUSB7"),
        // A CDC device: no usb-serial port folder.
        Adapter(makedev(166, 0), "1-8", "2341", "0043", "7573", "00", "ttyACM0", false),
        // A built-in port.
        Node{makedev(4, 64), "platform/serial8250/tty/ttyS0", {}},
    };
    for (const Node& n : nodes) fakesys::Lay(root, n);
    const auto id = [&](unsigned major, unsigned minor) { return serial::IdentityOf(makedev(major, minor), root.string()); };

    struct Row {
        const char* name;
        serial::DeviceIdentity a, b;
        bool same;
    };
    const Row rows[] = {
        {"an adapter plugged back elsewhere is the same", id(188, 0), id(188, 3), true},
        {"another serial number is another adapter", id(188, 0), id(188, 1), false},
        {"two channels of one adapter are two devices", id(188, 4), id(188, 5), false},
        {"adapters without serial numbers cannot be told apart", id(188, 6), id(188, 7), true},
        {"an adapter is not a built-in port", id(188, 0), id(4, 64), false},
        {"a built-in port is its number", id(4, 64), id(4, 64), true},
        // Pseudo-terminals have no sysfs entry; a number reused is not noticed.
        {"a terminal without an entry is its number", id(136, 5), id(136, 5), true},
        {"another number is another terminal", id(136, 5), id(136, 6), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.a == r.b, r.same) << r.a.Text() << " / " << r.b.Text();
    }

    EXPECT_EQ(id(188, 0).Text(), "USB 0403:6001 serial A50285BI interface 00 port 0");
    EXPECT_EQ(id(188, 6).Text(), "USB 1a86:7523 without serial number interface 00 port 0");
    EXPECT_EQ(id(166, 0).Text(), "USB 2341:0043 serial 7573 interface 00");
    EXPECT_EQ(id(4, 64).Text(), "device 4:64");
    EXPECT_EQ(serial::IdentityOf(makedev(188, 0), (root / "missing").string()).Text(), "device 188:0")
        << "no sysfs: only the number is known";
}

} // namespace
