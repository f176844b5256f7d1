#include "sim/Server.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr std::size_t kMaxCommand = 4096;

timespec ToTimespec(Clock::duration d)
{
    using namespace std::chrono;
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

Server::Server(Device& device, Line& line, const Options& options, std::FILE* out, std::FILE* log)
    : device_(device)
    , line_(line)
    , framer_(SilenceFor(options.baud))
    , transmitter_(options.pace ? CharTimeFor(options.baud) : Clock::duration::zero())
    , exitOnEof_(options.exitOnEof)
    , out_(out)
    , log_(log)
    , start_(Clock::now())
{
}

void Server::Log(Clock::time_point now, const std::string& text)
{
    if (!device_.Verbose()) return;
    const double t = std::chrono::duration<double>(now - start_).count();
    std::fprintf(log_, "[%10.3f] %s\n", t, text.c_str());
    std::fflush(log_);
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
            text += " -> tx " + HexBytes(o.bytes);
            transmitter_.Queue(std::move(o.bytes), now + o.delay);
        }
        Log(now, text);
    }
}

bool Server::Transmit(Clock::time_point now)
{
    wantWrite_ = false;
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
        error_ = std::string("write to the line: ") + std::strerror(errno);
        return false;
    }
}

bool Server::ServeLine(Clock::time_point now)
{
    std::uint8_t buffer[512];
    while (true) {
        const ssize_t n = read(line_.Fd(), buffer, sizeof buffer);
        if (n > 0) {
            Take(framer_.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)), now), now);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        error_ = n == 0 ? "the line was hung up" : std::string("read from the line: ") + std::strerror(errno);
        return false;
    }
}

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
    while (!quit && (newline = commandBuffer_.find('\n')) != std::string::npos) {
        const std::string line = commandBuffer_.substr(0, newline);
        commandBuffer_.erase(0, newline + 1);
        const Device::CommandResult r = device_.Command(line, now);
        if (!r.answer.empty()) {
            std::fprintf(out_, "%s\n", r.answer.c_str());
            std::fflush(out_);
            Log(now, "command " + line + ": " + r.answer);
        }
        quit = r.quit;
    }
    if (commandBuffer_.size() > kMaxCommand) {
        commandBuffer_.clear();
        std::fprintf(out_, "error command too long\n");
        std::fflush(out_);
    }
    return true;
}

int Server::Run(const volatile std::sig_atomic_t& stop, const sigset_t& waitMask)
{
    const std::uint8_t address = device_.GetSlave().Address();
    Log(start_, "serving address " + std::to_string(address) + " on " + line_.Path() + ", seed " + std::to_string(device_.Seed()));
    std::fprintf(out_, "ready %s\n", line_.Path().c_str());
    std::fflush(out_);

    bool quit = false;
    while (!stop && !quit) {
        Clock::time_point now = Clock::now();
        if (!Transmit(now)) break;
        Take(framer_.Idle(now), now);

        std::optional<Clock::time_point> deadline = framer_.Deadline();
        if (!wantWrite_) {
            if (const auto t = transmitter_.Deadline(); t && (!deadline || *t < *deadline)) deadline = t;
        }
        timespec timeout{};
        if (deadline) timeout = ToTimespec(*deadline - now);

        pollfd fds[2] = {
            {line_.Fd(), static_cast<short>(POLLIN | (wantWrite_ ? POLLOUT : 0)), 0},
            {STDIN_FILENO, POLLIN, 0},
        };
        const int ready = ppoll(fds, stdinOpen_ ? 2 : 1, deadline ? &timeout : nullptr, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            error_ = std::string("ppoll: ") + std::strerror(errno);
            break;
        }
        now = Clock::now();
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
            if (!ServeLine(now)) break;
        }
        if (stdinOpen_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!ReadCommands(now, quit)) stdinOpen_ = false;
        }
    }
    if (!error_.empty()) {
        std::fprintf(log_, "morvex-sim: %s\n", error_.c_str());
        return 1;
    }
    return 0;
}

} // namespace sim
