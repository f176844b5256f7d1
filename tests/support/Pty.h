#pragma once
// A pseudo-terminal pair: a port opens the slave by its path, the test plays
// the device on the master.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Pty {
public:
    Pty();
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& SlavePath() const { return path_; }
    int Master() const { return master_; }
    void CloseMaster();

    // Throws when the slave side is not open.
    void Send(const std::vector<std::uint8_t>& bytes) const;
    // Up to `count` bytes that came from the slave side, waiting at most `within`.
    std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds within) const;

private:
    int master_ = -1;
    std::string path_;
};

// Waits, generously, until `count` bytes wait in the receive queue of `fd`;
// returns how many do.
int AwaitQueued(int fd, int count);
