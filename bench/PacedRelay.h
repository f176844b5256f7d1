#pragma once
// Two pseudo-terminals joined back to back like a null-modem cable, each
// direction holding every byte for its time on the wire, in order: what a
// real serial line does to the exchange and a pseudo-terminal does not.
// Bytes that follow each other on the line are handed on together when the
// last has crossed. The link opens one side by its path, the device the other.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/link/Pty.h"

class PacedRelay {
public:
    // `bitsPerByte`: start, data, parity and stop bits (8N1 is 10).
    PacedRelay(int baud, int bitsPerByte);
    ~PacedRelay();
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    const std::string& LinkSide() const { return link_.SlavePath(); }
    const std::string& DeviceSide() const { return device_.SlavePath(); }
    std::chrono::nanoseconds ByteTime() const { return byteTime_; }
    // Whether the relay runs at real-time priority, as the hardware it stands
    // for would: on a busy machine it would otherwise hand frames on late.
    bool RealTime() const { return realTime_; }

private:
    void Carry(const Pty& from, const Pty& to);

    std::chrono::nanoseconds byteTime_;
    Pty link_;
    Pty device_;
    int stop_ = -1;
    bool realTime_ = false;
    std::thread toDevice_;
    std::thread toLink_;
};
