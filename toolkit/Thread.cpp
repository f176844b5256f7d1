#include "toolkit/Thread.h"

#include <thread>

namespace tk {

void Thread::Start()
{
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
    // Starting the thread publishes every field written before this call.
    std::thread([this] { Execute(); }).detach();
}

} // namespace tk
