// systemd's side of the notify protocol for the end-to-end tests:
//   notify_listen NAME
// binds NAME (a path, or "@" and an abstract name), says "ready", then
// writes each line of each message that arrives as "PID MILLISECONDS LINE",
// the milliseconds on the monotonic clock. Runs until it is ended.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "tests/service/NotifySocket.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: notify_listen NAME\n");
        return 2;
    }
    TNotifySocket socket(argv[1]);
    if (!socket.Bound()) {
        std::perror(argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const auto m = socket.Receive(std::chrono::hours(1));
        if (!m) continue;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ms = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        std::size_t from = 0;
        while (from <= m->text.size()) {
            const std::size_t end = std::min(m->text.find('\n', from), m->text.size());
            std::printf("%d %lld %s\n", static_cast<int>(m->pid), ms, m->text.substr(from, end - from).c_str());
            from = end + 1;
        }
        std::fflush(stdout);
    }
}
