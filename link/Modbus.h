#pragma once
// The device link: a thread that polls the counting device for its count
// and writes the operator's corrections to it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/DeviceIdentity.h"
#include "link/Frames.h"
#include "link/LinkSettings.h"
#include "link/SerialPort.h"
#include "link/TcpPort.h"
#include "toolkit/Thread.h"

extern std::mutex* CountLock;     // created by start-up before Link; never destroyed
extern std::int32_t SharedCount;  // guarded by *CountLock

// Where the count in SharedCount came from, stored with it under CountLock,
// so that a reader books as production only the moves that are.
struct TCountOrigin {
    // The device that gave it: a new number for every other device the
    // port's name led to, the same again for one seen before.
    std::uint32_t device = 0;
    // The last correction (by the number RequestCountWrite gave it) that the
    // device had taken before the read of this count began, and the count
    // read last before it took: pieces counted up to there are the line's.
    std::uint32_t confirmed = 0;
    std::optional<std::int32_t> countBeforeConfirmed;
    // The last correction the device refused; not tied to the count.
    std::uint32_t refused = 0;
};
extern TCountOrigin SharedOrigin;  // guarded by *CountLock

class TModbus : public tk::Thread {
public:
    using Clock = std::chrono::steady_clock;

    TModbus();  // thread not started; all fields zero

    // Takes the settings and opens and sets up the port; false when it
    // cannot be had (missing, not a terminal, held by another program, empty
    // name, a malformed network address), with the reason on the log, or
    // once the thread runs. The settings are kept either way: with Reconnect
    // the thread, once started, keeps trying the port.
    // A network port (tcp://, rtu+tcp://) is only taken here: the thread,
    // once started, makes the connection, so a connect that takes its 3 s
    // never holds the caller. FirstConnection tells how that went.
    bool Open(const std::string& portName, const LinkSettings& settings);
    // The same for the usual device on the given line.
    bool OpenPort(const std::string& portName, int baudRate, const std::string& parityName,
                  const std::string& stopBitsName, int readTimeoutConstant, int pollInterval);

    // Whether the device takes corrections: not one read by input registers.
    bool AcceptsCorrections() const { return frames_.Writable(); }

    // User-interface thread: hands a correction to the link thread and
    // gives its number (from 1 on), by which SharedOrigin tells when the
    // device took or refused it. A newer one replaces one not yet confirmed.
    // Nothing, and 0, for a device that takes none.
    std::uint32_t RequestCountWrite(std::int32_t value);

    // One exchange without the pause that follows it: a pending write, else
    // a read. The thread repeats it; tests and fuzzers drive it directly.
    void Cycle();

    // Any thread: false while the thread runs and the device has given no
    // valid reply (a read, a write confirmation, an exception of its own) for
    // SilenceLimit, counted from the thread's start when none came yet; true
    // otherwise, also before the thread runs.
    bool Answering(Clock::time_point now) const;
    static constexpr std::chrono::seconds SilenceLimit{2};
    // The link's clock, which tests may set.
    Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }

    // Any thread: what keeps the port from serving, in words with its name
    // ("port COM1 (/dev/ttyS0) does not open: no such device ..."), as the
    // link last found it; empty while the port is open.
    std::string PortTrouble() const;

    // A network port's first connection: None for a serial port.
    enum class Connection : std::uint8_t { None, Pending, Made, Failed };
    Connection FirstConnection() const { return firstConnection_.load(std::memory_order_acquire); }
    // True once, the first time it is asked after the first connection
    // failed: the port message is due then.
    bool TakeFirstConnectionFailure();
    // Link thread, or a test with the thread not running: one connection
    // attempt to the network port; true once connected.
    bool ConnectNow();
    // While the connection is gone, with Reconnect, read time-outs in a row
    // without a byte that count it as dead: a pulled cable closes nothing.
    static constexpr unsigned SilentReadsOfADeadPeer = 3;

    // Opens tried so far, the first included; the link thread's retries of a
    // port it lost come one a second.
    std::uint64_t OpenAttempts() const { return openAttempts_.load(std::memory_order_relaxed); }

    // Where the link's lines go, one line each without its end; standard
    // error unless a test sets it. Set it, and the clock, before the thread runs.
    std::function<void(const std::string& line)> Log;
    void SetClockForTesting(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }
    // Where the identity of a device is read; "/sys" unless a test sets it.
    void SetSysRootForTesting(std::string root) { sysRoot_ = std::move(root); }

    // How often the thread looks whether the port's name still leads to the
    // device it holds.
    static constexpr std::chrono::seconds WatchEvery{2};

    std::atomic<std::int32_t> LinkOk{0};        // written by the link thread only
    std::atomic<std::int32_t> WritePending{0};  // set by RequestCountWrite, cleared on confirmation
    std::unique_ptr<serial::SerialPort> PortHandle;
    std::int32_t PollInterval = 0;  // ms
    std::uint8_t ReplyBuffer[64] = {};
    std::uint8_t WriteFrame[64] = {};  // under the hand-over lock once the thread runs

protected:
    void Execute() override;  // Cycle and pause, for ever; reopens a lost port with Reconnect

