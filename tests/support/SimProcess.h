#pragma once
// morvex-sim as its users run it: a child process driven through its
// control channel (one command, one answer line), ready once it said so.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

// The simulator this build made.
std::string SimProgram();

class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args,
                        ChildProcess::Errors errors = ChildProcess::Errors::Shown,
                        const std::string& program = SimProgram());

    // Whether it said "ready"; the device it serves, from that line or the
    // last Plug.
    bool Ready() const { return !device_.empty(); }
    const std::string& Device() const { return device_; }

    // One command and its answer; empty once the simulator ended.
    std::string Command(const std::string& command);
    // A command that must be answered "ok"; throws otherwise.
    void Order(const std::string& command);
    // The count it holds.
    std::int32_t Count();
    // One kind of fault on every request, or none.
    void Fault(const std::string& kind);
    // The counters of `stats`, by name.
    std::map<std::string, std::uint64_t> Stats();
    // A replugged USB adapter: the pseudo-terminal goes, and a new one comes
    // under the same link. Plug returns the new device; both throw unless
    // the simulator agrees.
    void Unplug();
    std::string Plug();
    // Real-time priority, for a device that stands for hardware and must not
    // answer late because the machine is busy; false if refused.
    bool MakeRealTime();

    ChildProcess& Process() { return process_; }

private:
    ChildProcess process_;
    std::string device_;
};
