#pragma once
// Which device a terminal is, so that a port name that leads to another
// device after a replug is noticed rather than its count taken for ours.
//
// A USB serial adapter is known by what it says of itself in sysfs: vendor,
// product, serial number, interface and port, so the same adapter is the
// same whatever node or USB socket it gets next time. Any other terminal is
// known only by its device number. Not told apart, deliberately or because
// nothing says more:
// - two adapters of one make without serial numbers (many CH340 and PL2303),
// - a device number the kernel gave to another terminal after ours went
//   (pseudo-terminals reuse theirs at once),
// - a counting device exchanged behind the same adapter.
#include <string>
#include <sys/types.h>

namespace serial {

struct DeviceIdentity {
    bool usb = false;
    // USB: the device's idVendor, idProduct and serial (empty when it has
    // none), the interface's bInterfaceNumber, the port's port_number (empty
    // where the driver has one port an interface).
    std::string vendor, product, serialNumber, interface, port;
    dev_t number = 0;  // the terminal's own; compared only for a terminal that is no USB adapter

    bool operator==(const DeviceIdentity& other) const;
    // For a technician's line: "USB 0403:6001 serial A50285BI interface 00"
    // or "device 136:5".
    std::string Text() const;
};

// The identity of the character device `number`, read from the sysfs tree
// at `sysRoot`; tests hand a tree of their own.
DeviceIdentity IdentityOf(dev_t number, const std::string& sysRoot = "/sys");

} // namespace serial
