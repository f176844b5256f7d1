// Link benchmark: the real link thread and the real board against morvex-sim
// on a line paced at 9600 baud, then over Modbus TCP and RTU over TCP on
// 127.0.0.1, each in a process of its own, their figures side by side at
// the end. Prints figures; asserts nothing.
//   morvex-bench-link [--seconds S] [--changes N] [--seed N] [--sim PATH]
//                     [--transport serial|tcp|rtu+tcp]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Format.h"
#include "app/Main.h"
#include "bench/Figures.h"
#include "bench/Offscreen.h"
#include "link/Modbus.h"
#include "settings/Program.h"
#include "settings/IniFile.h"
#include "tests/support/Options.h"
#include "tests/support/PacedRelay.h"
#include "tests/support/SimProcess.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Options {
    double seconds = 20;
    int changes = 200;
    std::uint64_t seed = std::random_device{}();
    std::string sim = SimProgram();
    std::string transport;  // empty: each in turn, in a process of its own
};

const char* const Transports[] = {"serial", "tcp", "rtu+tcp"};

Options Parse(int argc, char** argv)
{
    Options o;
    ForEachOption(argc, argv, [&o](const std::string& name, const std::string& value) {
        if (name == "--seconds") o.seconds = std::stod(value);
        else if (name == "--changes") o.changes = std::stoi(value);
        else if (name == "--seed") o.seed = std::stoull(value);
        else if (name == "--sim") o.sim = value;
        else if (name == "--transport") o.transport = value;
        else return false;
        return true;
    });
    if (o.seconds <= 0 || o.changes <= 0) throw std::invalid_argument("--seconds and --changes must be positive");
    if (!o.transport.empty() && std::find(std::begin(Transports), std::end(Transports), o.transport) == std::end(Transports))
        throw std::invalid_argument("--transport is serial, tcp or rtu+tcp");
    return o;
}

// One count change waiting to be seen on the board. The worker sets it, the
// UI thread marks the tick that shows it.
struct Watch {
    std::mutex mutex;
    std::condition_variable seenChanged;
    QString expected;
    std::optional<Clock::time_point> seenAt;
};

struct Results {
    bool realTime = false;  // the line and the device ran at real-time priority
    std::string loadBefore, loadAfter;
    double pollSeconds = 0;
    std::uint64_t requests = 0, replies = 0;
    PacedRelay::Times fromLink, fromDevice;  // over the same window
    std::vector<double> latencies;  // ms from the device's answer to the text
    int unseen = 0;                 // not shown within the guard
    int early = 0;                  // shown before the device had answered us
    std::string error;
};

// The machine's load over the last minute, since the figures are only as quiet as it is.
std::string LoadAverage()
{
    std::string load;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char buffer[64] = {};
        if (std::fgets(buffer, sizeof buffer, f)) load = buffer;
        std::fclose(f);
    }
    const auto end = load.find(' ');
    return end == std::string::npos ? "unknown" : load.substr(0, end);
}

