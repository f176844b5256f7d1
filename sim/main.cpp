// morvex-sim: the counting device on a pseudo-terminal or a serial port.
#include "sim/Device.h"
#include "sim/Line.h"
#include "sim/Options.h"
#include "sim/Server.h"

#include <csignal>
#include <cstdio>
#include <random>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void OnStopSignal(int)
{
    stopRequested = 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = sim::ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "morvex-sim: %s\n%s", error.c_str(), sim::Usage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(sim::Usage().c_str(), stdout);
        return 0;
    }

    // The stop signals only get through while the loop waits, so a stop is
    // never missed between its check and the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGHUP);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A reader of our output that goes away must not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    auto line = options->port.empty() ? sim::Line::OpenPty(options->ptyLink, error)
                                      : sim::Line::OpenPort(options->port, options->baud, error);
    if (!line) {
        std::fprintf(stderr, "morvex-sim: %s\n", error.c_str());
        return 1;
    }

    const std::uint64_t seed = options->seed ? *options->seed : (std::uint64_t{std::random_device{}()} << 32 | std::random_device{}());
    sim::Device device(*options, seed, sim::Clock::now());
    sim::Server server(device, *line, *options, stdout, stderr);
    return server.Run(stopRequested, waitMask);
}
