// A flood of orders: the real board built offscreen with "Prikazy" on and
// a record, a Mosquitto broker of the run's own on 127.0.0.1, and
// mosquitto_pub sending N orders (a new plan each, a new product every
// third) as fast as the broker takes them. Measured from outside the board:
// the event loop's longest stall (a 1 ms probe timer's longest gap), the
// settings file's replacements (inotify on its folder), the replies, the
// process's peak memory, and whether the file ends with the last plan an
// order applied. The same probe on the idle board first, for its floor.
// Each stall is split into the board thread's time on a CPU, waiting for
// one, and blocked (a flushed write of the settings file waits for the
// disk). "--record no" leaves the record out. Prints figures; asserts
// nothing.
//   morvex-bench-flood [--orders N] [--record no] [--dir PARENT]
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/Main.h"
#include "app/Outputs.h"
#include "bench/Offscreen.h"
#include "publish/Publisher.h"
#include "settings/IniFile.h"
#include "tests/publish/Broker.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/Options.h"
#include "toolkit/Application.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// This thread's time on a CPU and waiting for one, from the scheduler.
struct Sched {
    double cpuMs = 0, queuedMs = 0;
};

Sched ThreadSched()
{
    std::ifstream in("/proc/thread-self/schedstat");
    double cpuNs = 0, queuedNs = 0;
    in >> cpuNs >> queuedNs;
    return {cpuNs / 1e6, queuedNs / 1e6};
}

// The event loop's longest stall while `until` does not hold (a deadline at
// most): the longest gap between two rounds of a 1 ms timer, with the time
// this thread spent in it on a CPU and waiting for one; the rest it was
// blocked (on the disk, as a flushed write is).
struct Stall {
    double ms = 0, cpuMs = 0, queuedMs = 0;
    int over50 = 0, over100 = 0;  // gaps longer than 50 and 100 ms
    double seconds = 0;           // the span looked at
};

Stall LongestStall(const std::function<bool()>& until, std::chrono::seconds deadline)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = -1;
    Sched lastSched;
    Stall longest;
    const auto end = Clock::now() + deadline;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const Sched sched = ThreadSched();
        const double gap = (now - last) / 1e6;
        if (last >= 0) {
            if (gap > longest.ms) {
                longest.ms = gap;
                longest.cpuMs = sched.cpuMs - lastSched.cpuMs;
                longest.queuedMs = sched.queuedMs - lastSched.queuedMs;
            }
            longest.over50 += gap > 50;
            longest.over100 += gap > 100;
        }
        last = now;
        lastSched = sched;
        if (until() || Clock::now() >= end) loop.quit();
    });
    clock.start();
    probe.start(1);
    loop.exec();
    longest.seconds = clock.nsecsElapsed() / 1e9;
    return longest;
}

// The settings file's replacements: each write renames a new file over it.
class Replacements {
public:
    Replacements(const fs::path& folder, std::string name) : name_(std::move(name))
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO) < 0)
            throw std::runtime_error("inotify on " + folder.string() + " failed");
    }
    ~Replacements() { close(fd_); }
    // Those since the last call.
    long Take()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        long n = 0;
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) return n;
            for (char* at = buffer; at < buffer + got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len > 0 && name_ == e->name) ++n;
                at += sizeof(inotify_event) + e->len;
            }
        }
    }

private:
    int fd_ = -1;
    std::string name_;
};

long PeakKilobytes()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

int Count(const std::vector<Subscriber::Message>& replies, const std::string& what)
{
    return static_cast<int>(std::count_if(replies.begin(), replies.end(), [&](const Subscriber::Message& m) {
        return m.payload.find(what) != std::string::npos;
    }));
}

// The plan of the last order answered "ok": its id is its plan.
std::string LastAppliedPlan(const std::vector<Subscriber::Message>& replies)
{
    for (auto m = replies.rbegin(); m != replies.rend(); ++m) {
        if (m->payload.find("\"ok\": true") == std::string::npos) continue;
        const std::size_t from = m->payload.find("\"id\": \"") + 7;
        return m->payload.substr(from, m->payload.find('"', from) - from);
    }
    return "none";
}

