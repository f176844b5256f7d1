// Fault soak: the real link (its thread, OpenPort, the real time-outs) polls
// morvex-sim on a paced line while the device spoils a share of its replies
// and corrections come from another thread at random moments. Prints what it
// tried and what it found; exit code 1 on any finding.
//   morvex-soak [--minutes M | --seconds S] [--fault-rate P] [--fault-kinds LIST]
//               [--seed N] [--correction-gap MS] [--checkpoint S] [--sim PATH]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "link/Modbus.h"
#include "tests/support/Options.h"
#include "tests/support/PacedRelay.h"
#include "tests/support/PublishedCount.h"
#include "tests/support/SimProcess.h"

// Sanitizers keep memory of their own (quarantine, shadow), so memory is
// not judged under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVEX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVEX_SANITIZED 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Defaults for a run without arguments. The seed differs from run to run, and main prints it, so a
// run's random draws can be repeated with --seed.
struct Options {
    double seconds = 120;
    double faultRate = 0.2;
    std::string faultKinds = "all";
    std::uint64_t seed = std::random_device{}();
    int correctionGapMs = 500;  // mean gap between corrections, and between count changes
    double checkpointSeconds = 20;
    std::string sim = SimProgram();
};

Options Parse(int argc, char** argv)
{
    Options o;
    ForEachOption(argc, argv, [&o](const std::string& name, const std::string& value) {
        // Both --minutes and --seconds set the same field, so whichever is handled last counts;
        // --minutes 2 gives 120 s.
        if (name == "--minutes") o.seconds = 60 * std::stod(value);
        else if (name == "--seconds") o.seconds = std::stod(value);
        else if (name == "--fault-rate") o.faultRate = std::stod(value);
        else if (name == "--fault-kinds") o.faultKinds = value;
        else if (name == "--seed") o.seed = std::stoull(value);
        else if (name == "--correction-gap") o.correctionGapMs = std::stoi(value);
        else if (name == "--checkpoint") o.checkpointSeconds = std::stod(value);
        else if (name == "--sim") o.sim = value;
        else return false;
        return true;
    });
    // The checks are written as negated comparisons because std::stod accepts "nan", which fails
    // every comparison and is refused this way. The correction gap must be above zero because Soak
    // and Corrector divide by it.
    if (!(o.seconds > 0) || !(o.faultRate >= 0 && o.faultRate <= 1) || o.correctionGapMs <= 0 ||
        !(o.checkpointSeconds > 0))
        throw std::invalid_argument("durations must be positive and the fault rate from 0 to 1");
    return o;
}

// Resident memory of this process in kB, or -1 if the status file has no VmRSS line. The label is
// 6 characters long; std::stol skips the blanks after it and stops before the unit.
long RssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Every count the device may ever hold, drawn before the run so that the
// bookkeeping allocates nothing while memory is watched. A value is marked
// before it can reach the device.
class CountPool {
public:
    CountPool(std::size_t size, std::mt19937_64& random)
    {
        std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
        values_.reserve(size);
        index_.reserve(size);
        // A value drawn twice is dropped, since emplace reports that it is already in the index.
        // Draws of 7, 7, -3 leave values_ as 7, -3 with positions 0 and 1, so each value has
        // exactly one pair of flags.
        while (values_.size() < size) {
            const std::int32_t v = any(random);
            if (index_.emplace(v, values_.size()).second) values_.push_back(v);
        }
        // Atomics can be neither copied nor moved, so a vector of them cannot be resized; each is
        // built at full size and moved in whole, with all flags false.
        held_ = std::vector<std::atomic<bool>>(size);
        published_ = std::vector<std::atomic<bool>>(size);
    }

