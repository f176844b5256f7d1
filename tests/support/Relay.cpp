/*
 * Carries bytes between two pseudo-terminals on one thread and keeps a record of each direction.
 * Run waits on both masters and an eventfd, and Copy records and forwards what one side sent. The
 * mutex guards only the records, which readers get as copies; a write to the eventfd ends the
 * thread.
 */
#include "tests/support/Relay.h"

#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Relay::Relay()
{
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

Relay::~Relay()
{
    // Wakes poll at once. The eventfd is closed only after the join, since the thread polls it
    // until then.
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
}

Bytes Relay::FromLink() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return fromLink_;
}

Bytes Relay::FromDevice() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return fromDevice_;
}

void Relay::Clear()
{
    std::lock_guard<std::mutex> hold(mutex_);
    fromLink_.clear();
    fromDevice_.clear();
}

void Relay::Run()
{
    for (;;) {
        pollfd p[3] = {{link_.Master(), POLLIN, 0}, {device_.Master(), POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(p, 3, 100) < 0) continue;
        if (p[2].revents) return;
        // A side whose slave nobody holds reports a hang-up; wait for it.
        if ((p[0].revents | p[1].revents) & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (p[0].revents & POLLIN) Copy(link_, device_, fromLink_);
        if (p[1].revents & POLLIN) Copy(device_, link_, fromDevice_);
    }
}

void Relay::Copy(const Pty& from, const Pty& to, Bytes& record)
{
    std::uint8_t buffer[256];
    const ssize_t n = ::read(from.Master(), buffer, sizeof buffer);
    if (n <= 0) return;
    {
        // Recorded before it is sent, so a byte the peer has received is already in the record.
        std::lock_guard<std::mutex> hold(mutex_);
        record.insert(record.end(), buffer, buffer + n);
    }
    try {
        to.Send(Bytes(buffer, buffer + n));
    } catch (...) {
        // the other side is not open: the bytes are lost, as on a cable
    }
}
