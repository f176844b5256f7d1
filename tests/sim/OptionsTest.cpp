/*
 * Checks the way from command line to running device. Argument lists go through ParseOptions,
 * which yields either a set of options or an error text. Devices are then built from parsed
 * options, to see which fault mode and rate result, and one of them is driven through its text
 * commands. Time is passed in as a value, so the count moves just as far as a test says.
 */
#include "sim/Device.h"
#include "sim/Options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace std::chrono_literals;
using sim::Clock;
using sim::Options;

namespace {

std::optional<Options> Parse(std::vector<const char*> args, std::string& error)
{
    // Takes the place of the program name, as in the argv of main. The list is a copy, so the
    // caller's first entry is still the option itself.
    args.insert(args.begin(), "morvex-sim");
    return sim::ParseOptions(static_cast<int>(args.size()), args.data(), error);
}

const Clock::time_point t0 = Clock::time_point{} + 100s;

} // namespace

TEST(Options, ReadsEveryOption)
{
    std::string error;
    // Mixes both spellings, "--baud=19200" and "--parity odd". The value -5 shows that an argument
    // after an option that needs a value is taken as that value, even with a leading dash.
    const auto o = Parse({"--pty-link", "run/dev", "--baud=19200", "--parity", "odd", "--stop-bits=2", "--address", "17",
                             "--register", "65534", "--word-order", "LowFirst", "--read-function", "4", "--count", "-5",
                             "--rate", "2.5", "--pace", "-v", "--exit-on-eof", "--fault", "late:200", "--fault-rate",
                             "0.1", "--fault-kinds", "silent,noise:3", "--seed", "99"},
        error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->ptyLink, "run/dev");
    EXPECT_EQ(o->baud, 19200);
    EXPECT_EQ(o->parity, sim::Parity::Odd);
    EXPECT_EQ(o->stopBits, 2);
    EXPECT_EQ(o->address, 17);
    EXPECT_EQ(o->layout.first, 65534);
    EXPECT_EQ(o->layout.order, sim::WordOrder::LowFirst);
    EXPECT_EQ(o->layout.readFunction, 0x04);
    EXPECT_EQ(o->count, -5);
    EXPECT_EQ(o->rate, 2.5);
    EXPECT_TRUE(o->pace);
    EXPECT_TRUE(o->verbose);
    EXPECT_TRUE(o->exitOnEof);
    EXPECT_EQ(o->fault, "late:200");
    EXPECT_EQ(o->faultRate, 0.1);
    EXPECT_EQ(o->faultKinds.size(), 2u);
    EXPECT_EQ(o->seed, 99u);
    EXPECT_TRUE(o->port.empty());
}

TEST(Options, DefaultsToADeviceAtAddressOneStandingStill)
{
    std::string error;
    const auto o = Parse({}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->baud, 9600);
    EXPECT_EQ(o->parity, sim::Parity::None);
    EXPECT_EQ(o->stopBits, 1);
    EXPECT_EQ(o->address, 1);
    EXPECT_EQ(o->layout.first, 4);
    EXPECT_EQ(o->layout.order, sim::WordOrder::HighFirst);
    EXPECT_EQ(o->layout.readFunction, 0x03);
    EXPECT_EQ(o->count, 0);
    EXPECT_EQ(o->rate, 0);
    EXPECT_FALSE(o->pace || o->verbose || o->exitOnEof || o->help);
    EXPECT_TRUE(o->fault.empty());
    // Both are optional values, so this asks whether they were given, not whether they are zero. A
    // fault rate of 0 on the command line is a setting of its own.
    EXPECT_FALSE(o->faultRate || o->seed);
}

