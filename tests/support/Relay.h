#pragma once
// Two pseudo-terminals joined back to back, like a null-modem cable: the link
// opens one slave, a peer (libmodbus, the simulator) the other. Every byte
// that crosses is recorded, so a test sees the bytes on the line.
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/Bytes.h"
#include "tests/support/Pty.h"

class Relay {
public:
    Relay();
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    const std::string& LinkSide() const { return link_.SlavePath(); }
    const std::string& DeviceSide() const { return device_.SlavePath(); }

    Bytes FromLink() const;
    Bytes FromDevice() const;
    void Clear();

private:
    void Run();
    void Copy(const Pty& from, const Pty& to, Bytes& record);

    Pty link_;
    Pty device_;
    int stop_ = -1;
    mutable std::mutex mutex_;
    Bytes fromLink_;
    Bytes fromDevice_;
    std::thread thread_;
};
