#include "link/Log.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unistd.h>

void WriteErrorLine(std::string_view line)
{
    // A pipe nobody reads must not stop the count: a line that cannot go
    // out at once is dropped. Nobody would have read it either.
    pollfd p {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
    std::string whole(line);
    whole += '\n';
    // A pipe takes up to PIPE_BUF bytes at once whole; longer lines may be
    // split by the kernel but still go out in order.
    std::size_t sent = 0;
    while (sent < whole.size()) {
        const ssize_t n = ::write(STDERR_FILENO, whole.data() + sent, whole.size() - sent);
        if (n > 0) sent += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else return;  // nowhere to write: the board goes on
    }
}

void WriteErrorLines(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        WriteErrorLine(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::string WallTime(std::chrono::system_clock::time_point when, bool millis)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    if (millis) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
        n += static_cast<std::size_t>(std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms)));
    }
    return std::string(text, n);
}

std::string HexText(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return "(nothing)";
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 3);
    for (std::size_t i = 0; i < size; ++i) {
        if (i) text += ' ';
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}
