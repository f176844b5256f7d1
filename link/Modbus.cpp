#include "link/Modbus.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "link/Log.h"

std::mutex* CountLock = nullptr;
std::int32_t SharedCount = 0;
TCountOrigin SharedOrigin;
TModbus* Link = nullptr;

namespace {

using std::chrono::system_clock;

std::int64_t Ns(TModbus::Clock::duration d) { return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }
std::int64_t Ns(TModbus::Clock::time_point t) { return Ns(t.time_since_epoch()); }

// A fault line changes at most once a minute, whatever the faults' pace.
constexpr std::chrono::seconds FaultLineEvery{60};
// A lost port is tried again this often, and the thread sleeps meanwhile.
constexpr std::chrono::seconds ReopenEvery{1};
// Identities of devices remembered, so that one coming back gets its number again.
constexpr std::size_t KnownDevices = 8;

// No line makes more pieces than this a second (nor a burst beyond the
// slack): a count further above a correction than that since the read
// before is no rise from it.
constexpr double FastestLine = 10000;
constexpr double RiseSlack = 100;

// Whether a count read after a correction went out unconfirmed shows that
// the device took it: the value itself, or risen from it (by what a line
// can make in `seconds` since the read before) and not from the count
// before. A count that fits both (a small correction upwards on a fast
// line) is taken as taken: sending it again would wipe pieces.
bool CorrectionTook(std::int32_t count, std::int32_t value, std::optional<std::int32_t> before, double seconds)
{
    if (count == value) return true;
    if (!before || count < value) return false;
    const double rise = static_cast<double>(count) - value;
    if (rise > RiseSlack + FastestLine * std::max(seconds, 0.0)) return false;
    return value >= *before || count < *before;
}

// Exceptions that say "not now" rather than "no": the write goes again.
bool Passing(std::uint8_t code) { return code == 5 || code == 6; }  // acknowledge, busy

std::string ExceptionText(std::uint8_t code)
{
    switch (code) {
    case 1: return "exception 1: illegal function";
    case 2: return "exception 2: illegal data address";
    case 3: return "exception 3: illegal data value";
    case 4: return "exception 4: device failure";
    default: return "exception " + std::to_string(code);
    }
}

} // namespace

TModbus::TModbus() = default;

TReading TakeReading(const TModbus& link)
{
    TReading r;
    std::lock_guard<std::mutex> hold(*CountLock);
    r.linkOk = link.LinkOk.load() != 0;
    if (r.linkOk) r.count = SharedCount;
    r.origin = SharedOrigin;
    return r;
}

bool TModbus::Open(const std::string& portName, const LinkSettings& settings)
{
    // Replacing the port under a running exchange is not possible safely,
    // and a std::thread cannot be suspended.
    if (Started()) return false;

    portName_ = portName;
    settings_ = settings;
    frames_ = CounterFrames(settings.Counter);
    PollInterval = settings.PollPause;
    PortHandle.reset();
    network_ = net::ParsePortValue(portName, malformed_);
    if (!network_) {
        // Never looked up under /dev: it was meant for the network.
        path_ = portName;
        trouble_.store(kMalformed, std::memory_order_relaxed);
        Say(WallTime(system_clock::now()) + " link: " + PortText() + " does not open: " + NetReason(kMalformed));
        return false;
    }
    if (network_->kind != net::PortKind::Serial) {
        path_ = portName;
        firstConnection_.store(Connection::Pending, std::memory_order_release);
        WritePending.store(0);
        LinkOk.store(0);
        return true;
    }
    network_.reset();
    path_ = serial::DevicePathForName(portName);
    if (settings.Baud <= 0) return false;  // the time-outs divide by it
    serial::OpenFailure why;
    int error;
    auto port = OpenLine(why, error);
    NoteTrouble(why, error);
    if (!port) {
        Say(WallTime(system_clock::now()) + " link: " + PortText() + " does not open: " + Reason(why, error));
        saidWhy_ = why;
        return false;
    }
    Adopt(std::move(port));
    everOpen_ = true;

    WritePending.store(0);
    LinkOk.store(0);
    return true;
}

bool TModbus::OpenPort(const std::string& portName, int baudRate, const std::string& parityName,
                       const std::string& stopBitsName, int readTimeoutConstant, int pollInterval)
{
    LinkSettings settings;
    settings.Baud = baudRate;
    settings.ParityCode = serial::ParityFromName(parityName);
    settings.StopBitsCode = serial::StopBitsFromName(stopBitsName);
    settings.ReadTimeout = readTimeoutConstant;
    settings.PollPause = pollInterval;
    return Open(portName, settings);
}

