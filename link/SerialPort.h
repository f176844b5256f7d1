#pragma once
// The port as the exchange sees it. Calls wait until done or timed out:
// - Read(N) returns on N bytes; once a byte has come, on a gap longer than
//   the interval time-out; at the latest after multiplier * N + constant ms.
//   It hands back what came, possibly nothing; a short read is not an error.
// - Write(N) gives up after multiplier * N + constant ms.
// - DiscardInput drops whatever waits in the receive queue.
// Tests and fuzzers put fakes in its place.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

#include "link/LineSettings.h"

namespace serial {

class SerialPort {
public:
    virtual ~SerialPort() = default;
    virtual std::size_t Read(std::uint8_t* data, std::size_t count) = 0;
    virtual std::size_t Write(const std::uint8_t* data, std::size_t count) = 0;
    virtual void DiscardInput() = 0;
    // The device went away for good (unplugged): nothing more will come
    // through this port, and it is worth opening the name again.
    virtual bool Gone() const { return false; }
    // Replies from the wire that answered no request of ours (another
    // transaction or unit over Modbus TCP), since last asked.
    virtual std::uint64_t TakeStrays() { return 0; }
    // The last request (or reply) as it went over the wire, for the trace,
    // where that is not the frame itself; empty otherwise.
    virtual std::string WireText(bool reply) const { (void)reply; return {}; }
};

// Why a port did not open, in the terms a technician acts on.
enum class OpenFailure : std::uint8_t {
    None,
    Missing,      // nothing by that name, or no device behind it
    Denied,       // the user may not open it (the dialout group)
    Held,         // another program has it
    NotTerminal,  // a file, a folder or a device that is no serial line
    Other,        // anything else; errno says what
};

// The reason in words, for the log.
std::string OpenFailureText(OpenFailure why, int error);

// A terminal device opened for exclusive use (flock), waits done with poll() against
// CLOCK_MONOTONIC deadlines. A device that went away (hang-up, EIO) makes
// every call return at once.
class PosixSerialPort final : public SerialPort {
public:
    // Null unless `path` is a terminal device that nobody else holds; then
    // `why` (and `error`, the errno behind it) say what stood in the way.
    static std::unique_ptr<PosixSerialPort> Open(const std::string& path, OpenFailure& why, int& error);
    static std::unique_ptr<PosixSerialPort> Open(const std::string& path);
    ~PosixSerialPort() override;

    // Results deliberately not reported: a driver that refuses a setting
    // still leaves a usable (or visibly failing) line.
    void Apply(const Dcb& block);
    // The block as last asked for; a driver may keep less of it (a
    // pseudo-terminal always reports 8 bits and no parity).
    const Dcb& Block() const { return block_; }
    void SetTimeouts(const CommTimeouts& timeouts) { timeouts_ = timeouts; }
    const CommTimeouts& Timeouts() const { return timeouts_; }
    int Handle() const { return fd_; }
    // The terminal's device number, as it was when opened.
    dev_t Number() const { return number_; }
    // Whether `path` still leads to this terminal: false once the name is
    // gone or names another node (a link moved, a number taken over).
    bool StillAt(const std::string& path) const;
    // Looks, without waiting, whether the device hung up; then Gone().
    bool HungUp();

    std::size_t Read(std::uint8_t* data, std::size_t count) override;
    std::size_t Write(const std::uint8_t* data, std::size_t count) override;
    void DiscardInput() override;
    // Set once a call met a hang-up or an error of the device itself (EIO);
    // from then on every call returns at once.
    bool Gone() const override { return gone_; }

private:
    explicit PosixSerialPort(int fd) : fd_(fd) {}
    int fd_;
    dev_t number_ = 0;
    Dcb block_;
    CommTimeouts timeouts_;
    // A byte's time on the line as last set up; zero until then.
    std::uint64_t byteNs_ = 0;
    bool gone_ = false;
};

} // namespace serial
