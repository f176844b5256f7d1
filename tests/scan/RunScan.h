#pragma once
// The real morvex-scan run by a shell, as a technician runs it.
#include <cstdio>
#include <string>
#include <sys/wait.h>

struct Outcome {
    int status = -1;
    std::string output;  // standard output and standard error
};

// Runs the command line with no input; what it printed and its exit status.
inline Outcome RunCommand(const std::string& command)
{
    Outcome run;
    FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
