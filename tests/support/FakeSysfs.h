#pragma once
// A made-up sysfs tree, laid out as the kernel lays out terminals: what a
// link reads to tell one counting device's adapter from another.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/sysmacros.h>
#include <sys/types.h>

namespace fakesys {

// One terminal: its folder under devices/, and attribute files along the way
// (folder under devices/ -> name -> value).
struct Node {
    dev_t number;
    std::string terminal;
    std::map<std::string, std::map<std::string, std::string>> attributes;
};

inline std::string CharLink(dev_t number) { return std::to_string(major(number)) + ":" + std::to_string(minor(number)); }

// Lays the node's folders and files and its dev/char link under `root`.
inline void Lay(const std::filesystem::path& root, const Node& n)
{
    namespace fs = std::filesystem;
    fs::create_directories(root / "devices" / n.terminal);
    for (const auto& [folder, files] : n.attributes) {
        fs::create_directories(root / "devices" / folder);
        for (const auto& [name, value] : files) std::ofstream(root / "devices" / folder / name) << value << "\n";
    }
    fs::create_directories(root / "dev" / "char");
    const fs::path link = root / "dev" / "char" / CharLink(n.number);
    fs::remove(link);
    fs::create_symlink(fs::path("../..") / "devices" / n.terminal, link);
}

// What the kernel takes away when a device goes: its dev/char link.
inline void Remove(const std::filesystem::path& root, dev_t number)
{
    std::filesystem::remove(root / "dev" / "char" / CharLink(number));
}

// A USB serial adapter on USB device folder `usb` ("1-2"), its interface
// `interface` ("00"), a usb-serial port folder unless it is a CDC device,
// then tty/NAME.
inline Node Adapter(dev_t number, const std::string& usb, const std::string& vendor, const std::string& product,
                    const std::string& serial, const std::string& interface, const std::string& tty,
                    bool usbSerialPort = true)
{
    const std::string device = "pci0000:00/0000:00:14.0/usb1/" + usb;
    const std::string iface = device + "/" + usb + ":1." + std::to_string(std::stoi(interface));
    Node n{number, {}, {}};
    n.attributes[device] = {{"idVendor", vendor}, {"idProduct", product}};
    if (!serial.empty()) n.attributes[device]["serial"] = serial;
    n.attributes[iface] = {{"bInterfaceNumber", interface}};
    if (usbSerialPort) {
        n.attributes[iface + "/" + tty] = {{"port_number", "0"}};
        n.terminal = iface + "/" + tty + "/tty/" + tty;
    } else {
        n.terminal = iface + "/tty/" + tty;
    }
    return n;
}

} // namespace fakesys