private:
    struct Correction {
        std::uint32_t number;
        std::int32_t value;
    };
    void WriteExchange(const std::uint8_t* frame, Correction taken);
    // `sent`: a correction that went out without being confirmed, which the
    // count read may show taken.
    void ReadExchange(std::optional<Correction> sent);
    // The device took or refused the correction `number`; it is no longer
    // pending unless a newer one was handed over.
    void Settle(std::uint32_t number);
    void Confirmed(std::uint32_t number);
    void Refused(const Correction& c, std::uint8_t code);

    // Makes `port` the link's, telling whether the device behind it is the
    // one the link had.
    void Adopt(std::unique_ptr<serial::PosixSerialPort> port);
    // Link thread, with Reconnect: whether the name still leads to the
    // device held, looked at every WatchEvery.
    bool NameStillLeadsHere();

    void Say(const std::string& line) const;
    std::string PortText() const;
    std::string Reason(serial::OpenFailure why, int error) const;
    // Opens the port by its name with the kept line settings.
    std::unique_ptr<serial::PosixSerialPort> OpenLine(serial::OpenFailure& why, int& error);
    // Link thread, while the port is lost: one try a second.
    void Reopen();
    // The same for a network port's connection, and its first one.
    void Reconnect();
    void FirstConnect();
    // After every exchange: the trace, what was wrong with the reply, and
    // whether it proves the device alive.
    void Judge(const std::uint8_t* request, std::size_t requestSize, std::chrono::system_clock::time_point sentAt,
               std::size_t got, std::size_t expected, bool valid);
    // The log's turns: the device falling silent or answering again, the
    // fault counts once a minute, the port going away.
    void Review(Clock::time_point now);

    // Guards WriteFrame, WritePending changes and writeSerial_. Never held
    // together with CountLock, never across port I/O.
    std::mutex writeLock_;
    std::uint32_t writeSerial_ = 0;  // requests handed over so far
    std::int32_t writeValue_ = 0;    // the newest one's value

    // The corrections' course, on the link thread.
    std::uint32_t confirmed_ = 0;   // the last one the device took
    std::uint32_t unanswered_ = 0;  // sent and not confirmed: a read goes before it goes again
    // The last count read that no correction since may have changed, and
    // that count when the last correction was confirmed.
    std::optional<std::int32_t> countBefore_;
    Clock::time_point countBeforeAt_{};
    std::optional<std::int32_t> countBeforeConfirmed_;

    // The exchange before this one, on the link thread: whether its whole
    // reply came, and the request it wrote (0: a read).
    bool previousWhole_ = true;
    std::uint32_t previousWrite_ = 0;

    // What Open was given.
    std::string portName_;
    std::optional<net::PortAddress> network_;  // a network port's address
    std::string malformed_;                    // why the value names no address
    std::atomic<Connection> firstConnection_{Connection::None};
    std::atomic<bool> failureTaken_{false};
    net::ConnectFailure saidConnect_ = net::ConnectFailure::None;
    std::string path_;
    LinkSettings settings_;
    CounterFrames frames_;
    std::function<Clock::time_point()> clock_;

    // The device held, on the link thread: its identity and number, and the
    // identities seen before with their numbers, the newest last.
    std::string sysRoot_ = "/sys";
    serial::DeviceIdentity identity_;
    std::uint32_t device_ = 0;
    std::vector<std::pair<serial::DeviceIdentity, std::uint32_t>> known_;
    std::uint32_t devicesSeen_ = 0;
    dev_t held_ = 0;  // the node held, for the watch; 0 for a port no name leads to
    Clock::time_point nextWatch_{};

    // Read by any thread: nanoseconds on the link's clock.
    std::atomic<bool> watching_{false};
    std::atomic<std::int64_t> watchFrom_{0};
    std::atomic<std::int64_t> lastReply_{INT64_MIN};
    std::atomic<std::uint64_t> openAttempts_{0};
    // What PortTrouble tells, in one word: the OpenFailure in the low byte,
    // kGone, and the errno of an Other from bit 16 on.
    std::atomic<std::uint32_t> trouble_{0};
    static constexpr std::uint32_t kGone = 0x100;
    void NoteTrouble(serial::OpenFailure why, int error);
    // Network troubles: kNet with the ConnectFailure in the low byte, or
    // kMalformed for a value that names no address.
    static constexpr std::uint32_t kNet = 0x200;
    static constexpr std::uint32_t kMalformed = 0x400;
    void NoteNetTrouble(net::ConnectFailure why, int error);
    std::string NetReason(std::uint32_t trouble) const;
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);

    // The log's state, on the link thread.
    bool saidAnswering_ = true;
    bool saidGone_ = false;
    bool everOpen_ = false;
    serial::OpenFailure saidWhy_ = serial::OpenFailure::None;
    struct Faults {
        std::uint64_t noReply = 0, shortReply = 0, badCrc = 0, otherAddress = 0;
        std::map<int, std::uint64_t> exceptions;  // by code
        bool Any() const { return noReply || shortReply || badCrc || otherAddress || !exceptions.empty(); }
    } faults_;
    bool faultLineSaid_ = false;
    Clock::time_point faultLineAt_{};
    std::chrono::system_clock::time_point faultsSince_{};
};

extern TModbus* Link;

// What a reader of the count takes in one go under CountLock: LinkOk, the
// count while it is 1 (from a valid reply, since LinkOk is set after the
// store), and the count's origin.
struct TReading {
    bool linkOk = false;
    std::int32_t count = 0;
    TCountOrigin origin;
};
TReading TakeReading(const TModbus& link);
