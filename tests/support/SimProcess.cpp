/*
 * Starts the simulator as a child process and turns its text answers into values. Command writes
 * one line and reads one back, and the other control calls go through it, so each answer belongs
 * to the command just sent. Those calls throw on an unexpected answer, while the constructor only
 * leaves the device path empty and Ready() false.
 */
#include "tests/support/SimProcess.h"

#include <sched.h>
#include <sstream>
#include <stdexcept>

std::string SimProgram()
{
    return MORVEX_SIM;
}

namespace {

std::vector<std::string> CommandLine(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv {program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

SimProcess::SimProcess(const std::vector<std::string>& args, ChildProcess::Errors errors, const std::string& program)
    : process_(CommandLine(program, args), errors)
{
    const std::string ready = process_.ReadLine().value_or("");
    if (ready.rfind("ready ", 0) == 0) device_ = ready.substr(6);
}

std::string SimProcess::Command(const std::string& command)
{
    process_.WriteLine(command);
    return process_.ReadLine().value_or("");
}

void SimProcess::Order(const std::string& command)
{
    const std::string answer = Command(command);
    if (answer != "ok") throw std::runtime_error("the simulator answered \"" + answer + "\" to " + command);
}

std::int32_t SimProcess::Count()
{
    const std::string answer = Command("get");
    if (answer.rfind("count ", 0) != 0) throw std::runtime_error("the simulator answered \"" + answer + "\" to get");
    // "count -12" gives -12; text that is no number makes stoll throw.
    return static_cast<std::int32_t>(std::stoll(answer.substr(6)));
}

void SimProcess::Fault(const std::string& kind)
{
    // The kind goes first, so that raising the rate from 0 does not start faults of an earlier
    // kind.
    Order("fault " + kind);
    Order(kind == "none" ? "fault-rate 0" : "fault-rate 1");
}

std::map<std::string, std::uint64_t> SimProcess::Stats()
{
    const std::string answer = Command("stats");
    if (answer.rfind("stats", 0) != 0) throw std::runtime_error("the simulator answered \"" + answer + "\" to stats");
    std::map<std::string, std::uint64_t> counters;
    // Drops the word "stats" only, so a bare answer gives an empty map; words without '=' are
    // passed over.
    std::istringstream words(answer.substr(5));
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) counters[word.substr(0, eq)] = std::stoull(word.substr(eq + 1));
    }
    return counters;
}

void SimProcess::Unplug()
{
    Order("unplug");
}

std::string SimProcess::Plug()
{
    // The answer is "ready" and a path, not "ok", so Order does not fit. Until this succeeds,
    // Device() still gives the old path.
    const std::string answer = Command("plug");
    if (answer.rfind("ready ", 0) != 0) throw std::runtime_error("the simulator answered \"" + answer + "\" to plug");
    device_ = answer.substr(6);
    return device_;
}

bool SimProcess::MakeRealTime()
{
    const sched_param priority {sched_get_priority_min(SCHED_FIFO)};
    return ::sched_setscheduler(process_.Pid(), SCHED_FIFO, &priority) == 0;
}
