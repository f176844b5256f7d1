#include "service/EndSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace service {

namespace {

int g_pipe[2] = {-1, -1};

// Async-signal-safe only: one write, errno kept for whatever it interrupted.
// A full pipe already holds an end, so a byte lost there is no loss.
void OnEndSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool CatchEndSignals()
{
    if (g_pipe[0] >= 0) return true;
    // Never inherited by a child; the handler must never block on it.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // The link's reads and the store's writes go on rather than fail.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A launcher may have left them blocked; every thread started later
    // takes this mask.
    sigset_t ends;
    sigemptyset(&ends);
    sigaddset(&ends, SIGTERM);
    sigaddset(&ends, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
    return true;
}

int EndSignalsFd() { return g_pipe[0]; }

} // namespace service
