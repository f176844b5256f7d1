// morvex-scan: finds the counting device behind a port and prints the
// settings that reach it. See Usage() in scan/Options.cpp.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "link/LineSettings.h"
#include "link/SerialPort.h"
#include "link/TcpPort.h"
#include "scan/NetLine.h"
#include "scan/Options.h"
#include "scan/Report.h"
#include "scan/Scanner.h"
#include "scan/SerialLine.h"
#include "settings/IniFile.h"

namespace {

using namespace scan;

// Puts name in the running program's own directory, found through /proc/self/exe:
// /opt/a/morvex-scan gives /opt/a/morvex-ini. The result is empty when the link cannot be read.
std::string Beside(const std::string& name)
{
    char self[4096];
    // readlink adds no terminating null, so the path is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + name;
}

// The progress bar, on a terminal only; answers on standard output.
class TerminalWatch : public Watch {
public:
    // The bar goes to standard error and depends on that stream alone, so answers can be sent to a
    // file while the bar still shows.
    TerminalWatch(const Plan& plan, std::string port, std::uint16_t reg, std::string program, std::string file)
        : plan_(plan), port_(std::move(port)), reg_(reg), program_(std::move(program)), file_(std::move(file)),
          bar_(::isatty(STDERR_FILENO) == 1)
    {
    }

    void Trying(std::size_t index, std::int64_t leftMs) override
    {
        if (!bar_) return;
        winsize size {};
        // Falls back to 80 columns when the size cannot be read or is 20 or less.
        const int width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20 ? size.ws_col : 80;
        const LineSetting& line = plan_.LineOf(index);
        // One stop bit always: the bar leaves it out.
        const std::string trying = (line.baud > 0 ? std::to_string(line.baud) + " baud, " + ParityWords(line.parity) + ", "
                                                  : std::string()) + "address " +
                                   std::to_string(plan_.AddressOf(index));
        // The carriage return redraws over the old bar and the escape sequence clears what a
        // longer one left. This works only while the bar stays on one row, which ProgressBar's
        // limit of width - 1 sees to.
        std::fprintf(stderr, "\r%s\033[K", ProgressBar(index, plan_.Tries(), trying, leftMs, width).c_str());
        std::fflush(stderr);
    }

    void Answered(const Found& found) override
    {
        // The bar may share a terminal with standard output, so it is wiped before the answer is
        // printed; the next Trying draws it again.
        Clear();
        for (const std::string& line : AnswerLines(found, port_, reg_, program_, file_))
            std::printf("%s\n", line.c_str());
        // Piped output is buffered in blocks; flushing shows each answer while the scan still
        // runs.
        std::fflush(stdout);
    }

    void Clear()
    {
        if (!bar_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    // Held by reference, so the plan must outlive the watch; the strings are its own.
    const Plan& plan_;
    std::string port_;
    std::uint16_t reg_;
    std::string program_;
    std::string file_;
    bool bar_;
};

// "118 ms at 9600 baud (120 ms with parity)", for each rate tried.
std::string WaitsText(const Plan& plan)
{
    std::map<int, std::pair<int, int>> byBaud;  // ordered as tried is not needed: by rate reads best
    for (const LineSetting& line : plan.Lines()) {
        // In the pair, first is the wait without parity and second the wait with it; 0 means not
        // tried. Even and odd parity share second.
        auto& waits = byBaud[line.baud];
        (line.parity == serial::Parity::None ? waits.first : waits.second) = TryWaitMs(line, plan.ReplyMs());
    }
    std::string text;
    for (const auto& [baud, waits] : byBaud) {
        if (!text.empty()) text += ", ";
        // A rate tried only with parity has no first wait, so its second is given as the main
        // figure and the bracket is left out.
        const int plain = waits.first ? waits.first : waits.second;
        text += std::to_string(plain) + " ms at " + std::to_string(baud) + " baud";
        if (waits.first && waits.second && waits.second != waits.first)
            text += " (" + std::to_string(waits.second) + " with parity)";
    }
    return text;
}

// The line to scan, or none once the reason is said.
struct Opened {
    std::unique_ptr<serial::PosixSerialPort> port;  // held, with its lock, for the whole run
    // Declared after port so that it is destroyed first: a SerialLine keeps a reference to the
    // port.
    std::unique_ptr<Line> line;
    std::vector<LineSetting> lines;
    int replyMs = 0;
};

// On failure the reason is printed here and line stays null, which is what main tests before it
// returns 3.
Opened OpenNetwork(const Options& o)
{
    Opened opened;
    std::string why;
    const auto address = net::ParsePortValue(o.port, why);
    if (!address) {
        std::fprintf(stderr, "morvex-scan: %s\n", why.c_str());
        return opened;
    }
    auto network = std::make_unique<NetLine>(*address);
    if (!network->Connect(why)) {
        std::fprintf(stderr, "morvex-scan: %s: no connection: %s\n", address->Text().c_str(), why.c_str());
        return opened;
    }
    if (o.lineNarrowed)
        std::fprintf(stderr, "morvex-scan: --bauds and --parities do not apply on the network: the device "
                             "server sets its line\n");
    opened.line = std::move(network);
    // One setting stands for the whole network, so there are as many tries as addresses.
    opened.lines = {LineSetting{}};
    opened.replyMs = o.replyMs.value_or(kNetReplyMs);
    return opened;
}

Opened OpenSerial(const Options& o)
{
    Opened opened;
    const std::string path = serial::DevicePathForName(o.port);
    serial::OpenFailure why;
    int error = 0;
    opened.port = serial::PosixSerialPort::Open(path, why, error);
    if (!opened.port) {
        if (why == serial::OpenFailure::Held)
            std::fprintf(stderr, "morvex-scan: %s (%s) is held by another program, a running board perhaps; "
                                 "stop it and scan again\n", o.port.c_str(), path.c_str());
        else
            std::fprintf(stderr, "morvex-scan: %s (%s) does not open: %s\n", o.port.c_str(), path.c_str(),
                         serial::OpenFailureText(why, error).c_str());
        return opened;
    }
    opened.line = std::make_unique<SerialLine>(*opened.port);
    opened.lines = LineOrder(o.bauds, o.parities);
    opened.replyMs = o.replyMs.value_or(kLineReplyMs);
    return opened;
}

int WriteIni(const std::string& file, const Found& found, const std::string& port, std::uint16_t reg)
{
    try {
        TIniFile ini(file);
        // The keys go through one batch, committed after the last of them; an exception before
        // that skips the Commit and ends in exit code 4.
        TIniFile::TBatch batch(ini);
        for (const KeyValue& kv : SettingsFor(found, port, reg)) ini.WriteString("Program", kv.first, kv.second);
        batch.Commit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvex-scan: %s\n", e.what());
        return 4;
    }
    std::printf("# written to %s\n", file.c_str());
    return 0;
}

} // namespace

// Interrupted, the bar goes too; the port's lock goes with the process.
static void EndOnSignal(int)
{
    // A signal can land in the middle of a printf, so the handler uses write and _exit, which are
    // async-signal-safe, and keeps off stdio and destructors. The 4 counts carriage return,
    // escape, [ and K. SIGTERM ends with 130 as well.
    if (::isatty(STDERR_FILENO) == 1) (void)!::write(STDERR_FILENO, "\r\033[K", 4);
    ::_exit(130);
}

// The exit code is 0 for a device found or help shown, 1 when nothing answered, 2 for bad options,
// 3 when the line did not open or broke before an answer, and 4 when the settings file could not
// be written.
int main(int argc, char** argv)
{
    std::signal(SIGINT, EndOnSignal);
    std::signal(SIGTERM, EndOnSignal);
    std::string error;
    const auto options = ParseOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "morvex-scan: %s\n%s", error.c_str(), Usage().c_str());
        return 2;
    }
    if (options->help) {
        std::printf("%s", Usage().c_str());
        return 0;
    }
    const Options& o = *options;

