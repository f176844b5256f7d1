#pragma once
// Adapters pulled out and plugged in, played by pseudo-terminals under a
// name as udev keeps /dev/serial/by-id names, and what the link says of it.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Points `name` at `target` in one step, as udev replaces a by-id link.
inline void PointAt(const std::string& name, const std::string& target)
{
    const std::string fresh = name + ".new";
    std::filesystem::remove(fresh);
    std::filesystem::create_symlink(target, fresh);
    std::filesystem::rename(fresh, name);
}

// Polls `done` until it holds, a minute at most.
template <class Done>
bool WaitFor(Done done, std::chrono::seconds within = std::chrono::seconds(60))
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The link's lines, kept. A link thread outlives its test: make this with
// new and leave it.
struct Said {
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(line);
    }
    std::size_t Count(const std::string& words)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::size_t n = 0;
        for (const auto& line : lines) n += line.find(words) != std::string::npos;
        return n;
    }
};
