// morvex-scan on real pseudo-terminals: the simulator it has to find, a
// port with nothing on it, a port a board holds, the settings file filled in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/SerialPort.h"
#include "tests/scan/RunScan.h"
#include "scan/Scanner.h"
#include "scan/SerialLine.h"
#include "settings/IniFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Pty.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using serial::Parity;

// The cable between the scan's port and a device set for one rate and
// parity. Bytes cross only while the scan's side is set the same way: a
// UART at another rate or parity takes them for noise. A pseudo-terminal
// keeps the rate it is set to but drops the parity, so whoever sets the
// scan's side up tells the cable the parity (`told`).
class Cable {
public:
    Cable(int baud, Parity parity) : parity_(parity)
    {
        serial::SpeedForBaud(static_cast<std::uint32_t>(baud), speed_);
        if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        thread_ = std::thread([this] { Run(); });
    }
    ~Cable()
    {
        (void)!::write(stop_[1], "x", 1);
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    const std::string& ScanSide() const { return scan_.SlavePath(); }
    const std::string& DeviceSide() const { return device_.SlavePath(); }
    std::atomic<Parity> told{Parity::None};

private:
    bool Matches() const
    {
        termios tio {};
        // On Linux the master side reports its slave's settings.
        return ::tcgetattr(scan_.Master(), &tio) == 0 && ::cfgetospeed(&tio) == speed_ && told.load() == parity_;
    }
    void Run()
    {
        for (;;) {
            pollfd p[3] = {{scan_.Master(), POLLIN, 0}, {device_.Master(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 3, -1) < 0) continue;
            if (p[2].revents) return;
            Cross(p[0], scan_, device_);
            Cross(p[1], device_, scan_);
        }
    }
    void Cross(const pollfd& p, const Pty& from, const Pty& to)
    {
        if (!(p.revents & POLLIN)) {
            // A side nobody holds open hangs up; do not spin on it.
            if (p.revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return;
        }
        std::uint8_t buffer[256];
        const ssize_t n = ::read(from.Master(), buffer, sizeof buffer);
        if (n <= 0 || !Matches()) return;
        try {
            to.Send(std::vector<std::uint8_t>(buffer, buffer + n));
        } catch (const std::exception&) {
        }
    }

    Pty scan_;
    Pty device_;
    speed_t speed_ = B0;
    Parity parity_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// The simulated counting device at the far end of a cable.
SimProcess DeviceOn(const Cable& cable, int baud, const std::vector<std::string>& more)
{
    std::vector<std::string> args{"--port", cable.DeviceSide(), "--baud", std::to_string(baud)};
    args.insert(args.end(), more.begin(), more.end());
    return SimProcess(args);
}

std::string Quoted(const std::string& word)
{
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

Outcome Scan(const std::vector<std::string>& args)
{
    std::string command = Quoted(MORVEX_SCAN);
    for (const auto& a : args) command += " " + Quoted(a);
    return RunCommand(command);
}

TEST(ScanPort, FindsTheSimulatorAtItsRateAndAddress)
{
    Cable cable(19200, Parity::None);
    SimProcess device = DeviceOn(cable, 19200, {"--address", "17", "--count", "12345"});
    ASSERT_TRUE(device.Ready());
    const Outcome run = Scan({"--bauds", "9600,19200", "--parities", "none,even", "--addresses", "15-20", cable.ScanSide()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "# found: 19200 baud, no parity, 1 stop bit, address 17,")) << run.output;
    EXPECT_TRUE(Has(run.output, "registers 4 and 5 hold 0x0000 0x3039: the count is 12345")) << run.output;
    for (const char* line : {"set Program Baud 19200\n", "set Program Parity \"\"\n", "set Program Address 17\n",
                             "set Program Register 4\n", "set Program ReadFunction 3\n"})
        EXPECT_TRUE(Has(run.output, line)) << line << "\n" << run.output;
    EXPECT_TRUE(Has(run.output, "set Program Port " + cable.ScanSide() + "\n")) << run.output;
    // Only reads went out: the simulator stored no write.
    EXPECT_EQ(device.Stats()["writes"], 0u);
    EXPECT_EQ(device.Count(), 12345);
}

// The scan's line on the cable, telling it the parity it sets.
class CableLine : public scan::SerialLine {
public:
    CableLine(serial::PosixSerialPort& port, Cable& cable) : SerialLine(port), cable_(cable) {}
    void Use(const scan::LineSetting& line) override
    {
        cable_.told = line.parity;
        SerialLine::Use(line);
    }

private:
    Cable& cable_;
};

TEST(ScanPort, FindsTheSimulatorAtItsParity)
{
    Cable cable(19200, Parity::Even);
    SimProcess device = DeviceOn(cable, 19200, {"--parity", "even", "--address", "3", "--count", "-2"});
    ASSERT_TRUE(device.Ready());
    auto port = serial::PosixSerialPort::Open(cable.ScanSide());
    ASSERT_TRUE(port);
    CableLine line(*port, cable);
    const scan::Plan plan(scan::LineOrder({9600, 19200}, {Parity::None, Parity::Even, Parity::Odd}), {1, 2, 3, 4}, 100);
    scan::Scanner scanner(line, plan, 4, true);
    scan::Watch quiet;
    const auto found = scanner.Run(quiet);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, (scan::LineSetting{19200, Parity::Even}));
    EXPECT_EQ(found[0].address, 3);
    EXPECT_EQ(found[0].reply.words[0], 0xFFFF);
    EXPECT_EQ(found[0].reply.words[1], 0xFFFE);
}

TEST(ScanPort, AnExceptionIsADeviceToo)
{
    // The count is elsewhere: registers 4 and 5 get "illegal data address".
    Cable cable(9600, Parity::None);
    SimProcess device = DeviceOn(cable, 9600, {"--address", "5", "--register", "100"});
    ASSERT_TRUE(device.Ready());
    const Outcome run = Scan({"--bauds", "9600", "--parities", "none", "--addresses", "1-8", cable.ScanSide()});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "address 5,")) << run.output;
    EXPECT_TRUE(Has(run.output, "exception 2 (illegal data address)")) << run.output;
}

TEST(ScanPort, NothingOnThePortEndsAsTheEstimateSaid)
{
    Pty nothing;
    const Outcome run = Scan({"--bauds", "9600,19200", "--parities", "none", "--addresses", "1-5", nothing.SlavePath()});
    EXPECT_EQ(run.status, 1) << run.output;
    // Each try's wait, as printed: 17 characters on the line and 100 ms.
    EXPECT_TRUE(Has(run.output, "waits up to 118 ms at 9600 baud, 109 ms at 19200 baud")) << run.output;
    // Two set-ups of 20 ms, five tries of 5 + 118 ms, five of 3 + 109 ms.
    const int estimate = 2 * 20 + 5 * (5 + 118) + 5 * (3 + 109);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, std::regex(R"(nothing answered: 10 tries took .* \((\d+) ms; estimated (\d+) ms\))")))
        << run.output;
    EXPECT_EQ(std::stoi(m[2]), estimate);
    EXPECT_TRUE(Has(run.output, "at most 1.2 s (" + std::to_string(estimate) + " ms)")) << run.output;
    // Not a terminal: no bar.
    EXPECT_FALSE(Has(run.output, "\r")) << run.output;
    const int took = std::stoi(m[1]);
    std::printf("nothing on the port: estimated %d ms, took %d ms (%.2f of the estimate)\n", estimate, took,
                static_cast<double>(took) / estimate);
}