// `relay` is the paced line's; none over TCP.
void Drive(const Options& options, PacedRelay* relay, SimProcess& sim, Watch& watch, Results& results)
{
    // The link is up and the board has ticked over it for a while.
    const auto upBy = Clock::now() + 10s;
    while (Link->LinkOk.load() == 0 && Clock::now() < upBy) std::this_thread::sleep_for(10ms);
    if (Link->LinkOk.load() == 0) throw std::runtime_error("the link never read the device");
    std::this_thread::sleep_for(1s);

    // Polls per second: read requests the device took over a set time.
    results.loadBefore = LoadAverage();
    if (relay) relay->ResetTimes();
    const auto before = sim.Stats();
    const auto from = Clock::now();
    std::this_thread::sleep_until(from + std::chrono::duration<double>(options.seconds));
    const auto after = sim.Stats();
    if (relay) {
        results.fromLink = relay->FromLink();
        results.fromDevice = relay->FromDevice();
    }
    results.pollSeconds = std::chrono::duration<double>(Clock::now() - from).count();
    results.requests = after.at("requests") - before.at("requests");
    results.replies = after.at("replies") - before.at("replies");

    // Count changes at random moments, each after the last one was shown:
    // the gaps span several poll cycles and three ticks, so a change falls
    // anywhere in both.
    std::mt19937_64 random(options.seed);
    std::uniform_int_distribution<int> gapMs(0, 299);
    std::uniform_int_distribution<std::int32_t> countOf(0, 999999);
    std::int32_t current = -1;
    for (int i = 0; i < options.changes; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
        std::int32_t next;
        do next = countOf(random); while (next == current);
        current = next;
        {
            std::lock_guard<std::mutex> hold(watch.mutex);
            watch.expected = FormatCount(next);
            watch.seenAt.reset();
        }
        sim.Order("count " + std::to_string(next));
        const auto answered = Clock::now();

        std::unique_lock<std::mutex> hold(watch.mutex);
        if (!watch.seenChanged.wait_for(hold, 5s, [&] { return watch.seenAt.has_value(); })) {
            ++results.unseen;
        } else {
            if (*watch.seenAt < answered) ++results.early;
            results.latencies.push_back(Ms(*watch.seenAt - answered));
        }
        watch.expected.clear();
    }
    results.loadAfter = LoadAverage();
}

// The count-to-screen figures beside what `model` expects; `modelSays` is
// how the model arrives at them.
void PrintLatencies(const Options& options, const Results& r, const LineModel& model, const char* modelSays)
{
    std::printf("Count change in the device to the new text in EditVyrobeno (%zu of %d changes seen, seed %llu)\n",
                r.latencies.size(), options.changes, static_cast<unsigned long long>(options.seed));
    std::printf("  %-22s %10s %10s\n", "", "measured", "model");
    if (!r.latencies.empty()) {
        std::printf("  %-22s %7.1f ms %7.1f ms\n", "median", Quantile(r.latencies, 0.5), model.LatencyQuantileMs(0.5));
        std::printf("  %-22s %7.1f ms %7.1f ms\n", "99th percentile", Quantile(r.latencies, 0.99),
                    model.LatencyQuantileMs(0.99));
        std::printf("  %-22s %7.1f ms %7.1f ms\n", "worst", Quantile(r.latencies, 1.0), model.LatencyWorstMs());
    }
    std::printf("  model: %s\n", modelSays);
    if (r.unseen) std::printf("  %d changes not shown within 5 s\n", r.unseen);
    if (r.early) std::printf("  %d changes shown before the device answered the command\n", r.early);
}

// The figures one line long, for the table that sets the transports side by side.
void PrintSummary(const std::string& transport, const Results& r)
{
    const double rate = r.requests / r.pollSeconds;
    std::printf("summary %s %.2f %.1f %.1f %.1f\n", transport.c_str(), rate,
                r.latencies.empty() ? 0.0 : Quantile(r.latencies, 0.5),
                r.latencies.empty() ? 0.0 : Quantile(r.latencies, 0.99),
                r.latencies.empty() ? 0.0 : Quantile(r.latencies, 1.0));
}

void PrintNetwork(const Options& options, const std::string& transport, const LinkSettings& settings, const Results& r)
{
    const double rate = r.requests / r.pollSeconds;
    std::printf("Link benchmark: %s on 127.0.0.1, morvex-sim, %d ms pause, read time-out %d ms\n",
                transport == "tcp" ? "Modbus TCP" : "RTU over TCP", settings.PollPause, settings.ReadTimeout);
    std::printf("load average %s before, %s after\n\n", r.loadBefore.c_str(), r.loadAfter.c_str());
    std::printf("Polls per second over %.1f s (read requests the device took)\n", r.pollSeconds);
    std::printf("  %-22s %8.2f /s   %llu requests, %llu replies, mean cycle %.1f ms\n", "measured", rate,
                static_cast<unsigned long long>(r.requests), static_cast<unsigned long long>(r.replies),
                1000.0 / rate);
    std::printf("  %-22s %8.2f /s   the pause alone\n", "limit", 1000.0 / settings.PollPause);
    std::printf("  %-22s %8.1f ms a cycle beyond the pause (connection, device, link)\n\n", "turnaround",
                1000.0 / rate - settings.PollPause);
    // No wire time: a cycle is the pause and the turnaround measured above.
    LineModel model;
    model.baud = 1000000000;
    model.pauseMs = 1000.0 / rate;
    char says[200];
    std::snprintf(says, sizeof says,
                  "wait for the next request, up to one measured cycle (%.1f ms),\n"
                  "         + wait for the next %.0f ms tick; both waits uniform",
                  model.CycleMs(), model.tickMs);
    PrintLatencies(options, r, model, says);
}