    Opened opened = net::IsNetworkValue(o.port) ? OpenNetwork(o) : OpenSerial(o);
    if (!opened.line) return 3;
    Line* line = opened.line.get();
    const std::vector<LineSetting>& lines = opened.lines;
    const int replyMs = opened.replyMs;

    const Plan plan(lines, o.addresses, replyMs);
    const std::string besideIni = Beside("morvex-ini");
    // Only an executable morvex-ini beside this program counts as installed. The command and the
    // default settings file then get full paths; otherwise they are bare names, left to the
    // shell's PATH and the current directory. A file given in o.ini wins in both cases.
    const bool installed = !besideIni.empty() && ::access(besideIni.c_str(), X_OK) == 0;
    const std::string program = installed ? besideIni : "morvex-ini";
    const std::string file = !o.ini.empty() ? o.ini : installed ? Beside("morvex-counter.ini") : "morvex-counter.ini";

    std::printf("# scanning %s: %zu line setting%s x %zu address%s = %zu tries, at most %s (%lld ms)\n",
                o.port.c_str(), plan.Lines().size(), plan.Lines().size() == 1 ? "" : "s", plan.Addresses().size(),
                plan.Addresses().size() == 1 ? "" : "es", plan.Tries(), DurationWords(plan.TotalMs()).c_str(), static_cast<long long>(plan.TotalMs()));
    if (lines.front().baud > 0)
        std::printf("# each try waits up to %s for a reply: the frames' time on the line and %d ms for the device\n",
                    WaitsText(plan).c_str(), replyMs);
    else
        std::printf("# each try waits up to %d ms for a reply\n", replyMs);
    std::fflush(stdout);

    Scanner scanner(*line, plan, o.reg, o.all);
    TerminalWatch watch(plan, o.port, o.reg, program, file);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Found> found = scanner.Run(watch);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    watch.Clear();
    if (line->Broken())
        std::printf("# the peer closed the connection and took no new one; the scan ended there\n");

    // A broken connection gives 3 and not 1: the scan stopped early, so silence says nothing about
    // the addresses left.
    if (found.empty() && line->Broken()) return 3;
    if (found.empty()) {
        std::printf("# nothing answered: %zu tries took %s (%lld ms; estimated %lld ms)\n", plan.Tries(),
                    DurationWords(tookMs).c_str(), static_cast<long long>(tookMs),
                    static_cast<long long>(plan.TotalMs()));
        return 1;
    }
    std::printf("# %zu device%s answered; the scan took %s\n", found.size(), found.size() == 1 ? "" : "s",
                DurationWords(tookMs).c_str());
    std::fflush(stdout);
    // With o.all set several devices may have answered; only the first one found goes into the
    // file.
    if (!o.ini.empty()) return WriteIni(o.ini, found.front(), o.port, o.reg);
    return 0;
}