void Measure(int orders, bool record, const fs::path& dir)
{
    fs::create_directories(dir / "broker");
    Broker broker(dir / "broker", Broker::Kind::Plain);
    broker.Start();
    const fs::path folder = dir / "board";
    fs::create_directories(folder / "zaznam");
    const std::string ini = (folder / "board.ini").string();
    WriteFileBytes(ini, "[Program]\r\nPlan=0\r\n[MQTT]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(broker.Port()) +
                            "\r\nTopic=bench/line\r\nPrikazy=1\r\n" + (record ? "[Zaznam]\r\nFolder=zaznam\r\n" : ""));
    SetBoardSettingsPathForTesting(ini);
    SetLinkPortForTesting((dir / "no-such-port").string());

    auto* board = new TFormMain();  // never released, as on the board
    FormMain = board;
    Subscriber replies(broker.Port(), "bench/line/set/result");
    if (!replies.WaitListening()) throw std::runtime_error("the replies' subscriber was not taken");
    const auto listening = [&] { return board->Outputs->publisher->Status().listening; };
    LongestStall(listening, std::chrono::seconds(60));
    if (!listening()) throw std::runtime_error("the board did not subscribe to its orders");

    const Stall idle = LongestStall([] { return false; }, std::chrono::seconds(3));

    std::string lines;
    for (int i = 1; i <= orders; ++i) {
        lines += "{\"id\": \"" + std::to_string(i) + "\", \"plan\": " + std::to_string(i);
        if (i % 3 == 0) lines += ", \"product\": \"Díl " + std::to_string(i) + "\"";
        lines += "}\n";
    }
    WriteFileBytes((dir / "orders").string(), lines);

    Replacements replaced(folder, "board.ini");
    const long peakBefore = PeakKilobytes();
    std::atomic<bool> sent{false};
    double sendingMs = 0;
    std::thread sender([&] {
        const auto from = Clock::now();
        ChildProcess pub({"/bin/sh", "-c",
                          "exec mosquitto_pub -h 127.0.0.1 -p " + std::to_string(broker.Port()) +
                              " -q 1 -t bench/line/set -l < " + (dir / "orders").string()},
                         ChildProcess::Errors::Shown);
        pub.Wait();
        sendingMs = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
        sent = true;
    });
    const auto from = Clock::now();
    // Every order answered: its reply arrived, or the publisher gave it up.
    // Looked at every 100 ms, so the looking costs the loop little.
    auto looked = Clock::now();
    const auto answered = [&] {
        if (!sent || Clock::now() - looked < std::chrono::milliseconds(100)) return false;
        looked = Clock::now();
        const publish::TPublisher::TStatus st = board->Outputs->publisher->Status();
        // Or nothing is left with the publisher: every order taken, every
        // reply gone (a reply the broker did not hand on counts too).
        return static_cast<long long>(replies.Messages().size()) + st.repliesDropped >= orders ||
               (st.commands == 0 && st.replies == 0);
    };
    const Stall flood = LongestStall(answered, std::chrono::seconds(120));
    const double answeringMs = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    sender.join();
    // Late replies and the last write, if any, before the count.
    LongestStall([] { return false; }, std::chrono::seconds(1));
    const long writes = replaced.Take();
    const std::vector<Subscriber::Message> got = replies.Messages();

    std::printf("orders\t%d\tsent by mosquitto_pub, QoS 1, in %.0f ms\n", orders, sendingMs);
    std::printf("replies\t%zu\tin %.0f ms from the first order\n", got.size(), answeringMs);
    std::printf("applied\t%d\t\"ok\": true\n", Count(got, "\"ok\": true"));
    std::printf("refused\t%d\t\"ok\": false (beyond the inbox's %zu)\n", Count(got, "\"ok\": false"),
                publish::TPublisher::kMostCommands);
    const auto stall = [](const char* name, const char* when, const Stall& s) {
        std::printf("%s\t%.1f\tms, the event loop's longest stall, %s: %.1f ms on a CPU, %.1f ms waiting for one, "
                    "%.1f ms blocked; %d gaps over 50 ms and %d over 100 ms in %.1f s\n",
                    name, s.ms, when, s.cpuMs, s.queuedMs, std::max(0.0, s.ms - s.cpuMs - s.queuedMs), s.over50,
                    s.over100, s.seconds);
    };
    stall("stall-idle", "idle board, 3 s", idle);
    stall("stall-flood", "from the first order to the last reply", flood);
    std::printf("settings-writes\t%ld\treplacements of the settings file during the flood\n", writes);
    std::printf("plan-kept\t%s\tProgram/Plan in the file; the last plan answered \"ok\": %s\n",
                TIniFile(ini).ReadString("Program", "Plan", "?").c_str(), LastAppliedPlan(got).c_str());
    const publish::TPublisher::TStatus status = board->Outputs->publisher->Status();
    std::printf("replies-dropped\t%lld\treplies given up beyond the publisher's %zu waiting\n",
                static_cast<long long>(status.repliesDropped), publish::TPublisher::kMostReplies);
    std::printf("replies-waiting\t%zu\treplies the publisher still holds at the end\n", status.replies);
    std::printf("peak-memory\t%ld\tkB before, %ld kB after (VmHWM)\n", peakBefore, PeakKilobytes());
}

struct Options {
    int orders = 10000;
    bool record = true;
    fs::path parent = fs::temp_directory_path();
};

Options Parse(int argc, char** argv)
{
    Options o;
    ForEachOption(argc, argv, [&o](const std::string& name, const std::string& value) {
        if (name == "--orders") o.orders = std::stoi(value);
        else if (name == "--dir") o.parent = value;
        else if (name == "--record") o.record = value != "no";
        else return false;
        return true;
    });
    if (o.orders <= 0) throw std::invalid_argument("--orders must be positive");
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = OptionsOrExit(argc, argv, "[--orders N] [--record no] [--dir PARENT]", Parse);
    MeasureOffscreen(argc, argv, options.parent,
                     [&](tk::TApplication&, const fs::path& dir) { Measure(options.orders, options.record, dir); });
}