void Print(const Options& options, const LineModel& line, const Results& r)
{
    std::printf("Link benchmark: paced line %d baud 8N1 (%.3f ms a byte), morvex-sim, %.0f ms pause\n", line.baud,
                line.ByteMs(), line.pauseMs);
    std::printf("line and device at real-time priority: %s; load average %s before, %s after\n\n",
                r.realTime ? "yes" : "no (not allowed)", r.loadBefore.c_str(), r.loadAfter.c_str());

    const double rate = r.requests / r.pollSeconds;
    std::printf("Polls per second over %.1f s (read requests the device took)\n", r.pollSeconds);
    std::printf("  %-22s %8.2f /s   %llu requests, %llu replies, mean cycle %.1f ms\n", "measured", rate,
                static_cast<unsigned long long>(r.requests), static_cast<unsigned long long>(r.replies),
                1000.0 / rate);
    std::printf("  %-22s %8.2f /s   %zu + %zu bytes = %.1f ms on the wire, + %.0f ms pause = %.1f ms\n",
                "line limit", line.PollLimit(), ReadRequestSize, ReadReplySize, line.RequestMs() + line.ReplyMs(),
                line.pauseMs, line.CycleMs());
    std::printf("  %-22s %8.3f\n", "ratio", rate / line.PollLimit());
    // The stand-ins for the line and the device are not as quick as real
    // ones: their own delays, measured by the relay, set apart from the link's.
    const auto& l = r.fromLink;
    const auto& d = r.fromDevice;
    const double standIns = l.lateMs + d.lateMs + d.turnaroundMs;
    std::printf("  %-22s %8.1f ms on the wire + relay late %.2f ms + device %.2f ms + link %.2f ms = %.1f ms\n",
                "where a cycle goes", line.RequestMs() + line.ReplyMs(), l.lateMs + d.lateMs, d.turnaroundMs,
                l.turnaroundMs, line.RequestMs() + line.ReplyMs() + standIns + l.turnaroundMs);
    std::printf("  %-22s %8.2f /s   the line's limit with the relay's and the device's delays; ratio %.3f\n\n",
                "stand-ins' limit", 1000.0 / (line.CycleMs() + standIns), rate * (line.CycleMs() + standIns) / 1000.0);

    char says[200];
    std::snprintf(says, sizeof says,
                  "reply %.1f ms + wait for the next request, up to one cycle (%.1f ms),\n"
                  "         + wait for the next %.0f ms tick; both waits uniform",
                  line.ReplyMs(), line.CycleMs(), line.tickMs);
    PrintLatencies(options, r, line, says);
}