    // The next value to give the device; the pool is reused once spent.
    std::int32_t Issue()
    {
        // The atomic step gives the corrector's thread and the main loop different positions
        // without a lock. With 5056 values, call 5057 returns the first value again.
        const std::size_t i = next_.fetch_add(1) % values_.size();
        held_[i].store(true);
        return values_[i];
    }
    // Whether the device ever held `value`; marks it as published.
    bool Published(std::int32_t value)
    {
        // This runs on the watcher's thread while others call Issue. The lookup needs no lock
        // because index_ does not change after the constructor.
        const auto it = index_.find(value);
        // A value fails here if it is not in the pool at all, or if it is in the pool but has not
        // been issued yet.
        if (it == index_.end() || !held_[it->second].load()) return false;
        published_[it->second].store(true);
        return true;
    }
    std::size_t DistinctPublished() const
    {
        return static_cast<std::size_t>(
            std::count_if(published_.begin(), published_.end(), [](const auto& p) { return p.load(); }));
    }

private:
    std::vector<std::int32_t> values_;
    std::unordered_map<std::int32_t, std::size_t> index_;
    // One flag per position in values_. Flags are set and never cleared, so a value counts as held
    // for the rest of the run, even after the device has moved on to another.
    std::vector<std::atomic<bool>> held_;
    std::vector<std::atomic<bool>> published_;
    std::atomic<std::size_t> next_{0};
};

// Problems found by the watcher's thread and by the main thread, hence the mutex. A run with any
// entry ends with exit code 1.
struct Findings {
    std::mutex mutex;
    std::vector<std::string> lines;
    void Add(std::string line)
    {
        std::lock_guard<std::mutex> hold(mutex);
        // The list stops growing at 21 entries: 20 findings and one note that more were left out.
        // A fault repeated at every tick therefore cannot flood the report or use up memory.
        if (lines.size() < 20) lines.push_back(std::move(line));
        else if (lines.size() == 20) lines.push_back("(more findings left out)");
    }
    bool Any()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return !lines.empty();
    }
};

// Reads the link as the board's 100 ms tick does, under CountLock.
class Watcher {
public:
    Watcher(CountPool& pool, Findings& findings) : pool_(pool), findings_(findings)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Watcher()
    {
        // The thread looks at the flag once per tick, so the join can take about 100 ms.
        stop_.store(true);
        thread_.join();
    }

    std::uint64_t Ticks() const { return ticks_.load(); }
    std::uint64_t TicksOk() const { return ticksOk_.load(); }
    std::uint64_t NeverHeld() const { return neverHeld_.load(); }
    // Blocks until a tick shows `value`, or gives up at `deadline`.
    bool AwaitShown(std::int32_t value, Clock::time_point deadline)
    {
        // The condition is tested before any waiting, so a value already on show returns at once.
        // shownOk_ is part of it because a tick without a link stores 0, which must not pass for a
        // real count of 0.
        std::unique_lock<std::mutex> hold(shownMutex_);
        return shownChanged_.wait_until(hold, deadline, [&] { return shownOk_ && shown_ == value; });
    }

private:
    void Run()
    {
        auto next = Clock::now();
        while (!stop_.load()) {
            // The due time advances by a fixed step instead of being taken from the clock, so the
            // time spent in a tick does not add up to drift. After a delay the overdue ticks run
            // at once until the schedule is caught up.
            next += 100ms;
            std::this_thread::sleep_until(next);
            bool ok;
            std::int32_t count = 0;
            {
                // The link state and the count are read under one hold of the lock. It is released
                // before the bookkeeping below, so the pool, the findings and waiting threads do
                // not lengthen the time it is held.
                std::lock_guard<std::mutex> hold(*CountLock);
                ok = Link->LinkOk.load() != 0;
                if (ok) count = SharedCount;
            }
            ++ticks_;
            if (ok) {
                ++ticksOk_;
                // The check is made at every tick, so a wrong count that stays for three ticks
                // adds three to neverHeld_.
                if (!pool_.Published(count)) {
                    ++neverHeld_;
                    findings_.Add("published count " + std::to_string(count) + " the device never held");
                }
            }
            {
                // State and value change together under the mutex that AwaitShown waits on, so a
                // waiter neither sees half an update nor misses the wake-up that follows.
                std::lock_guard<std::mutex> hold(shownMutex_);
                shownOk_ = ok;
                shown_ = count;
            }
            shownChanged_.notify_all();
        }
    }