TEST(Options, RejectsWhatItCannotServe)
{
    // Many rows sit just outside a limit. The 32-bit count fills two registers, so 65534 is the
    // last first register and 65535 would run past the end. 4294967296 is one more than 32 bits
    // hold, and -2147483649 one less than the lowest signed value. Names have to match in case,
    // numbers are decimal without anything after them, and a switch such as --pace takes no value.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--pty-link"},
        {"--pty-link", ""},
        {"--pty-link", "a", "--port", "/dev/ttyS0"},
        {"--address", "0"},
        {"--address", "248"},
        {"--baud", "0"},
        {"--baud", "fast"},
        {"--parity", "mark"},
        {"--parity", "Odd"},
        {"--stop-bits", "1.5"},
        {"--stop-bits", "0"},
        {"--register", "-1"},
        {"--register", "65535"},
        {"--register", "0x10"},
        {"--word-order", "highfirst"},
        {"--word-order", "BigEndian"},
        {"--read-function", "0x04"},
        {"--read-function", "16"},
        {"--count", "4294967296"},
        {"--count", "-2147483649"},
        {"--count", "12a"},
        {"--rate", "-1"},
        {"--rate", "nan"},
        {"--rate", "2000000"},
        {"--fault", "sometimes"},
        {"--fault-rate", "1.5"},
        {"--fault-kinds", "none"},
        {"--seed", "-1"},
        {"--pace=yes"},
    };
    for (const auto& args : cases) {
        std::string error;
        EXPECT_FALSE(Parse(args, error)) << args[0];
        // A refusal without a text would leave the user guessing, so each row has to fill in the
        // error as well.
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

TEST(ParseCount, TakesTheUpperHalfAsThe32BitPattern)
{
    // Values from 2147483648 up are read as the bit pattern of a negative count: 4294967295 - 2^32
    // is -1. So one count can be written in two ways, as the next two lines show for the lowest
    // one.
    EXPECT_EQ(sim::ParseCount("4294967295"), -1);
    EXPECT_EQ(sim::ParseCount("2147483648"), INT32_MIN);
    EXPECT_EQ(sim::ParseCount("-2147483648"), INT32_MIN);
    EXPECT_EQ(sim::ParseCount("+12"), 12);
    EXPECT_FALSE(sim::ParseCount(""));
    EXPECT_FALSE(sim::ParseCount(" 1"));
}

TEST(Device, SetsUpFaultsFromTheCommandLine)
{
    struct Case {
        std::vector<const char*> args;
        sim::FaultPlan::Mode mode;
        double rate;
    };
    // A rate alone turns random faults on, but next to a fixed fault it just thins that one out.
    // "random" is taken here as a mode, though ParseFault refuses it as a fault. With a rate of 0
    // the mode stays Off, yet the rate reads 0.0 and not the 1.0 of a device that was given none.
    const Case cases[] = {
        {{}, sim::FaultPlan::Mode::Off, 1.0},
        {{"--fault", "late:100"}, sim::FaultPlan::Mode::Fixed, 1.0},
        {{"--fault-rate", "0.1"}, sim::FaultPlan::Mode::Random, 0.1},
        {{"--fault-rate", "0.1", "--fault", "late:100"}, sim::FaultPlan::Mode::Fixed, 0.1},
        {{"--fault", "random"}, sim::FaultPlan::Mode::Random, 1.0},
        {{"--fault-rate", "0"}, sim::FaultPlan::Mode::Off, 0.0},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto o = Parse(c.args, error);
        ASSERT_TRUE(o) << error;
        sim::Device device(*o, 1, t0);
        EXPECT_EQ(device.Faults().GetMode(), c.mode);
        EXPECT_EQ(device.Faults().Rate(), c.rate);
    }
}

TEST(Device, FollowsTheControlCommands)
{
    std::string error;
    const auto o = Parse({"--count", "10"}, error);
    sim::Device device(*o, 1, t0);

    struct Step {
        const char* line;
        const char* answer;
        std::function<bool(sim::Device&)> check;
    };
    // The steps share one device, so their order matters: a refused command is followed by a look
    // at what the last good one set, as with "rate -2" after "rate 2". Time stands at t0
    // throughout, so the count does not move between steps. The lowest count and rate 2 stay in
    // force for the check after the loop, where 1.5 s add 3 to give -2147483645.
    const Step steps[] = {
        {"get", "count 10", nullptr},
        {"  get \r", "count 10", nullptr},
        {"", "", nullptr},
        {"count 4294967295", "ok", nullptr},
        {"get", "count -1", nullptr},
        {"count -2147483648", "ok", nullptr},
        {"get", "count -2147483648", nullptr},
        {"count", "error count: a 32-bit count is needed", nullptr},
        {"count 1x", "error count: a 32-bit count is needed", nullptr},
        {"rate 2", "ok", [](sim::Device& d) { return d.GetCounter().Rate() == 2; }},
        {"rate -2", "error rate: a rate from 0 to 1000000 is needed", [](sim::Device& d) { return d.GetCounter().Rate() == 2; }},
        {"fault late:200", "ok", [](sim::Device& d) { return d.Faults().Fixed() == sim::Fault{sim::FaultKind::Late, 200}; }},
        {"fault-rate 0.5", "ok", [](sim::Device& d) { return d.Faults().Rate() == 0.5; }},
        {"fault-rate 2", "error fault-rate: a probability from 0 to 1 is needed", nullptr},
        {"fault wobble", "error fault: unknown fault", nullptr},
        {"fault none", "ok", [](sim::Device& d) { return d.Faults().GetMode() == sim::FaultPlan::Mode::Off; }},
        {"fault random", "ok", [](sim::Device& d) { return d.Faults().GetMode() == sim::FaultPlan::Mode::Random; }},
        {"fault-kinds silent,late:5", "ok", [](sim::Device& d) { return d.Faults().Choices().size() == 2; }},
        {"fault-kinds all", "ok", [](sim::Device& d) { return d.Faults().Choices().empty(); }},
        {"fault-kinds", "error fault-kinds: a comma-separated list of faults is needed", nullptr},
        {"verbose on", "ok", [](sim::Device& d) { return d.Verbose(); }},
        {"verbose off", "ok", [](sim::Device& d) { return !d.Verbose(); }},
        {"verbose maybe", "error verbose: on or off", nullptr},
        {"stats", "stats requests=0 replies=0 writes=0 exceptions=0 faults=0 ignored=0 dropped=0", nullptr},
        {"launch", "error unknown command: launch", nullptr},
        {"get 5", "error unknown command: get", nullptr},
        {"unplug now", "error unknown command: unplug", nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        const auto r = device.Command(s.line, t0);
        EXPECT_EQ(r.answer, s.answer);
        EXPECT_FALSE(r.quit);
        // Steps without a check hold an empty function, and calling that would throw.
        if (s.check) {
            EXPECT_TRUE(s.check(device));
        }
    }

    // The count runs at the rate set above, from the moment it was set.
    EXPECT_EQ(device.Command("get", t0 + 1500ms).answer, "count -2147483645");

    // Quit is answered like other commands; the flag beside the answer is what tells the caller to
    // stop.
    const auto r = device.Command("quit", t0);
    EXPECT_EQ(r.answer, "ok");
    EXPECT_TRUE(r.quit);
}
