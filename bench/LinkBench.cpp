// Link benchmark: the real link thread and the real board against morvex-sim
// on a line paced at 9600 baud. Prints figures; asserts nothing.
//   morvex-bench-link [--seconds S] [--changes N] [--seed N] [--sim PATH]
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/Format.h"
#include "app/Main.h"
#include "bench/Figures.h"
#include "bench/Offscreen.h"
#include "link/Modbus.h"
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
};

Options Parse(int argc, char** argv)
{
    Options o;
    ForEachOption(argc, argv, [&o](const std::string& name, const std::string& value) {
        if (name == "--seconds") o.seconds = std::stod(value);
        else if (name == "--changes") o.changes = std::stoi(value);
        else if (name == "--seed") o.seed = std::stoull(value);
        else if (name == "--sim") o.sim = value;
        else return false;
        return true;
    });
    if (o.seconds <= 0 || o.changes <= 0) throw std::invalid_argument("--seconds and --changes must be positive");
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

void Drive(const Options& options, PacedRelay& relay, SimProcess& sim, Watch& watch, Results& results)
{
    // The link is up and the board has ticked over it for a while.
    const auto upBy = Clock::now() + 10s;
    while (Link->LinkOk.load() == 0 && Clock::now() < upBy) std::this_thread::sleep_for(10ms);
    if (Link->LinkOk.load() == 0) throw std::runtime_error("the link never read the device");
    std::this_thread::sleep_for(1s);

    // Polls per second: read requests the device took over a set time.
    results.loadBefore = LoadAverage();
    relay.ResetTimes();
    const auto before = sim.Stats();
    const auto from = Clock::now();
    std::this_thread::sleep_until(from + std::chrono::duration<double>(options.seconds));
    const auto after = sim.Stats();
    results.fromLink = relay.FromLink();
    results.fromDevice = relay.FromDevice();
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

    std::printf("Count change in the device to the new text in EditVyrobeno (%zu of %d changes seen, seed %llu)\n",
                r.latencies.size(), options.changes, static_cast<unsigned long long>(options.seed));
    std::printf("  %-22s %10s %10s\n", "", "measured", "model");
    if (!r.latencies.empty()) {
        std::printf("  %-22s %7.1f ms %7.1f ms\n", "median", Quantile(r.latencies, 0.5), line.LatencyQuantileMs(0.5));
        std::printf("  %-22s %7.1f ms %7.1f ms\n", "99th percentile", Quantile(r.latencies, 0.99),
                    line.LatencyQuantileMs(0.99));
        std::printf("  %-22s %7.1f ms %7.1f ms\n", "worst", Quantile(r.latencies, 1.0), line.LatencyWorstMs());
    }
    std::printf("  model: reply %.1f ms + wait for the next request, up to one cycle (%.1f ms),\n"
                "         + wait for the next %.0f ms tick; both waits uniform\n",
                line.ReplyMs(), line.CycleMs(), line.tickMs);
    if (r.unseen) std::printf("  %d changes not shown within 5 s\n", r.unseen);
    if (r.early) std::printf("  %d changes shown before the device answered the command\n", r.early);
}

// Runs the board on the paced line and prints the figures; throws when the
// set-up fails.
void Measure(const Options& options, tk::TApplication& application, const std::filesystem::path& dir)
{
    const LineModel line;
    Results results;
    PacedRelay relay(line.baud, line.bitsPerByte);
    SimProcess sim({"--port", relay.DeviceSide(), "--baud", std::to_string(line.baud), "--count", "1000", "--exit-on-eof"},
                   ChildProcess::Errors::Discarded, options.sim);
    if (!sim.Ready()) throw std::runtime_error("the simulator did not get ready");
    // The line and the device stand for hardware; the link and the board,
    // which are measured, keep their ordinary priority.
    results.realTime = relay.RealTime() && sim.MakeRealTime();

    // The board as the program builds it, its link on the paced line and its
    // settings in a file of its own.
    SetBoardSettingsPathForTesting((dir / "board.ini").string());
    SetLinkPortForTesting(relay.LinkSide());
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
            Drive(options, relay, sim, watch, results);
        } catch (const std::exception& e) {
            results.error = e.what();
        }
        QMetaObject::invokeMethod(&application, [&] { application.quit(); }, Qt::QueuedConnection);
    });
    application.Run(board);
    driver.join();
    if (!results.error.empty()) throw std::runtime_error(results.error);
    Print(options, line, results);
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = OptionsOrExit(argc, argv, "[--seconds S] [--changes N] [--seed N] [--sim PATH]", Parse);
    MeasureOffscreen(argc, argv, std::filesystem::temp_directory_path(),
                     [&](tk::TApplication& application, const std::filesystem::path& dir) {
                         Measure(options, application, dir);
                     });
}
