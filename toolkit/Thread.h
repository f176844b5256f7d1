#pragma once
// A thread object that is created suspended and started later, once.
// The board's link thread runs for the life of the process and is never
// joined: the object must outlive the thread, so keep it on the heap and
// never destroy it while the thread runs.
#include <atomic>

namespace tk {

class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    virtual ~Thread() = default;

    // Starts Execute on a thread of its own; later calls do nothing.
    void Start();
    bool Started() const { return started_.load(std::memory_order_acquire); }

protected:
    virtual void Execute() = 0;

private:
    std::atomic<bool> started_{false};
};

} // namespace tk
