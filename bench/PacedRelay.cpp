#include "bench/PacedRelay.h"

#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <sys/eventfd.h>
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
    toDevice_ = std::thread([this] { Carry(link_, device_); });
    toLink_ = std::thread([this] { Carry(device_, link_); });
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

void PacedRelay::Carry(const Pty& from, const Pty& to)
{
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
                // Bytes start when the line is free, not before they were written.
                lineFree = std::max(lineFree, Clock::now()) + n * byteTime_;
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
        }
    }
}
