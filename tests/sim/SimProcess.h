#pragma once
// Runs morvex-sim as its users do: a process with its control channel on a
// pipe, waited for by its "ready" line. Waits are guarded against hangs
// only; no test depends on how fast the simulator is.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace simtest {

constexpr auto kHangGuard = std::chrono::seconds(20);

class SimProcess {
public:
    // `stuckStderr`: standard error goes to a pipe nobody reads.
    explicit SimProcess(const std::vector<std::string>& args, bool stuckStderr = false)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (stuckStderr && pipe2(err_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (stuckStderr) dup2(err_[1], STDERR_FILENO);
            std::vector<char*> argv;
            static char program[] = MORVEX_SIM_PATH;
            argv.push_back(program);
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        const std::string ready = ReadLine();
        if (ready.rfind("ready ", 0) == 0) device_ = ready.substr(6);
    }

    ~SimProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        CloseStdin();
        if (out_ >= 0) close(out_);
        for (int fd : err_) {
            if (fd >= 0) close(fd);
        }
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The device path from the "ready" line; empty if it never came.
    const std::string& Device() const { return device_; }

    // One control command and its one-line answer.
    std::string Command(const std::string& line)
    {
        const std::string text = line + "\n";
        if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "(write failed)";
        return ReadLine();
    }

    void CloseStdin()
    {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // The next line of standard output; empty at its end or on a hang.
    std::string ReadLine()
    {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (true) {
            if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
                std::string line = buffered_.substr(0, nl);
                buffered_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                ADD_FAILURE() << "no line from morvex-sim";
                return {};
            }
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Waits for the process to end; its exit status, or -1 if a signal
    // killed it or it did not end.
    int Wait()
    {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "morvex-sim did not end";
        return -1;
    }

    bool Running()
    {
        int status = 0;
        if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }

    int Signal(int signal)
    {
        kill(pid_, signal);
        return Wait();
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_[2] = {-1, -1};
    bool exited_ = false;
    std::string buffered_;
    std::string device_;
};

} // namespace simtest
