#pragma once
// Adapters pulled out and plugged in, played by pseudo-terminals under a
// name as udev keeps /dev/serial/by-id names, and what the link says of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
    // The link's lines come here.
    template <class Link>
    void Hear(Link& link)
    {
        link.Log = [this](const std::string& line) { Add(line); };
    }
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
    std::string All()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::string all;
        for (const auto& line : lines) all += line + "\n";
        return all;
    }
};

// This process's open descriptors: a link that loses a device keeps none.
inline int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// While the device is away, the link tries again about once a second, its
// thread sleeping between, and says `words` once, not at every try.
template <class Link>
void ExpectTriesOnceASecond(Link& link, Said& said, const std::string& words)
{
    const auto since = std::chrono::steady_clock::now();
    const auto before = link.OpenAttempts();
    ASSERT_TRUE(WaitFor([&] { return link.OpenAttempts() >= before + 3; }));
    const auto tries = link.OpenAttempts() - before;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - since).count();
    EXPECT_LE(tries, static_cast<std::uint64_t>(seconds) + 1) << "tried " << tries << " times in " << seconds << " s";
    EXPECT_EQ(said.Count(words), 1u) << "said once, not at every try";
}
