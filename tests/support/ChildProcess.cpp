/*
 * Starts a program with posix_spawn and talks to it over pipes whose parent ends the object owns.
 * ReadLine collects output in buffered_ and cuts it at newlines, so text read past one line waits
 * for the next call. Running and Kill reap the child and set ended_, because its status can be
 * collected only once; Wait polls Running, and Signal ends in Wait.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kHangGuard = std::chrono::seconds(60);

// Resetting to -1 makes a second close harmless, as when CloseInput is called before the
// destructor.
void CloseIfOpen(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Errors errors)
    : name_(std::filesystem::path(argv.at(0)).filename().string())
{
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // O_CLOEXEC keeps the original pipe ends out of the child, while the copies made by dup2 stay
    // open there. Otherwise the child would hold the write end of its own input and never see it
    // end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        (errors == Errors::Stuck && ::pipe2(err, O_CLOEXEC) != 0)) {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) CloseIfOpen(*fd);
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (errors == Errors::Discarded) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (errors == Errors::Stuck) posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int failed = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent still held out[1], ReadLine could not see the output end. The read end of
    // err stays open but unread, so that a Stuck child blocks on a full pipe.
    CloseIfOpen(in[0]);
    CloseIfOpen(out[1]);
    CloseIfOpen(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (failed) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !ended_) Kill();
    CloseInput();
    CloseIfOpen(out_);
    CloseIfOpen(err_);
}

void ChildProcess::WriteLine(const std::string& line)
{
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error(name_ + " took no input");
}

void ChildProcess::CloseInput()
{
    CloseIfOpen(in_);
}

std::optional<std::string> ChildProcess::ReadLine()
{
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
        if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw std::runtime_error(name_ + " said nothing for a minute");
        pollfd p {out_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above decides
        // when to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[256];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ChildProcess::Wait()
{
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error(name_ + " did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool ChildProcess::Running()
{
    // WNOHANG returns 0 while the child runs. Once it is reaped, status_ keeps the result for
    // later calls to Wait.
    if (!ended_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

int ChildProcess::Signal(int signal)
{
    ::kill(pid_, signal);
    return Wait();
}

void ChildProcess::Kill()
{
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
    ended_ = true;
}
