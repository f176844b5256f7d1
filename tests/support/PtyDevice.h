#pragma once
// The board's usual counting device on the master side of a pseudo-terminal:
// from a thread of its own it answers reads of registers 4 and 5 with the
// count it holds and carries out writes to them. Destroyed, it closes the
// master, and to the port on the slave side the device has gone away.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/support/Pty.h"

class PtyDevice {
public:
    // `count` is the device's count, shared with the test; it outlives this.
    explicit PtyDevice(std::atomic<std::int32_t>& count);
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& SlavePath() const { return pty_.SlavePath(); }
    // Pieces a write wiped before any read had shown them: the count it
    // replaced less the count last sent in a read reply or written.
    std::int64_t Overwritten() const { return overwritten_.load(); }

private:
    void Serve();

    std::atomic<std::int32_t>& count_;
    std::atomic<std::int64_t> overwritten_{0};
    std::int32_t lastSent_ = 0;
    bool sent_ = false;
    Pty pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
