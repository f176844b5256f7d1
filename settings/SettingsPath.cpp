/*
 * Finds the running program's path through /proc and derives the settings path from it purely as
 * text.
 */
#include "settings/SettingsPath.h"

#include "toolkit/Exception.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

std::string ExecutablePath()
{
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            throw tk::Exception(std::string("Cannot find the program's own path: ") + std::strerror(errno));
        // readlink cuts a long path without an error, so a completely filled buffer may hold only
        // part of it and is doubled for another try.
        if (static_cast<std::size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string SettingsPathFor(std::string_view exePath)
{
    const std::size_t slash = exePath.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = exePath.rfind('.');
    std::string path(exePath);
    // A dot in a folder does not count: "/opt/a.b/board" becomes "/opt/a.b/board.ini".
    if (dot != std::string_view::npos && dot >= nameStart)
        path.resize(dot);
    return path + ".ini";
}