    CountPool& pool_;
    Findings& findings_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> ticks_{0}, ticksOk_{0}, neverHeld_{0};
    std::mutex shownMutex_;
    std::condition_variable shownChanged_;
    // Both this and shown_ are guarded by shownMutex_ and describe the latest tick.
    bool shownOk_ = false;
    std::int32_t shown_ = 0;
    std::thread thread_;
};

// The operator: corrections at random moments, held back while a checkpoint
// waits for the last one to settle.
class Corrector {
public:
    // The distribution takes a rate, not a mean: a mean gap of 500 ms becomes 0.002 per ms. Short
    // gaps are the most frequent, so corrections also come in close succession.
    Corrector(CountPool& pool, int meanGapMs, std::uint64_t seed) : pool_(pool), random_(seed), gap_(1.0 / meanGapMs)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Corrector()
    {
        {
            // The flag is set under the mutex so that Run cannot test it, find it false and then
            // go to sleep after the notification has passed.
            std::lock_guard<std::mutex> hold(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Makes one last correction and holds further ones back until Resume.
    std::int32_t Hold()
    {
        // Run makes its corrections with this mutex held and only while held_ is false. The value
        // returned here therefore stays the last one requested until Resume, which is what
        // Checkpoint compares against.
        std::lock_guard<std::mutex> hold(mutex_);
        held_ = true;
        return Correct();
    }
    void Resume()
    {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    std::uint64_t Corrections() const { return corrections_.load(); }

private:
    // The caller must hold mutex_. Issue comes before the request so that the value is already
    // marked as held when the link may write it and the watcher may read it back.
    std::int32_t Correct()
    {
        const std::int32_t value = pool_.Issue();
        Link->RequestCountWrite(value);
        ++corrections_;
        return value;
    }
    void Run()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!stop_) {
            const auto wait = std::chrono::duration<double, std::milli>(gap_(random_));
            // Waiting gives up the mutex, which lets Hold in during the gap. Only stop_ ends this
            // wait early; a hold does not change the gap already drawn.
            wake_.wait_for(hold, wait, [&] { return stop_; });
            // This passes straight through unless a checkpoint holds corrections back. If the gap
            // ran out during the hold, the next correction follows right after Resume.
            wake_.wait(hold, [&] { return stop_ || !held_; });
            if (!stop_) Correct();
        }
    }

    CountPool& pool_;
    std::mt19937_64 random_;
    std::exponential_distribution<double> gap_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false, held_ = false;
    std::atomic<std::uint64_t> corrections_{0};
    std::thread thread_;
};

// What the run did, filled in by Soak and Checkpoint and printed by Print. The two maps are the
// simulator's own counters at the start and the end; the report uses their differences.
struct Totals {
    std::map<std::string, std::uint64_t> statsBefore, statsAfter;
    std::uint64_t countCommands = 0;
    int checkpoints = 0, checkpointsSettled = 0;
    int windows = 0, stalledWindows = 0;
    long rssStart = 0, rssEnd = 0;
    bool realTime = false;
    std::uint64_t corrections = 0, ticks = 0, ticksOk = 0, neverHeld = 0;
    std::size_t distinctPublished = 0;
};

// Stops count changes, makes one last correction and waits for it to end in
// the device and on the board.
void Checkpoint(SimProcess& sim, Corrector& corrector, Watcher& watcher, Findings& findings, Totals& totals)
{
    // The main loop, which sends the count changes, also calls this function, so none can be sent
    // until it returns. With the corrector held as well, nothing else should replace the last
    // correction. Three stages follow, each tested only if the one before passed: the link has no
    // write pending, the device holds the value, the watcher has seen it.
    ++totals.checkpoints;
    const std::int32_t last = corrector.Hold();
    const auto deadline = Clock::now() + 30s;
    while (Link->WritePending.load() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // The flag is read again instead of looking at the clock, so a confirmation that arrives just
    // at the deadline still counts.
    if (Link->WritePending.load() != 0) {
        findings.Add("checkpoint " + std::to_string(totals.checkpoints) + ": correction " + std::to_string(last) +
                     " not confirmed within 30 s");
    } else if (const std::int32_t held = sim.Count(); held != last) {
        findings.Add("checkpoint " + std::to_string(totals.checkpoints) + ": the last correction " +
                     std::to_string(last) + " was confirmed but the device holds " + std::to_string(held));
    } else if (!watcher.AwaitShown(last, Clock::now() + 30s)) {
        findings.Add("checkpoint " + std::to_string(totals.checkpoints) + ": the device holds the last correction " +
                     std::to_string(last) + " but the board never showed it");
    } else {
        ++totals.checkpointsSettled;
    }
    // Reached after a failed stage too, so one unsettled checkpoint does not silence the corrector
    // for the rest of the run.
    corrector.Resume();
}

// The order of the locals matters. The pool comes before the watcher and the corrector, whose
// threads use it, and destruction runs backwards: the corrector stops first, then the watcher,
// then the simulator and the relay.
void Soak(const Options& options, Findings& findings, Totals& totals)
{
    // One generator supplies the pool, the corrector's seed and the gaps between count changes, so
    // the same seed and options repeat the same draws. When they take effect still depends on
    // thread timing.
    std::mt19937_64 random(options.seed);
    // Enough values for every change the run can make, twice over.
    const auto changes = static_cast<std::size_t>(options.seconds * 1000 / options.correctionGapMs);
    // Corrections and count changes each come about once per gap, which makes two values per gap,
    // doubled to four. With 120 s and 500 ms that is 240 gaps, so 960 values plus the reserve of
    // 4096, 5056 in all.
    CountPool pool(4 * changes + 4096, random);

    PacedRelay relay(9600, 10);
    // The starting count is issued from the pool as well; otherwise the watcher would report the
    // very first reading as never held.
    const std::int32_t first = pool.Issue();
    SimProcess sim({"--port", relay.DeviceSide(), "--baud", "9600", "--count", std::to_string(first), "--exit-on-eof"},
                   ChildProcess::Errors::Discarded, options.sim);
    if (!sim.Ready()) throw std::runtime_error("the simulator did not get ready");
    // The simulator is asked for real-time priority only if the relay has it. A refusal does not
    // stop the run; main just reports it.
    totals.realTime = relay.RealTime() && sim.MakeRealTime();
    // The device must not count by itself: it would reach values that the pool never issued, and
    // the watcher would report them.
    sim.Order("rate 0");
    sim.Order("fault-kinds " + options.faultKinds);

    // The lock has to exist before the watcher starts, since every tick dereferences CountLock.
    EnsureCountLock();
    Link = new TModbus;
    if (!Link->OpenPort(relay.LinkSide(), 9600, "", "1", 100, 50)) throw std::runtime_error("the link cannot open the line");
    Link->Start();
    Watcher watcher(pool, findings);
    if (!watcher.AwaitShown(first, Clock::now() + 10s)) throw std::runtime_error("the link never read the device");

    // The chosen fault rate is ordered only once the first count has been shown, and the counters
    // are read after that. The start-up exchanges thus stay out of the reported totals.
    sim.Order("fault-rate " + std::to_string(options.faultRate));
    totals.statsBefore = sim.Stats();
    Corrector corrector(pool, options.correctionGapMs, random());

    std::exponential_distribution<double> gap(1.0 / options.correctionGapMs);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    const auto checkpointEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.checkpointSeconds));
    auto nextCheckpoint = start + checkpointEvery;
    auto nextChange = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(gap(random)));
    // Polling is judged over windows of at least 5 s: the device must have
    // been asked, and the board must have had a fresh count, in each.
    auto windowEnd = start + 5s;
    // The levels at the start of the window. Both counters are compared with their values at its
    // end, and either one standing still makes the window a stalled one.
    std::uint64_t windowRequests = totals.statsBefore.at("requests");
    std::uint64_t windowTicksOk = watcher.TicksOk();
    bool rssTaken = false;

