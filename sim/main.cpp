// morvex-sim: the counting device on a pseudo-terminal or a serial port.
#include "sim/Device.h"
#include "sim/Line.h"
#include "sim/Options.h"
#include "sim/Server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <random>

namespace {

volatile std::sig_atomic_t stopRequested = 0;
int wakeWrite = -1;

extern "C" void OnStopSignal(int)
{
    const int saved = errno;
    stopRequested = 1;
    const char byte = 1;
    [[maybe_unused]] const auto n = write(wakeWrite, &byte, 1);
    errno = saved;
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

    // A stop signal wakes the loop, and any wait for a slow reader of our
    // output, through a pipe: the simulator ends on SIGTERM even when
    // nobody reads its log.
    int wake[2];
    if (pipe(wake) != 0) {
        std::perror("morvex-sim: pipe");
        return 1;
    }
    for (int fd : wake) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wakeWrite = wake[1];
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    // A reader of our output that goes away must not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    auto line = options->network != sim::Line::Network::None
                    ? sim::Line::Listen(options->listen, options->network, error)
                : options->port.empty() ? sim::Line::OpenPty(options->ptyLink, error)
                                        : sim::Line::OpenPort(options->port, options->baud, options->parity,
                                                              options->stopBits, error);
    if (!line) {
        std::fprintf(stderr, "morvex-sim: %s\n", error.c_str());
        return 1;
    }

    const std::uint64_t seed = options->seed ? *options->seed : (std::uint64_t{std::random_device{}()} << 32 | std::random_device{}());
    sim::Device device(*options, seed, sim::Clock::now());
    sim::Server server(device, *line, *options, STDOUT_FILENO, STDERR_FILENO);
    return server.Run(stopRequested, wake[0]);
}
