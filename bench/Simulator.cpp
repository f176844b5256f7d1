/*
 * Starts a child program with its standard input and output on two pipes and talks to it a line at
 * a time. The constructor returns only once a line beginning with "ready " has come; after that
 * each command is written as one line and the next line read is taken as its answer. Bytes read
 * past a newline wait in a shared buffer for the next call, so commands and answers have to stay
 * in step.
 */
#include "bench/Simulator.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

Simulator::Simulator(const std::string& program, const std::string& device, int baud, std::int32_t count)
{
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the child: with its own copy of the input's
    // write end, it would never see end of input.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::vector<std::string> args = {program, "--port", device, "--baud", std::to_string(baud),
                                           "--count", std::to_string(count), "--exit-on-eof"};
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    if (failed) throw std::runtime_error("cannot start " + program);
    if (Line().rfind("ready ", 0) != 0) throw std::runtime_error("the simulator did not get ready");
}

Simulator::~Simulator()
{
    ::close(in_);
    ::waitpid(pid_, nullptr, 0);
    ::close(out_);
}

bool Simulator::MakeRealTime()
{
    const sched_param priority{sched_get_priority_min(SCHED_FIFO)};
    return ::sched_setscheduler(pid_, SCHED_FIFO, &priority) == 0;
}

std::string Simulator::Command(const std::string& command)
{
    const std::string text = command + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("the simulator took no command");
    return Line();
}

std::map<std::string, std::uint64_t> Simulator::Stats()
{
    std::map<std::string, std::uint64_t> counters;
    std::istringstream answer(Command("stats"));
    std::string word;
    // The first word echoes the command and is no counter.
    answer >> word;  // "stats"
    while (answer >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) counters[word.substr(0, eq)] = std::stoull(word.substr(eq + 1));
    }
    return counters;
}

std::string Simulator::Line()
{
    // Guards against a hang only: an answer normally takes well under 1 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The buffer comes before the pipe: one read may have brought several lines.
        if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        // Worked out anew each round, so partial lines and interrupted waits cannot stretch the
        // ten seconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{out_, POLLIN, 0};
        if (left.count() <= 0) throw std::runtime_error("no answer from the simulator");
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout goes round once more, and the deadline check above throws.
        if (ready <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("the simulator ended");
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}