    while (Clock::now() < end) {
        const auto now = Clock::now();
        // Memory is first measured after a quarter of the run but no later than 10 s in: at 10 s
        // for a run of 120 s, at 5 s for one of 20 s. What start-up allocates is then not taken
        // for growth.
        if (!rssTaken && now >= start + std::min<Clock::duration>(10s, (end - start) / 4)) {
            totals.rssStart = RssKb();
            rssTaken = true;
        }
        if (now >= nextCheckpoint) {
            Checkpoint(sim, corrector, watcher, findings, totals);
            // Counted from the end of the checkpoint, because waiting for it can take longer than
            // the interval itself. The loop then starts over, since the time in now is out of
            // date.
            nextCheckpoint = Clock::now() + checkpointEvery;
            continue;
        }
        if (now >= windowEnd) {
            ++totals.windows;
            const std::uint64_t requests = sim.Stats().at("requests");
            const std::uint64_t ticksOk = watcher.TicksOk();
            if (requests == windowRequests || ticksOk == windowTicksOk) {
                ++totals.stalledWindows;
                findings.Add("polling stopped: " + std::to_string(requests - windowRequests) + " requests and " +
                             std::to_string(ticksOk - windowTicksOk) + " ticks with a count in 5 s");
            }
            windowRequests = requests;
            windowTicksOk = ticksOk;
            // Counted from now, not from the old end, so a window that closed late does not
            // shorten the next one.
            windowEnd = now + 5s;
        }
        if (now >= nextChange) {
            // The line makes pieces: the device's count changes on its own.
            sim.Order("count " + std::to_string(pool.Issue()));
            ++totals.countCommands;
            nextChange = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(gap(random)));
        }
        // Sleeps until the nearest thing that is due; a time already past returns at once. The
        // first memory reading is not in the list and is taken at the first wake-up after its
        // moment.
        std::this_thread::sleep_until(std::min({nextChange, nextCheckpoint, windowEnd, end}));
    }
    // The run ends on a settled correction.
    Checkpoint(sim, corrector, watcher, findings, totals);
    totals.statsAfter = sim.Stats();
    totals.rssEnd = RssKb();
    // A very short run can end before the first reading was taken. Using the end value for both
    // gives a growth of 0 instead of comparing with the initial 0.
    if (!rssTaken) totals.rssStart = totals.rssEnd;

    // The corrector and the watcher are still running here, so these are readings taken one after
    // another, not one common moment.
    totals.corrections = corrector.Corrections();
    totals.ticks = watcher.Ticks();
    totals.ticksOk = watcher.TicksOk();
    totals.neverHeld = watcher.NeverHeld();
    totals.distinctPublished = pool.DistinctPublished();
}

