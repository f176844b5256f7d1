/*
 * Walks the command line as name and value pairs, stopping with an exception at the first bad one.
 */
#include "tests/support/Options.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

void ForEachOption(int argc, char** argv, const std::function<bool(const std::string& name, const std::string& value)>& take)
{
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + name);
        // Stepping i here consumes the value, even one that looks like an option name.
        if (!take(name, argv[++i])) throw std::invalid_argument("unknown option " + name);
    }
}

void ExitWithUsage(const char* program, const char* what, const char* usage)
{
    std::fprintf(stderr, "%s: %s\nusage: %s %s\n", std::filesystem::path(program).filename().c_str(), what, program,
                 usage);
    std::exit(2);
}
