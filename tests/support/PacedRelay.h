#pragma once
// Two pseudo-terminals joined back to back like a null-modem cable, each
// direction holding every byte for its time on the wire, in order: what a
// real serial line does to the exchange and a pseudo-terminal does not.
// Bytes that follow each other on the line are handed on together when the
// last has crossed. The link opens one side by its path, the device the other.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/Pty.h"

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

    // What one direction of the relay saw since ResetTimes(): how late it
    // handed frames on after their last byte had crossed (a real line is
    // never late), and the turnaround of the side it carries from: the time
    // from a frame handed to that side to that side's next frame reaching
    // the relay.
    struct Times {
        std::uint64_t frames = 0;
        double lateMs = 0;  // mean
        std::uint64_t turns = 0;
        double turnaroundMs = 0;  // mean
    };
    Times FromLink() const { return link_times_.Get(); }      // turnaround: the link's
    Times FromDevice() const { return device_times_.Get(); }  // turnaround: the device's
    void ResetTimes();

private:
    struct Direction {
        mutable std::mutex mutex;
        std::uint64_t frames = 0, turns = 0;
        double lateSum = 0, turnSum = 0;  // ms
        std::atomic<std::int64_t> lastHandedNs{0};  // to the other side; 0 once its answer began
        Times Get() const;
    };
    void Carry(const Pty& from, const Pty& to, Direction& self, Direction& other);

    std::chrono::nanoseconds byteTime_;
    Pty link_;
    Pty device_;
    int stop_ = -1;
    bool realTime_ = false;
    Direction link_times_;    // frames from the link to the device
    Direction device_times_;  // frames from the device to the link
    std::thread toDevice_;
    std::thread toLink_;
};