std::unique_ptr<serial::PosixSerialPort> TModbus::OpenLine(serial::OpenFailure& why, int& error)
{
    openAttempts_.fetch_add(1, std::memory_order_relaxed);
    auto port = serial::PosixSerialPort::Open(path_, why, error);
    if (!port) return nullptr;
    port->Apply(serial::MakeDcb(settings_.Baud, settings_.ParityCode, settings_.StopBitsCode));
    // Queue sizes are the driver's own on Linux; nothing to ask for.
    port->SetTimeouts(serial::TimeoutsForBaud(settings_.Baud, settings_.ReadTimeout));
    return port;
}

void TModbus::Adopt(std::unique_ptr<serial::PosixSerialPort> port)
{
    serial::DeviceIdentity identity = serial::IdentityOf(port->Number(), sysRoot_);
    if (device_ != 0 && !(identity == identity_)) {
        // Only a by-id name keeps to one adapter whatever else is plugged in.
        const bool byId = portName_.starts_with("/dev/serial/by-id/");
        Say(WallTime(system_clock::now()) + " link: " + PortText() + ": another device is behind this name now (" +
            identity.Text() + "; before, " + identity_.Text() + "); its count is taken as it stands, not as pieces made" +
            (byId ? "" : "; a /dev/serial/by-id name in Program/Port keeps to one adapter"));
    }
    if (device_ == 0 || !(identity == identity_)) {
        // Its count says nothing of the last device's, nor of a correction sent there.
        countBefore_.reset();
        const auto seen = std::find_if(known_.begin(), known_.end(), [&](const auto& k) { return k.first == identity; });
        if (seen != known_.end()) {
            device_ = seen->second;
            known_.erase(seen);
        } else {
            device_ = ++devicesSeen_;
            if (known_.size() >= KnownDevices) known_.erase(known_.begin());
        }
        known_.emplace_back(identity, device_);
        identity_ = std::move(identity);
    }
    held_ = port->Number();
    nextWatch_ = Now() + WatchEvery;
    PortHandle = std::move(port);
}

bool TModbus::ConnectNow()
{
    if (!network_) return false;
    openAttempts_.fetch_add(1, std::memory_order_relaxed);
    net::ConnectFailure why;
    int error;
    auto port = net::TcpPort::Open(*network_, why, error);
    NoteNetTrouble(why, error);
    if (!port) return false;
    port->SetReadTimeout(std::chrono::milliseconds(settings_.ReadTimeout));
    // Without Reconnect a silent peer keeps its connection, as a silent
    // line keeps its port.
    if (settings_.Reconnect) port->SetSilentLimit(SilentReadsOfADeadPeer);
    // What stands behind an address cannot be told: one device, whatever
    // answers there.
    if (device_ == 0) device_ = ++devicesSeen_;
    held_ = 0;
    PortHandle = std::move(port);
    return true;
}

bool TModbus::TakeFirstConnectionFailure()
{
    return FirstConnection() == Connection::Failed && !failureTaken_.exchange(true);
}

void TModbus::NoteNetTrouble(net::ConnectFailure why, int error)
{
    trouble_.store(why == net::ConnectFailure::None
                       ? 0
                       : kNet | static_cast<std::uint32_t>(why) | (static_cast<std::uint32_t>(error) << 16),
                   std::memory_order_relaxed);
}

std::string TModbus::NetReason(std::uint32_t trouble) const
{
    if (trouble & kMalformed) return "\"" + portName_ + "\" is no network address: " + malformed_;
    return net::ConnectFailureText(static_cast<net::ConnectFailure>(trouble & 0xff), static_cast<int>(trouble >> 16));
}

bool TModbus::NameStillLeadsHere()
{
    if (held_ == 0 || Now() < nextWatch_) return true;
    nextWatch_ = Now() + WatchEvery;
    auto* port = dynamic_cast<serial::PosixSerialPort*>(PortHandle.get());
    // A device that hung up went away, and is said so; its name moving was
    // only udev following.
    return !port || port->StillAt(path_) || port->HungUp();
}

std::uint32_t TModbus::RequestCountWrite(std::int32_t value)
{
    if (!frames_.Writable()) return 0;
    std::lock_guard<std::mutex> hold(writeLock_);
    frames_.BuildWrite(value, WriteFrame);
    writeValue_ = value;
    if (++writeSerial_ == 0) ++writeSerial_;  // 0 is no correction
    WritePending.store(1);
    return writeSerial_;
}

