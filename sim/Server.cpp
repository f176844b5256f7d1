/*
 * Runs the device on its line from one ppoll loop, which waits for line bytes, commands, a new
 * master, a wake-up or the next time something falls due. Received bytes pass through a framer to
 * the device, and its replies are queued in the transmitter with a send time, to be written on a
 * later pass. The framers, the transmitter and wantWrite_ belong to one connection, so they are
 * cleared together when the master changes or the line is unplugged. A read or write failure ends
 * the loop, except over TCP, where only the master is dropped.
 */
#include "sim/Server.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr std::size_t kMaxCommand = 4096;

timespec ToTimespec(Clock::duration d)
{
    using namespace std::chrono;
    // A deadline already past must poll without waiting, and ppoll refuses a negative time.
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    const auto s = duration_cast<seconds>(d);
    return timespec{static_cast<time_t>(s.count()), static_cast<long>(duration_cast<nanoseconds>(d - s).count())};
}

} // namespace

std::string HexBytes(std::span<const std::uint8_t> bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// Silence and pace both derive from the baud rate; a zero character time sends without pacing.
// start_ is the zero of the log's time stamps.
Server::Server(Device& device, Line& line, const Options& options, int outFd, int logFd)
    : device_(device)
    , line_(line)
    , options_(options)
    , framer_(SilenceFor(options.baud))
    , transmitter_(options.pace ? CharTimeFor(options.baud) : Clock::duration::zero())
    , exitOnEof_(options.exitOnEof)
    , outFd_(outFd)
    , logFd_(logFd)
    , start_(Clock::now())
{
}

void Server::Say(int fd, std::string line)
{
    // Written only when the reader can take it, so a stop signal still gets
    // through to a simulator whose output nobody reads. A line that fits a
    // pipe's atomic size goes whole once the pipe reports room.
    if (line.size() >= PIPE_BUF) {
        // Leaves room for the three dots and the newline, so the longest line is exactly PIPE_BUF
        // bytes.
        line.resize(PIPE_BUF - 4);
        line += "...";
    }
    line += '\n';
    std::size_t done = 0;
    while (done < line.size()) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, wakeFd_ >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake byte is left unread, so Run finds it as well and checks its stop flag.
        if (fds[1].revents & POLLIN) return; // stopping: drop it
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

void Server::Log(Clock::time_point now, const std::string& text)
{
    if (!device_.Verbose()) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%10.3f] ", std::chrono::duration<double>(now - start_).count());
    Say(logFd_, stamp + text);
}

void Server::Take(const std::vector<FramerEvent>& events, Clock::time_point now)
{
    for (const FramerEvent& e : events) {
        if (e.kind == FramerEvent::Kind::Dropped) {
            device_.CountDropped();
            Log(now, "dropped " + std::to_string(e.droppedCount) + " bytes (" + e.reason + "): " + HexBytes(e.bytes));
            continue;
        }
        Outcome o = device_.Handle(e.bytes, now);
        std::string text = "rx " + HexBytes(e.bytes) + ": " + o.what;
        if (o.reply) {
            // The text is made before the bytes are moved into the queue, since o.bytes can't be
            // relied on afterwards.
            text += " -> tx " + HexBytes(o.bytes);
            transmitter_.Queue(std::move(o.bytes), now + o.delay);
        }
        Log(now, text);
    }
}

void Server::TakeMbap(std::span<const std::uint8_t> bytes, Clock::time_point now)
{
    std::size_t dropped = 0;
    // Requests cut before a bad header still come back and are answered, after the drop is logged.
    const auto requests = mbapFramer_.Feed(bytes, dropped);
    if (dropped) {
        device_.CountDropped();
        Log(now, "dropped " + std::to_string(dropped) + " bytes (no Modbus TCP header)");
    }
    for (const MbapRequest& r : requests) {
        Outcome o = device_.Handle(r.frame, now);
        std::string text = "rx [transaction " + std::to_string(r.transaction) + "] " + HexBytes(r.frame) + ": " + o.what;
        if (o.reply) {
            auto reply = MbapReply(r.transaction, o);
            text += " -> tx " + HexBytes(reply);
            transmitter_.Queue(std::move(reply), now + o.delay);
        }
        Log(now, text);
    }
}

void Server::AcceptMaster(Clock::time_point now)
{
    std::string why;
    const bool had = line_.Fd() >= 0;
    if (!line_.Accept(why)) {
        // An empty reason means there is nothing to report; the framers and the queue stay as they
        // are.
        if (!why.empty()) Log(now, why);
        return;
    }
    // What the master before left half done is not the new one's.
    framer_.Reset();
    mbapFramer_.Reset();
    transmitter_.Clear();
    wantWrite_ = false;
    Log(now, had ? "a new master connected; the one before is dropped" : "a master connected");
}

void Server::LoseMaster(Clock::time_point now, const std::string& why)
{
    line_.DropClient();
    framer_.Reset();
    mbapFramer_.Reset();
    transmitter_.Clear();
    wantWrite_ = false;
    Log(now, "the master went away (" + why + ")");
}

// Writes all that is due, and returns false only for a failure on a line that is not TCP, which
// ends Run. A full descriptor sets wantWrite_, so that Run waits for room. A lost TCP master
// counts as success, because the device goes on listening.
bool Server::Transmit(Clock::time_point now)
{
    wantWrite_ = false;
    if (line_.Fd() < 0) return true;
    while (true) {
        const auto due = transmitter_.Due(now);
        if (due.empty()) return true;
        const ssize_t n = write(line_.Fd(), due.data(), due.size());
        if (n > 0) {
            transmitter_.Sent(static_cast<std::size_t>(n), now);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wantWrite_ = true;
            return true;
        }
        if (line_.Framing() != Line::Network::None) {
            // The reason becomes text before LoseMaster runs, as closing the connection may change
            // errno.
            LoseMaster(now, std::strerror(errno));
            return true;
        }
        error_ = std::string("write to the line: ") + std::strerror(errno);
        return false;
    }
}

// Reads until the descriptor has no more, so it must be non-blocking. Serial lines and RTU over
// TCP share the framer that goes by silence; MBAP frames carry their own length. After LoseMaster
// it must return at once, since the descriptor is gone.
bool Server::ServeLine(Clock::time_point now)
{
    std::uint8_t buffer[512];
    while (true) {
        const ssize_t n = read(line_.Fd(), buffer, sizeof buffer);
        if (n > 0) {
            const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
            if (line_.Framing() == Line::Network::Mbap)
                TakeMbap(bytes, now);
            else
                Take(framer_.Feed(bytes, now), now);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (line_.Framing() != Line::Network::None) {
            // A master that closes is no end of the device.
            LoseMaster(now, n == 0 ? "closed" : std::strerror(errno));
            return true;
        }
        error_ = n == 0 ? "the line was hung up" : std::string("read from the line: ") + std::strerror(errno);
        return false;
    }
}

// Reads once per call, so a busy standard input can't hold up the line. False means a read error,
// on which Run stops reading commands but keeps serving.
bool Server::ReadCommands(Clock::time_point now, bool& quit)
{
    char buffer[1024];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
        stdinOpen_ = false;
        if (exitOnEof_) quit = true;
        return true;
    }
    commandBuffer_.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    // One read may bring several commands or part of one: "get", a newline and "sta" run get and
    // keep "sta" for the next call. Commands behind a quit are not run.
    while (!quit && (newline = commandBuffer_.find('\n')) != std::string::npos) {
        const std::string line = commandBuffer_.substr(0, newline);
        commandBuffer_.erase(0, newline + 1);
        Device::CommandResult r = device_.Command(line, now);
        // The device only names the action; Replug carries it out, and its answer replaces the
        // device's.
        if (r.line != Device::LineAction::None) r.answer = Replug(r.line);
        if (!r.answer.empty()) {
            Say(outFd_, r.answer);
            Log(now, "command " + line + ": " + r.answer);
        }
        quit = r.quit;
    }
    if (commandBuffer_.size() > kMaxCommand) {
        commandBuffer_.clear();
        Say(outFd_, "error command too long");
    }
    return true;
}

std::string Server::Replug(Device::LineAction action)
{
    std::string why;
    if (action == Device::LineAction::Unplug) {
        if (!line_.Unplug(why)) return "error unplug: " + why;
        // A request half received or a reply not yet sent went with the line.
        framer_.Reset();
        mbapFramer_.Reset();
        transmitter_.Clear();
        wantWrite_ = false;
        return "ok";
    }
    if (!line_.Plug(why)) return "error plug: " + why;
    // The path is told again because a new pseudo-terminal may have another name.
    return "ready " + line_.Path();
}

// Returns 1 after a line or poll failure, 0 after a stop or quit. The stop flag must be set before
// wakeFd becomes readable, so that the check after the wake-up sees it.
int Server::Run(const volatile std::sig_atomic_t& stop, int wakeFd)
{
    wakeFd_ = wakeFd;
    const std::uint8_t address = device_.GetSlave().Address();
    Log(start_, "serving address " + std::to_string(address) + " on " + line_.Path() + ", seed " + std::to_string(device_.Seed()));
    const RegisterLayout& layout = options_.layout;
    Log(start_, std::string(layout.readFunction == 0x04 ? "input" : "holding") + " registers " + std::to_string(layout.first)
            + ".." + std::to_string(layout.first + 1) + ", "
            + (layout.order == WordOrder::HighFirst ? "high" : "low") + " word first");
    const char parity = options_.parity == Parity::None ? 'N' : options_.parity == Parity::Odd ? 'O' : 'E';
    Log(start_, "line " + std::to_string(options_.baud) + " 8" + parity + std::to_string(options_.stopBits)
            + (line_.IsPort() ? "" : " (a pseudo-terminal has no parity or stop bits: only the baud rate times it)"));
    Say(outFd_, "ready " + line_.Path());

    bool quit = false;
    while (!stop && !quit) {
        Clock::time_point now = Clock::now();
        // Comes before the wait is worked out, since it decides wantWrite_.
        if (!Transmit(now)) break;
        // Lets the framer close a frame that silence has ended; its deadline, taken below, wakes
        // the loop for that.
        Take(framer_.Idle(now), now);

        std::optional<Clock::time_point> deadline = framer_.Deadline();
        // While the line is full, the transmitter's time has already come. Counting it would make
        // the loop spin, so POLLOUT wakes it instead.
        if (!wantWrite_) {
            if (const auto t = transmitter_.Deadline(); t && (!deadline || *t < *deadline)) deadline = t;
        }
        timespec timeout{};
        if (deadline) timeout = ToTimespec(*deadline - now);

        // While unplugged (or with no master connected) the line's
        // descriptor is -1, which poll passes over; so is the listener's
        // off TCP, and standard input's once it ended.
        pollfd fds[4] = {
            {wakeFd, POLLIN, 0},
            {line_.Fd(), static_cast<short>(POLLIN | (wantWrite_ ? POLLOUT : 0)), 0},
            {stdinOpen_ ? STDIN_FILENO : -1, POLLIN, 0},
            {line_.ListenFd(), POLLIN, 0},
        };
        const int ready = ppoll(fds, 4, deadline ? &timeout : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error_ = std::string("ppoll: ") + std::strerror(errno);
            break;
        }
        if (fds[0].revents & POLLIN) {
            char drain[16];
            // Read until it fails, so wakeFd must be non-blocking. Other ready descriptors are
            // reported again by the next ppoll.
            while (read(wakeFd, drain, sizeof drain) > 0) {
            }
            continue;
        }
        now = Clock::now();
        if (fds[1].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
            if (!ServeLine(now)) break;
        }
        // A closed pipe may report POLLHUP alone; the read then returns 0 and ReadCommands records
        // the end.
        if (stdinOpen_ && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!ReadCommands(now, quit)) stdinOpen_ = false;
        }
        // Done last, so that bytes ready from the present master are handled before a new one
        // replaces it.
        if (fds[3].revents & POLLIN) AcceptMaster(now);
    }
    if (!error_.empty()) {
        Say(logFd_, "morvex-sim: " + error_);
        return 1;
    }
    return 0;
}

} // namespace sim
