#pragma once
// The count the link publishes, set and read under CountLock as the link
// thread and the board's tick do. The lock is made once and never destroyed,
// as on the board, since a link thread may outlive the test that started it.
#include <cstdint>
#include <mutex>

#include "link/Modbus.h"

inline void EnsureCountLock()
{
    if (!CountLock) CountLock = new std::mutex;
}

inline std::int32_t PublishedCount()
{
    std::lock_guard<std::mutex> hold(*CountLock);
    return SharedCount;
}

inline void SetPublishedCount(std::int32_t value)
{
    std::lock_guard<std::mutex> hold(*CountLock);
    SharedCount = value;
}