TEST(ScanPort, TheBarIsDrawnOnATerminalAndGoesAtTheEnd)
{
    Pty nothing;
    Pty terminal;  // standard error of the scan
    const int errors = ::open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(errors, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    const std::string program = MORVEX_SCAN;
    std::vector<std::string> args{program, "--bauds", "9600", "--parities", "none", "--addresses", "1-5",
                                  nothing.SlavePath()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // It has ended: all it drew waits on the terminal.
    std::string shown;
    for (;;) {
        const auto bytes = terminal.Receive(4096, std::chrono::milliseconds(200));
        if (bytes.empty()) break;
        shown.append(bytes.begin(), bytes.end());
    }
    for (const char* part : {"[", "%", "9600 baud, no parity, address 1, ", "9600 baud, no parity, address 5, ",
                             " left"})
        EXPECT_TRUE(Has(shown, part)) << part << "\n" << shown;
    // The last thing on the terminal clears the bar's line.
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
}

TEST(ScanPort, ARunningBoardKeepsTheScanOut)
{
    Pty pty;
    auto board = serial::PosixSerialPort::Open(pty.SlavePath());  // the board's own open and lock
    ASSERT_TRUE(board);
    const Outcome run = Scan({"--addresses", "1", pty.SlavePath()});
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(Has(run.output, "held by another program")) << run.output;
}

TEST(ScanPort, TheScanHoldsThePortForItsRunOnly)
{
    Pty pty;
    ChildProcess scan({MORVEX_SCAN, "--bauds", "9600", "--parities", "none", pty.SlavePath()}, ChildProcess::Errors::Shown);
    // Its first line comes once the port is open.
    const auto header = scan.ReadLine();
    ASSERT_TRUE(header && Has(*header, "# scanning")) << header.value_or("(none)");
    serial::OpenFailure why;
    int error = 0;
    EXPECT_FALSE(serial::PosixSerialPort::Open(pty.SlavePath(), why, error));
    EXPECT_EQ(why, serial::OpenFailure::Held);
    scan.Kill();
    EXPECT_TRUE(serial::PosixSerialPort::Open(pty.SlavePath()));
}

TEST(ScanPort, IniFillsInTheSettingsFile)
{
    TempDir dir;
    const std::string file = dir.File("morvex-counter.ini");
    {
        TIniFile ini(file);
        ini.WriteString("Program", "Plan", "500");
        ini.WriteString("Program", "Parity", "Sudá");
        ini.WriteString("Program", "Address", "9");
    }
    Cable cable(9600, Parity::None);
    SimProcess device = DeviceOn(cable, 9600, {"--address", "2", "--count", "77"});
    ASSERT_TRUE(device.Ready());
    const std::vector<std::string> narrow{"--bauds", "9600", "--parities", "none", "--addresses", "1-3"};

    std::vector<std::string> args = narrow;
    args.insert(args.end(), {"--ini", file, cable.ScanSide()});
    const Outcome run = Scan(args);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "# written to " + file)) << run.output;
    TIniFile ini(file);
    const struct {
        const char* key;
        std::string value;
    } rows[] = {
        {"Port", cable.ScanSide()}, {"Baud", "9600"}, {"Parity", ""}, {"StopBits", "1"}, {"Address", "2"},
        {"Register", "4"}, {"ReadFunction", "3"},
        {"Plan", "500"},  // the operator's keys stay
    };
    for (const auto& row : rows) EXPECT_EQ(ini.ReadString("Program", row.key, "(missing)"), row.value) << row.key;

    // A file that cannot be written: its folder is missing.
    args = narrow;
    args.insert(args.end(), {"--ini", dir.File("gone/morvex-counter.ini"), cable.ScanSide()});
    const Outcome failed = Scan(args);
    EXPECT_EQ(failed.status, 4) << failed.output;
}

} // namespace