// Besides printing, this judges memory growth and may add a finding, so it has to run before main
// asks whether there are any.
void Print(const Totals& t, Findings& findings)
{
    // A counter name that the simulator did not report makes at() throw, which main turns into
    // exit code 2.
    auto delta = [&](const char* name) { return t.statsAfter.at(name) - t.statsBefore.at(name); };
    const std::uint64_t requests = delta("requests");
    std::printf("  exchanges              %llu requests, %llu replies, %llu writes stored, %llu exceptions\n",
                static_cast<unsigned long long>(requests), static_cast<unsigned long long>(delta("replies")),
                static_cast<unsigned long long>(delta("writes")), static_cast<unsigned long long>(delta("exceptions")));
    // The share is worked out only if there were requests, which avoids a division by zero; 40
    // faults in 200 requests print as 20.0 %.
    std::printf("  faults                 %llu (%.1f %% of the requests)\n",
                static_cast<unsigned long long>(delta("faults")), requests ? 100.0 * delta("faults") / requests : 0.0);
    std::printf("  corrections            %llu requested from a thread of their own\n",
                static_cast<unsigned long long>(t.corrections));
    std::printf("  count changes          %llu made in the device meanwhile\n",
                static_cast<unsigned long long>(t.countCommands));
    std::printf("  published counts       %zu distinct seen, a count in %llu of %llu ticks, %llu never held by the device\n",
                t.distinctPublished, static_cast<unsigned long long>(t.ticksOk), static_cast<unsigned long long>(t.ticks),
                static_cast<unsigned long long>(t.neverHeld));
    std::printf("  checkpoints            %d, the last correction ended in the device and on the board in %d\n",
                t.checkpoints, t.checkpointsSettled);
    std::printf("  polling                %d windows of 5 s or more, %d without requests or without a fresh count\n",
                t.windows, t.stalledWindows);
    const long growth = t.rssEnd - t.rssStart;
    std::printf("  memory                 RSS %ld kB after warm-up, %ld kB at the end (%+ld kB)\n", t.rssStart,
                t.rssEnd, growth);
#ifdef MORVEX_SANITIZED
    std::printf("                         not judged under a sanitizer\n");
#else
    // The run allocates nothing once warm; a page or two may still be touched.
    if (growth > 1024) findings.Add("memory grew by " + std::to_string(growth) + " kB");
#endif
}

} // namespace