void TModbus::Cycle()
{
    if (!PortHandle) return;
    std::uint8_t frame[WriteRequestSize];
    Correction taken{0, 0};
    bool pending = false;
    {
        // The frame goes out from a private copy, so RequestCountWrite may
        // rewrite WriteFrame meanwhile without tearing what is on the line.
        std::lock_guard<std::mutex> hold(writeLock_);
        if (WritePending.load() != 0) {
            pending = true;
            std::memcpy(frame, WriteFrame, WriteRequestSize);
            taken = {writeSerial_, writeValue_};
        }
    }
    // A correction that went unconfirmed goes again only after a read: the
    // line keeps being counted, and the read may show that it took.
    if (pending && taken.number != unanswered_)
        WriteExchange(frame, taken);
    else
        ReadExchange(pending ? std::optional<Correction>(taken) : std::nullopt);
    Review(Now());
}

void TModbus::Settle(std::uint32_t number)
{
    std::lock_guard<std::mutex> hold(writeLock_);
    // A request handed over after this one was taken must still go out.
    if (writeSerial_ == number) WritePending.store(0);
}

void TModbus::Confirmed(std::uint32_t number)
{
    confirmed_ = number;
    countBeforeConfirmed_ = countBefore_;
    Settle(number);
}

void TModbus::Refused(const Correction& c, std::uint8_t code)
{
    Settle(c.number);
    {
        std::lock_guard<std::mutex> hold(*CountLock);
        SharedOrigin.refused = c.number;
    }
    Say(WallTime(system_clock::now()) + " link: " + PortText() + ": the device refused the correction to " +
        std::to_string(c.value) + " (" + ExceptionText(code) +
        "); it is not sent again; see whether the device lets the registers at Program/Register be written");
}

void TModbus::WriteExchange(const std::uint8_t* frame, Correction taken)
{
    // Bytes waiting now answer an earlier request (a reply that came after
    // its read gave up), never this one.
    PortHandle->DiscardInput();
    PortHandle->Write(frame, WriteRequestSize);
    const auto sentAt = settings_.Trace ? system_clock::now() : system_clock::time_point{};
    const std::size_t got = PortHandle->Read(ReplyBuffer, WriteReplySize);
    // The reply an exchange gave up on may still come, after the discard and
    // into this read; a write reply names no value, so taken for this one it
    // would confirm a correction the device refused (busy, say). Only a reply
    // to this same request may confirm it then; otherwise it goes once more.
    const bool mayBeOlder = !previousWhole_ && previousWrite_ != taken.number;
    const bool exception = ClassifyReply(ReplyBuffer, got, WriteReplySize, frames_.Map().Address) == ReplyFault::Exception;
    previousWhole_ = got == WriteReplySize || exception;
    previousWrite_ = taken.number;
    const bool valid = frames_.AcceptWrite(ReplyBuffer, got, frame);
    // The device's own "no" to this function is final: sent again it would
    // only be refused again, for ever.
    const bool refused = !mayBeOlder && exception && ReplyBuffer[1] == (frame[1] | 0x80) && !Passing(ReplyBuffer[2]);
    unanswered_ = 0;
    if (valid && !mayBeOlder) {
        Confirmed(taken.number);
    } else if (refused) {
        Refused(taken, ReplyBuffer[2]);
    } else {
        unanswered_ = taken.number;  // a read first, then the same frame again
    }
    Judge(frame, WriteRequestSize, sentAt, got, WriteReplySize, valid);
}

void TModbus::ReadExchange(std::optional<Correction> sent)
{
    PortHandle->DiscardInput();  // an earlier request's late reply, as before a write
    PortHandle->Write(frames_.ReadFrame(), ReadRequestSize);
    const auto sentAt = settings_.Trace ? system_clock::now() : system_clock::time_point{};
    const std::size_t got = PortHandle->Read(ReplyBuffer, ReadReplySize);
    previousWhole_ = got == ReadReplySize ||
                     ClassifyReply(ReplyBuffer, got, ReadReplySize, frames_.Map().Address) == ReplyFault::Exception;
    previousWrite_ = 0;
    unanswered_ = 0;
    std::int32_t count = 0;
    const bool valid = frames_.AcceptRead(ReplyBuffer, got, count);
    if (!valid) {
        LinkOk.store(0);
    } else {
        const auto readAt = Now();
        const double since = std::chrono::duration<double>(readAt - countBeforeAt_).count();
        if (sent && CorrectionTook(count, sent->value, countBefore_, since)) {
            // Its confirmation was lost: sent again, it would wipe the
            // pieces counted since.
            Confirmed(sent->number);
        }
        countBefore_ = count;
        countBeforeAt_ = readAt;
        {
            std::lock_guard<std::mutex> hold(*CountLock);
            SharedCount = count;
            SharedOrigin.device = device_;
            SharedOrigin.confirmed = confirmed_;
            SharedOrigin.countBeforeConfirmed = countBeforeConfirmed_;
        }
        // After the store: a reader that sees 1 finds a valid count.
        LinkOk.store(1);
    }
    Judge(frames_.ReadFrame(), ReadRequestSize, sentAt, got, ReadReplySize, valid);
}

