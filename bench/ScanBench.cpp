// morvex-scan's estimate against the clock: scans of a port with nothing on
// it (a pseudo-terminal nobody answers on), each try waiting its whole
// share. For each plan: the estimate printed at the start, the time the
// scan took, and how far the time left shown before each try was from the
// time the rest really took. Prints figures and asserts nothing.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "link/SerialPort.h"
#include "scan/Plan.h"
#include "scan/Scanner.h"
#include "scan/SerialLine.h"
#include "tests/support/Pty.h"

namespace {

using Clock = std::chrono::steady_clock;
using serial::Parity;

struct Sample {
    Clock::time_point at;
    std::int64_t leftMs;
};

class Record : public scan::Watch {
public:
    std::vector<Sample> samples;
    void Trying(std::size_t, std::int64_t leftMs) override { samples.push_back({Clock::now(), leftMs}); }
};

struct Case {
    const char* name;
    std::vector<int> bauds;
    std::vector<Parity> parities;
    int addresses;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main()
{
    const Case cases[] = {
        {"9600 none, addresses 1-40", {9600}, {Parity::None}, 40},
        {"9600 and 19200, none and even, 1-10", {9600, 19200}, {Parity::None, Parity::Even}, 10},
        {"1200 and 115200, none and even, 1-8", {1200, 115200}, {Parity::None, Parity::Even}, 8},
        {"every rate and parity, 1-2", {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200},
         {Parity::None, Parity::Even, Parity::Odd, Parity::Mark}, 2},
    };
    std::printf("%-42s %6s %10s %10s %7s %14s\n", "plan", "tries", "estimate", "took", "ratio", "worst left off");
    for (const Case& c : cases) {
        Pty nothing;
        auto port = serial::PosixSerialPort::Open(nothing.SlavePath());
        if (!port) {
            std::fprintf(stderr, "no port\n");
            return 1;
        }
        std::vector<std::uint8_t> addresses;
        for (int a = 1; a <= c.addresses; ++a) addresses.push_back(static_cast<std::uint8_t>(a));
        const scan::Plan plan(scan::LineOrder(c.bauds, c.parities), addresses, 100);
        scan::SerialLine line(*port);
        scan::Scanner scanner(line, plan, 4, true);
        Record record;
        const auto start = Clock::now();
        scanner.Run(record);
        const auto end = Clock::now();
        // The time left shown against the rest's real time, while at least
        // a second was left (below that a few milliseconds are many per cent).
        double worst = 0;
        for (const Sample& s : record.samples) {
            const double real = Ms(end - s.at);
            if (real < 1000) continue;
            worst = std::max(worst, std::fabs(static_cast<double>(s.leftMs) - real) / real);
        }
        const double took = Ms(end - start);
        std::printf("%-42s %6zu %8lld ms %7.0f ms %7.3f %13.1f%%\n", c.name, plan.Tries(),
                    static_cast<long long>(plan.TotalMs()), took, took / static_cast<double>(plan.TotalMs()),
                    100 * worst);
    }
    return 0;
}
