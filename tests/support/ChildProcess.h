#pragma once
// A program run as a child process, its standard input and output on pipes
// and its output read a line at a time. Waits are guarded against hangs only:
// a child that says nothing, or does not end, for a minute throws.
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    // Where the child's standard error goes: ours, nowhere, or a pipe nobody
    // reads, which fills.
    enum class Errors { Shown, Discarded, Stuck };

    // `argv[0]` is the program's path. Throws when it cannot be started.
    ChildProcess(const std::vector<std::string>& argv, Errors errors);
    // Kills it if it still runs: no handler of its own runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Throws when the child does not take it.
    void WriteLine(const std::string& line);
    void CloseInput();
    // The next line of its output; nothing once the output ended.
    std::optional<std::string> ReadLine();

    // Its exit status once it ended; -1 if a signal ended it.
    int Wait();
    bool Running();
    // Sends `signal` and waits for the end.
    int Signal(int signal);
    void Kill();

private:
    std::string name_;
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string buffered_;
};