void TModbus::Judge(const std::uint8_t* request, std::size_t requestSize, std::chrono::system_clock::time_point sentAt,
                    std::size_t got, std::size_t expected, bool valid)
{
    if (settings_.Trace) {
        // Over Modbus TCP the wire holds the MBAP header and no CRC.
        const std::string sent = PortHandle->WireText(false);
        const std::string came = PortHandle->WireText(true);
        Say(WallTime(sentAt, true) + " link: > " + (sent.empty() ? HexText(request, requestSize) : sent));
        Say(WallTime(system_clock::now(), true) + " link: < " +
            (came.empty() ? HexText(ReplyBuffer, got) : came));
    }
    // Replies to no request of ours (another transaction or unit) count as
    // from another address; one of them is no silence.
    const bool hadFaults = faults_.Any();
    const std::uint64_t strays = PortHandle->TakeStrays();
    faults_.otherAddress += strays;
    ReplyFault fault = valid ? ReplyFault::None : ClassifyReply(ReplyBuffer, got, expected, frames_.Map().Address);
    if (fault == ReplyFault::NoReply && strays) fault = ReplyFault::None;
    if (valid || fault == ReplyFault::Exception) lastReply_.store(Ns(Now()), std::memory_order_relaxed);
    switch (fault) {
    case ReplyFault::None: break;
    case ReplyFault::NoReply: ++faults_.noReply; break;
    case ReplyFault::Short: ++faults_.shortReply; break;
    case ReplyFault::BadCrc: ++faults_.badCrc; break;
    case ReplyFault::Exception: ++faults_.exceptions[ReplyBuffer[2]]; break;
    case ReplyFault::OtherAddress: ++faults_.otherAddress; break;
    }
    if (!hadFaults && faults_.Any()) faultsSince_ = system_clock::now();
}

bool TModbus::Answering(Clock::time_point now) const
{
    if (!watching_.load(std::memory_order_acquire)) return true;
    const std::int64_t since =
        std::max(watchFrom_.load(std::memory_order_relaxed), lastReply_.load(std::memory_order_relaxed));
    return Ns(now) - since < Ns(SilenceLimit);
}

void TModbus::Say(const std::string& line) const
{
    if (Log)
        Log(line);
    else
        WriteErrorLine(line);
}

std::string TModbus::Reason(serial::OpenFailure why, int error) const
{
    if (portName_.empty()) return "no port is named in the settings (Program/Port)";
    return serial::OpenFailureText(why, error);
}

void TModbus::NoteTrouble(serial::OpenFailure why, int error)
{
    trouble_.store(static_cast<std::uint32_t>(why) | (static_cast<std::uint32_t>(error) << 16),
                   std::memory_order_relaxed);
}

std::string TModbus::PortTrouble() const
{
    const std::uint32_t trouble = trouble_.load(std::memory_order_relaxed);
    if (trouble & kGone) return PortText() + (network_ ? ": the connection was lost" : ": the device went away");
    if (trouble & (kNet | kMalformed))
        return PortText() + (trouble & kMalformed ? " does not open: " : " does not connect: ") + NetReason(trouble);
    const auto why = static_cast<serial::OpenFailure>(trouble & 0xff);
    if (why == serial::OpenFailure::None) return {};
    return PortText() + " does not open: " + Reason(why, static_cast<int>(trouble >> 16));
}

std::string TModbus::PortText() const
{
    if (portName_.empty()) return "port \"\"";
    if (path_ == portName_) return "port " + portName_;
    return "port " + portName_ + " (" + path_ + ")";
}

