/*
 * Identifies a terminal by resolving its sysfs entry and climbing the parent folders until one
 * describes a USB device, gathering port and interface on the way. Comparison and text then depend
 * on whether such a device was found. When the lookup fails, the identity holds just the device
 * number.
 */
#include "link/DeviceIdentity.h"

#include <filesystem>
#include <fstream>
#include <sys/sysmacros.h>

namespace serial {

namespace {

namespace fs = std::filesystem;

// A sysfs attribute's first line; empty when there is none.
std::string Attribute(const fs::path& folder, const char* name)
{
    std::ifstream in(folder / name);
    std::string line;
    if (in) std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

bool Has(const fs::path& folder, const char* name)
{
    // With the error code, a missing or unreadable path counts as absent instead of throwing.
    std::error_code e;
    return fs::is_regular_file(folder / name, e);
}

std::string Numbers(dev_t number) { return std::to_string(major(number)) + ":" + std::to_string(minor(number)); }

} // namespace

bool DeviceIdentity::operator==(const DeviceIdentity& other) const
{
    if (usb != other.usb) return false;
    if (!usb) return number == other.number;
    return vendor == other.vendor && product == other.product && serialNumber == other.serialNumber &&
           interface == other.interface && port == other.port;
}

std::string DeviceIdentity::Text() const
{
    if (!usb) return "device " + Numbers(number);
    std::string text = "USB " + vendor + ":" + product;
    text += serialNumber.empty() ? " without serial number" : " serial " + serialNumber;
    if (!interface.empty()) text += " interface " + interface;
    if (!port.empty()) text += " port " + port;
    return text;
}

DeviceIdentity IdentityOf(dev_t number, const std::string& sysRoot)
{
    DeviceIdentity id;
    id.number = number;
    std::error_code e;
    const fs::path root = fs::canonical(sysRoot, e);
    if (e) return id;
    // The entry under dev/char is a symbolic link; resolving it gives the real device path, whose
    // parents can be climbed. The root is resolved as well so that the loop's comparison with it
    // can match.
    fs::path folder = fs::canonical(root / "dev" / "char" / Numbers(number), e);
    if (e) return id;
    // Up from the terminal to the USB device it hangs on, if it hangs on one:
    // .../1-2 (device) / 1-2:1.0 (interface) / ttyUSB0 (port) / tty / ttyUSB0.
    DeviceIdentity usb;
    for (; folder != root && folder.has_relative_path(); folder = folder.parent_path()) {
        // The innermost value wins, and a port number is no longer taken once an interface has
        // been found below it.
        if (usb.port.empty() && usb.interface.empty() && Has(folder, "port_number"))
            usb.port = Attribute(folder, "port_number");
        if (usb.interface.empty() && Has(folder, "bInterfaceNumber"))
            usb.interface = Attribute(folder, "bInterfaceNumber");
        // The nearest idVendor ends the climb, so a hub further up is not mistaken for the
        // adapter.
        if (Has(folder, "idVendor")) {
            usb.usb = true;
            usb.vendor = Attribute(folder, "idVendor");
            usb.product = Attribute(folder, "idProduct");
            usb.serialNumber = Attribute(folder, "serial");
            usb.number = number;
            return usb;
        }
    }
    // No USB device above: anything gathered in `usb` is dropped and the number alone identifies
    // the terminal.
    return id;
}

} // namespace serial