// Exit codes: 0 for a run without findings, 1 with findings, 2 if the run could not be carried
// out.
int main(int argc, char** argv)
{
    const Options options = OptionsOrExit(argc, argv,
                                          "[--minutes M | --seconds S] [--fault-rate P] [--fault-kinds LIST] [--seed N] "
                                          "[--correction-gap MS] [--checkpoint S] [--sim PATH]",
                                          Parse);
    // If the simulator ends early, writing to its pipe then fails with an error instead of killing
    // this process before it can report.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("Fault soak: %.0f s, link against morvex-sim on a line paced at 9600 baud 8N1, device standing still,\n"
                "%.0f %% of the replies faulted (%s), corrections and count changes every %d ms on average,\n"
                "a checkpoint every %.0f s, seed %llu\n",
                options.seconds, 100 * options.faultRate,
                options.faultKinds == "all" ? "all kinds" : options.faultKinds.c_str(), options.correctionGapMs, options.checkpointSeconds,
                static_cast<unsigned long long>(options.seed));
    // Shows the heading, with the seed, at the start of a long run even when the output goes to a
    // file or a pipe.
    std::fflush(stdout);

    Findings findings;
    Totals totals;
    int status = 0;
    try {
        Soak(options, findings, totals);
        Print(totals, findings);
        std::printf("  line and device at real-time priority: %s\n", totals.realTime ? "yes" : "no (not allowed)");
    } catch (const std::exception& e) {
        std::printf("  could not run: %s\n", e.what());
        status = 2;
    }
    if (status == 0) {
        if (findings.Any()) {
            status = 1;
            // The lines are read without the mutex: the watcher was joined when Soak returned, so
            // no other thread adds to them now.
            for (const auto& line : findings.lines) std::printf("  FINDING: %s\n", line.c_str());
        } else {
            std::printf("  no finding\n");
        }
    }
    // std::_Exit does not flush the stdio buffers, so the report would be lost in a file or pipe
    // without this.
    std::fflush(stdout);
    // The link thread has no stop: it ends with the process, as on the board.
    std::_Exit(status);
}
