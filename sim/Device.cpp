/*
 * Builds the counter, the fault plan and the slave from the options, then turns typed command
 * lines into changes to them. A command is split into its first word and the rest, and the word
 * picks the branch that parses the rest. Bad input comes back as an "error" answer. The caller
 * passes in the time, so a new count or rate counts from that moment.
 */
#include "sim/Device.h"

#include <cstdio>

namespace sim {

namespace {

std::string_view Strip(std::string_view text)
{
    const auto blank = " \t\r\n";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blank);
    return text.substr(first, last - first + 1);
}

} // namespace

Device::Device(const Options& options, std::uint64_t seed, Clock::time_point now)
    : counter_(options.count, now)
    , faults_(seed)
    , slave_(options.address, counter_, faults_, options.layout)
    , verbose_(options.verbose)
    , seed_(seed)
{
    counter_.SetRate(options.rate, now);
    faults_.SetChoices(options.faultKinds);
    if (!options.fault.empty()) SetFault(faults_, options.fault);
    // The rate comes after the fault because FaultPlan::SetRate looks at the mode: above 0 it
    // turns a plan that is still off to Random, but leaves a chosen mode alone.
    if (options.faultRate) faults_.SetRate(*options.faultRate);
}

Device::CommandResult Device::Command(std::string_view line, Clock::time_point now)
{
    line = Strip(line);
    if (line.empty()) return {};
    const auto space = line.find_first_of(" \t");
    // Without a blank, `space` is npos and the word is the whole line; "rate  2.5" gives "rate"
    // and "2.5".
    const std::string_view word = line.substr(0, space);
    const std::string_view arg = space == std::string_view::npos ? std::string_view{} : Strip(line.substr(space));
    const CommandResult ok{"ok", false};
    auto error = [&](std::string_view why) { return CommandResult{"error " + std::string(why), false}; };

    // Words that take no argument match only without one, so "get 5" ends up as an unknown
    // command.
    if (word == "get" && arg.empty()) return {"count " + std::to_string(counter_.Value(now)), false};
    if (word == "quit" && arg.empty()) return {"ok", true};
    if (word == "unplug" && arg.empty()) return {"", false, LineAction::Unplug};
    if (word == "plug" && arg.empty()) return {"", false, LineAction::Plug};
    if (word == "count") {
        const auto count = ParseCount(arg);
        if (!count) return error("count: a 32-bit count is needed");
        counter_.Set(*count, now);
        return ok;
    }
    if (word == "rate") {
        const auto rate = ParseRate(arg);
        // SetRate does the range check itself and leaves count and rate as they were when it
        // refuses.
        if (!rate || !counter_.SetRate(*rate, now)) return error("rate: a rate from 0 to 1000000 is needed");
        return ok;
    }
    if (word == "fault") {
        if (!SetFault(faults_, arg)) return error("fault: unknown fault");
        return ok;
    }
    if (word == "fault-rate") {
        const auto p = ParseProbability(arg);
        if (!p) return error("fault-rate: a probability from 0 to 1 is needed");
        faults_.SetRate(*p);
        return ok;
    }
    if (word == "fault-kinds") {
        if (arg == "all") {
            // An empty list is how the plan stores "all kinds".
            faults_.SetChoices({});
            return ok;
        }
        const auto kinds = ParseFaultList(arg);
        if (!kinds) return error("fault-kinds: a comma-separated list of faults is needed");
        faults_.SetChoices(*kinds);
        return ok;
    }
    if (word == "verbose") {
        if (arg != "on" && arg != "off") return error("verbose: on or off");
        verbose_ = arg == "on";
        return ok;
    }
    if (word == "stats" && arg.empty()) {
        const SlaveStats& s = slave_.Stats();
        // Seven counts of up to 20 digits take 140 characters and the labels 70, so the line fits
        // with its NUL.
        char text[256];
        std::snprintf(text, sizeof text,
            "stats requests=%llu replies=%llu writes=%llu exceptions=%llu faults=%llu ignored=%llu dropped=%llu",
            static_cast<unsigned long long>(s.requests), static_cast<unsigned long long>(s.replies),
            static_cast<unsigned long long>(s.writes), static_cast<unsigned long long>(s.exceptions),
            static_cast<unsigned long long>(s.faults), static_cast<unsigned long long>(s.ignored),
            static_cast<unsigned long long>(dropped_));
        return {text, false};
    }
    return error("unknown command: " + std::string(word));
}

} // namespace sim
