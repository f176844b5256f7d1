#pragma once
// morvex-sim as a child process serving a given serial device, driven
// through its control channel (one command, one answer line).
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>

class Simulator {
public:
    Simulator(const std::string& program, const std::string& device, int baud, std::int32_t count);
    ~Simulator();  // ends it through end of input and waits for it
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Real-time priority for the device, which stands for hardware and must
    // not answer late because the machine is busy; false if refused.
    bool MakeRealTime();

    // Throws when the simulator answers nothing within a generous guard.
    std::string Command(const std::string& command);
    // The counters of `stats`, by name.
    std::map<std::string, std::uint64_t> Stats();

private:
    std::string Line();

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffered_;
};