// Runs the board on the paced line and prints the figures; throws when the
// set-up fails.
void Measure(const Options& options, tk::TApplication& application, const std::filesystem::path& dir)
{
    const LineModel line;
    Results results;
    const bool serial = options.transport == "serial";
    std::optional<PacedRelay> relay;
    if (serial) relay.emplace(line.baud, line.bitsPerByte);
    SimProcess sim(serial ? std::vector<std::string>{"--port", relay->DeviceSide(), "--baud", std::to_string(line.baud),
                                                     "--count", "1000", "--exit-on-eof"}
                          : std::vector<std::string>{options.transport == "tcp" ? "--tcp" : "--rtu-over-tcp",
                                                     "127.0.0.1:0", "--count", "1000", "--exit-on-eof"},
                   ChildProcess::Errors::Discarded, options.sim);
    if (!sim.Ready()) throw std::runtime_error("the simulator did not get ready");
    // The line and the device stand for hardware; the link and the board,
    // which are measured, keep their ordinary priority.
    results.realTime = serial ? relay->RealTime() && sim.MakeRealTime() : sim.MakeRealTime();

    // The board as the program builds it, its link on the paced line (or
    // the simulator's address, named in the settings as a plant would) and
    // its settings in a file of its own.
    SetBoardSettingsPathForTesting((dir / "board.ini").string());
    if (serial)
        SetLinkPortForTesting(relay->LinkSide());
    else
        TIniFile((dir / "board.ini").string()).WriteString("Program", "Port", sim.Device());
    std::vector<QString> messages;
    tk::SetMessageHook([&](const QString& text, const QString&, tk::TMsgIcon) { messages.push_back(text); });
    auto* board = new TFormMain;
    FormMain = board;
    if (!Link->Started())
        throw std::runtime_error("the link did not start: " +
                                 (messages.empty() ? std::string("no message") : messages.front().toStdString()));

    // Connected after the board's own handler, so it runs right after each
    // tick and sees the text the tick left.
    Watch watch;
    QObject::connect(board->TimerRun, &QTimer::timeout, board, [&] {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> hold(watch.mutex);
        if (watch.expected.isEmpty() || watch.seenAt || board->EditVyrobeno->Text() != watch.expected) return;
        watch.seenAt = now;
        watch.seenChanged.notify_one();
    });

    std::thread driver([&] {
        try {
            Drive(options, relay ? &*relay : nullptr, sim, watch, results);
        } catch (const std::exception& e) {
            results.error = e.what();
        }
        QMetaObject::invokeMethod(&application, [&] { application.quit(); }, Qt::QueuedConnection);
    });
    application.Run(board);
    driver.join();
    if (!results.error.empty()) throw std::runtime_error(results.error);
    if (serial) {
        Print(options, line, results);
    } else {
        std::ostringstream ignored;
        PrintNetwork(options, options.transport, ReadLinkSettings(TIniFile((dir / "board.ini").string()), ignored),
                     results);
    }
    PrintSummary(options.transport, results);
}

// Each transport in a process of its own (the board and its link are the
// process's), its figures passed on, then the three side by side.
int MeasureEach(const Options& options)
{
    struct Row {
        std::string transport;
        double polls = 0, median = 0, p99 = 0, worst = 0;
        bool done = false;
    };
    std::vector<Row> rows;
    // The shell popen runs has a /proc/self/exe of its own.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const char* transport : Transports) {
        Row row{transport};
        const std::string command = "'" + self + "' --transport " + row.transport + " --seconds " +
                                    std::to_string(options.seconds) + " --changes " + std::to_string(options.changes) +
                                    " --seed " + std::to_string(options.seed) + " --sim '" + options.sim + "'";
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) {
            char name[16];
            if (std::sscanf(buffer, "summary %15s %lf %lf %lf %lf", name, &row.polls, &row.median, &row.p99,
                            &row.worst) == 5) {
                row.done = true;
                continue;
            }
            std::fputs(buffer, stdout);
        }
        if (pipe) pclose(pipe);
        std::printf("\n");
        std::fflush(stdout);
        rows.push_back(row);
    }
    std::printf("Side by side (same machine, same run)\n");
    std::printf("  %-10s %12s %16s %16s %16s\n", "transport", "polls/s", "to screen, median", "99th pct", "worst");
    for (const Row& r : rows) {
        if (!r.done) {
            std::printf("  %-10s %12s\n", r.transport.c_str(), "failed");
            continue;
        }
        std::printf("  %-10s %12.2f %14.1f ms %13.1f ms %13.1f ms\n", r.transport.c_str(), r.polls, r.median, r.p99,
                    r.worst);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = OptionsOrExit(
        argc, argv, "[--seconds S] [--changes N] [--seed N] [--sim PATH] [--transport serial|tcp|rtu+tcp]", Parse);
    if (options.transport.empty()) return MeasureEach(options);
    MeasureOffscreen(argc, argv, std::filesystem::temp_directory_path(),
                     [&](tk::TApplication& application, const std::filesystem::path& dir) {
                         Measure(options, application, dir);
                     });
}