void TModbus::Review(Clock::time_point now)
{
    // Runs after every exchange: the wall clock is read only for a line.
    const auto at = [] { return WallTime(system_clock::now()); };
    if (PortHandle && PortHandle->Gone() && !saidGone_) {
        saidGone_ = true;
        trouble_.store(kGone, std::memory_order_relaxed);
        if (network_)
            Say(at() + " link: " + PortText() + ": the connection was lost" +
                (settings_.Reconnect ? "; trying to connect again once a second"
                                     : "; it is not made again while the board runs (Reconnect=0)"));
        else
            Say(at() + " link: " + PortText() + ": the device went away" +
                (settings_.Reconnect ? "; trying to open it again once a second"
                                     : "; it is not opened again while the board runs (Reconnect=0)"));
    }
    const bool answering = Answering(now);
    if (answering != saidAnswering_) {
        saidAnswering_ = answering;
        Say(at() + " link: " + PortText() +
            (answering ? ": the device answers again" : ": the device does not answer (no valid reply for 2 s)"));
    }
    if (faults_.Any() && (!faultLineSaid_ || now - faultLineAt_ >= FaultLineEvery)) {
        std::string line = at() + " link: " + PortText() + ": faults since " + WallTime(faultsSince_) + ":";
        auto item = [&line, first = true](const std::string& kind, std::uint64_t n) mutable {
            if (!n) return;
            line += (first ? " " : ", ") + kind + " " + std::to_string(n);
            first = false;
        };
        item("no reply", faults_.noReply);
        item("short reply", faults_.shortReply);
        item("bad CRC", faults_.badCrc);
        for (const auto& [code, n] : faults_.exceptions) item("exception " + std::to_string(code), n);
        item("other address", faults_.otherAddress);
        Say(line);
        faults_ = {};
        faultLineSaid_ = true;
        faultLineAt_ = now;
    }
}

void TModbus::Reopen()
{
    if (PortHandle) {
        Review(Now());  // says that it went away
        PortHandle.reset();
    }
    LinkOk.store(0);
    std::this_thread::sleep_for(ReopenEvery);
    if (network_) {
        Reconnect();
        return;
    }
    serial::OpenFailure why;
    int error;
    auto port = OpenLine(why, error);
    // Once the device went away, a port that does not open says why.
    NoteTrouble(why, error);
    // The wall clock is read only for a line: most tries say nothing.
    const auto at = [] { return WallTime(system_clock::now()); };
    if (port) {
        Adopt(std::move(port));
        saidGone_ = false;
        saidWhy_ = serial::OpenFailure::None;
        Say(at() + " link: " + PortText() + (everOpen_ ? " is open again" : " is open"));
        everOpen_ = true;
    } else if (why != saidWhy_) {
        saidWhy_ = why;
        Say(at() + " link: " + PortText() + " does not open: " + Reason(why, error));
    }
    Review(Now());
}

void TModbus::Reconnect()
{
    const auto at = [] { return WallTime(system_clock::now()); };
    if (ConnectNow()) {
        saidGone_ = false;
        saidConnect_ = net::ConnectFailure::None;
        Say(at() + " link: " + PortText() + (everOpen_ ? " is connected again" : " is connected"));
        everOpen_ = true;
    } else {
        const auto why = static_cast<net::ConnectFailure>(trouble_.load(std::memory_order_relaxed) & 0xff);
        if (why != saidConnect_) {
            saidConnect_ = why;
            Say(at() + " link: " + PortText() + " does not connect: " + NetReason(trouble_.load()));
        }
    }
    Review(Now());
}

void TModbus::FirstConnect()
{
    if (ConnectNow()) {
        everOpen_ = true;
        firstConnection_.store(Connection::Made, std::memory_order_release);
        return;
    }
    const std::uint32_t trouble = trouble_.load(std::memory_order_relaxed);
    saidConnect_ = static_cast<net::ConnectFailure>(trouble & 0xff);
    Say(WallTime(system_clock::now()) + " link: " + PortText() + " does not connect: " + NetReason(trouble) +
        (settings_.Reconnect ? "; trying again once a second" : "; it is not tried again while the board runs (Reconnect=0)"));
    firstConnection_.store(Connection::Failed, std::memory_order_release);
}

void TModbus::Execute()
{
    watchFrom_.store(Ns(Now()), std::memory_order_relaxed);
    watching_.store(true, std::memory_order_release);
    if (network_ && !PortHandle) FirstConnect();
    // Without Reconnect a port never had stays so: nothing to do, ever.
    while (!PortHandle && !settings_.Reconnect) std::this_thread::sleep_for(std::chrono::hours(1));
    for (;;) {
        if (settings_.Reconnect && PortHandle && !PortHandle->Gone() && !NameStillLeadsHere()) {
            Say(WallTime(system_clock::now()) + " link: " + PortText() +
                ": the name no longer leads to the device the board holds; it is opened again");
            PortHandle.reset();
        }
        if (settings_.Reconnect && (!PortHandle || PortHandle->Gone())) {
            Reopen();
            continue;
        }
        Cycle();
        std::this_thread::sleep_for(std::chrono::milliseconds(PollInterval));
    }
}
