#pragma once
// The device link: a thread that polls the counting device for its count
// and writes the operator's corrections to it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/Frames.h"
#include "link/SerialPort.h"
#include "toolkit/Thread.h"

extern std::mutex* CountLock;     // created by start-up before Link; never destroyed
extern std::int32_t SharedCount;  // guarded by *CountLock

class TModbus : public tk::Thread {
public:
    TModbus();  // thread not started; all fields zero

    // Opens and sets up the port; false when it cannot be had (missing, not
    // a terminal, held by another program, empty name) or once the thread runs.
    bool OpenPort(const std::string& portName, int baudRate, const std::string& parityName,
                  const std::string& stopBitsName, int readTimeoutConstant, int pollInterval);

    // User-interface thread: hands a correction to the link thread. A newer
    // one replaces one not yet confirmed.
    void RequestCountWrite(std::int32_t value);

    // One exchange without the pause that follows it: a pending write, else
    // a read. The thread repeats it; tests and fuzzers drive it directly.
    void Cycle();

    std::atomic<std::int32_t> LinkOk{0};        // written by the link thread only
    std::atomic<std::int32_t> WritePending{0};  // set by RequestCountWrite, cleared on confirmation
    std::unique_ptr<serial::SerialPort> PortHandle;
    std::int32_t PollInterval = 0;  // ms
    std::uint8_t ReplyBuffer[64] = {};
    std::uint8_t WriteFrame[64] = {};  // under the hand-over lock once the thread runs

protected:
    void Execute() override;  // Cycle and pause, for ever

private:
    void WriteExchange(const std::uint8_t* frame, std::uint32_t taken);
    void ReadExchange();

    // Guards WriteFrame, WritePending changes and writeSerial_. Never held
    // together with CountLock, never across port I/O.
    std::mutex writeLock_;
    std::uint32_t writeSerial_ = 0;  // requests handed over so far

    // The exchange before this one, on the link thread: whether its whole
    // reply came, and the request it wrote (0: a read).
    bool previousWhole_ = true;
    std::uint32_t previousWrite_ = 0;
};

extern TModbus* Link;
