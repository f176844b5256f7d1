#pragma once
// An in-memory port: no time passes. What a test's device pushes into Input
// waits there like bytes in a receive queue; a read takes what waits.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/SerialPort.h"
#include "tests/support/Bytes.h"

class FakePort : public serial::SerialPort {
public:
    Bytes Input;
    std::vector<Bytes> Sent;
    // Called for every request as it goes out; may push a reply into Input.
    std::function<void(const Bytes& request)> Device;
    bool Unplugged = false;  // every call returns at once, as on a port whose device went away

    void Push(const Bytes& bytes) { Input.insert(Input.end(), bytes.begin(), bytes.end()); }

    std::size_t Read(std::uint8_t* data, std::size_t count) override
    {
        if (Unplugged) return 0;
        const std::size_t n = std::min(count, Input.size());
        std::copy_n(Input.begin(), n, data);
        Input.erase(Input.begin(), Input.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    std::size_t Write(const std::uint8_t* data, std::size_t count) override
    {
        if (Unplugged) return 0;
        Sent.emplace_back(data, data + count);
        if (Device) Device(Sent.back());
        return count;
    }
    void DiscardInput() override { Input.clear(); }
    bool Gone() const override { return Unplugged; }
};
