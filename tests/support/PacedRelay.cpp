#include "tests/support/PacedRelay.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

timespec Until(Clock::time_point due)
{
    const auto left = std::max(Clock::duration::zero(), due - Clock::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

} // namespace

PacedRelay::PacedRelay(int baud, int bitsPerByte)
    : byteTime_(std::chrono::nanoseconds(1000000000LL * bitsPerByte / baud))
{
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_ < 0) throw std::runtime_error("eventfd");
    toDevice_ = std::thread([this] { Carry(link_, device_, link_times_, device_times_); });
    toLink_ = std::thread([this] { Carry(device_, link_, device_times_, link_times_); });
    const sched_param priority{sched_get_priority_min(SCHED_FIFO)};
    realTime_ = ::pthread_setschedparam(toDevice_.native_handle(), SCHED_FIFO, &priority) == 0 &&
                ::pthread_setschedparam(toLink_.native_handle(), SCHED_FIFO, &priority) == 0;
}

PacedRelay::~PacedRelay()
{
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    toDevice_.join();
    toLink_.join();
    ::close(stop_);
}

PacedRelay::Times PacedRelay::Direction::Get() const
{
    std::lock_guard<std::mutex> hold(mutex);
    Times t;
    t.frames = frames;
    t.lateMs = frames ? lateSum / frames : 0;
    t.turns = turns;
    t.turnaroundMs = turns ? turnSum / turns : 0;
    return t;
}

void PacedRelay::ResetTimes()
{
    for (Direction* d : {&link_times_, &device_times_}) {
        std::lock_guard<std::mutex> hold(d->mutex);
        d->frames = d->turns = 0;
        d->lateSum = d->turnSum = 0;
    }
}

void PacedRelay::Carry(const Pty& from, const Pty& to, Direction& self, Direction& other)
{
    const auto ns = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<std::uint8_t> wire;  // bytes on their way
    Clock::time_point lineFree{};    // when the last of them has crossed
    for (;;) {
        const timespec idle{0, 100000000};
        const timespec due = wire.empty() ? idle : Until(lineFree);
        pollfd p[2] = {{from.Master(), POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::ppoll(p, 2, &due, nullptr) < 0 && errno != EINTR) return;
        if (p[1].revents) return;

        if (p[0].revents & POLLIN) {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(from.Master(), buffer, sizeof buffer);
            if (n > 0) {
                const auto now = Clock::now();
                // The first frame from this side since one was handed to it.
                if (const std::int64_t handed = other.lastHandedNs.exchange(0); handed != 0 && wire.empty()) {
                    std::lock_guard<std::mutex> hold(self.mutex);
                    ++self.turns;
                    self.turnSum += ms(std::chrono::nanoseconds(ns(now) - handed));
                }
                // Bytes start when the line is free, not before they were written.
                lineFree = std::max(lineFree, now) + n * byteTime_;
                wire.insert(wire.end(), buffer, buffer + n);
            }
        } else if (p[0].revents & POLLHUP) {
            // Nobody holds this side's slave yet: poll would not wait, so
            // wait here, but never past the due time.
            const Clock::duration nap = std::chrono::milliseconds(1);
            std::this_thread::sleep_for(wire.empty() ? nap : std::min(nap, lineFree - Clock::now()));
        }

        // Handed on together once the last byte has crossed: the moment a
        // reader has a whole frame is exact, and a relay woken late cannot
        // open a gap inside a frame, which a real line never does and which
        // the device would take for the end of a frame.
        if (!wire.empty() && Clock::now() >= lineFree) {
            try {
                to.Send(wire);
            } catch (...) {
                // the other side is not open: the bytes are lost, as on a cable
            }
            wire.clear();
            const auto handed = Clock::now();
            self.lastHandedNs.store(ns(handed));
            std::lock_guard<std::mutex> hold(self.mutex);
            ++self.frames;
            self.lateSum += ms(handed - lineFree);
        }
    }
}
