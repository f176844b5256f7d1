// The POSIX port over a pseudo-terminal: what it accepts, exclusive use,
// the line set-up, and the read and write time-out rules, also on a line
// paced at each rate.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "link/Modbus.h"
#include "tests/support/Bytes.h"
#include "tests/support/PacedDevice.h"
#include "tests/support/Pty.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using serial::CommTimeouts;
using serial::PosixSerialPort;

CommTimeouts Timeouts(std::uint32_t interval, std::uint32_t constant)
{
    CommTimeouts t;
    t.ReadIntervalTimeout = interval;
    t.ReadTotalTimeoutMultiplier = 1;
    t.ReadTotalTimeoutConstant = constant;
    t.WriteTotalTimeoutMultiplier = 1;
    t.WriteTotalTimeoutConstant = constant;
    return t;
}

TEST(OpenPort, OnlyTerminalDevicesAreAccepted)
{
    TempDir dir;
    std::ofstream(dir.Path() / "regular") << "not a port";
    const std::string rows[] = {
        "",                                   // empty name
        (dir.Path() / "regular").string(),    // a regular file
        dir.Path().string(),                  // a directory
        (dir.Path() / "missing").string(),    // nothing there
        "/dev/null",                          // a character device, not a terminal
        "COM256",                             // /dev/ttyS255, never present
        "no-such-port",
    };
    for (const auto& name : rows) {
        TModbus link;
        EXPECT_FALSE(link.OpenPort(name, 9600, "", "1", 100, 50)) << '"' << name << '"';
        EXPECT_EQ(link.PortHandle, nullptr);
        EXPECT_EQ(link.PollInterval, 50) << "kept even when the open fails";
    }
}

TEST(OpenPort, SetsUpTheLine)
{
    Pty pty;
    TModbus link;
    link.LinkOk = 1;
    link.RequestCountWrite(5);
    ASSERT_TRUE(link.OpenPort(pty.SlavePath(), 9600, "", "1", 100, 50));
    EXPECT_EQ(link.LinkOk, 0);
    EXPECT_EQ(link.WritePending, 0);
    EXPECT_EQ(link.PollInterval, 50);

    auto* port = dynamic_cast<PosixSerialPort*>(link.PortHandle.get());
    ASSERT_NE(port, nullptr);
    const CommTimeouts& t = port->Timeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, 25u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 50u);

    // A pseudo-terminal refuses the modem lines; the open still succeeds.
    termios tio {};
    ASSERT_EQ(::tcgetattr(port->Handle(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(::fcntl(port->Handle(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // The lock alone keeps others out: TIOCEXCL would outlive the board.
    int exclusive = 1;
    ASSERT_EQ(::ioctl(port->Handle(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// A board started again, by an unprivileged user as on the line's PC,
// against a device that kept its end of the line open all along (the
// simulator holds its pseudo-terminal's other side, as a getty may hold a
// port): whatever the board left on the terminal must not keep it out,
// whether it ended or was killed.
TEST(OpenPort, AnUnprivilegedBoardOpensItsPortAgainAfterAnEndOrACrash)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the boards as an unprivileged user (root opens a port whatever "
                        "is left on it)";
    // A child that drops to an unprivileged user and opens the port as the
    // board does; its exit code is 0 when the port opened, 1 when not, 8
    // when it could not drop its rights. `then` runs with the port open.
    const auto board = [](const std::string& path, const std::function<void()>& then) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(8);
            TModbus link;
            if (!link.OpenPort(path, 9600, "", "1", 100, 50)) ::_exit(1);
            then();
            ::_exit(0);
        }
        int status = -1;
        if (child > 0) ::waitpid(child, &status, 0);
        return status;
    };
    const struct {
        const char* how;
        std::function<void()> end;
        bool exited;
    } rows[] = {
        {"ended", [] {}, true},
        {"killed", [] { ::raise(SIGKILL); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        Pty pty;
        ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0666), 0);
        const int device = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(device, 0);

        const int first = board(pty.SlavePath(), row.end);
        if (row.exited) {
            ASSERT_TRUE(WIFEXITED(first) && WEXITSTATUS(first) == 0) << "the first board did not open it: " << first;
        } else {
            ASSERT_TRUE(WIFSIGNALED(first) && WTERMSIG(first) == SIGKILL) << "the first board did not open it: "
                                                                          << first;
        }
        const int again = board(pty.SlavePath(), [] {});
        EXPECT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << "status " << again;
        ::close(device);
    }
}

TEST(OpenPort, ParityAndStopBitNamesReachTheLine)
{
    Pty pty;
    TModbus link;
    ASSERT_TRUE(link.OpenPort(pty.SlavePath(), 19200, "Nulová", "2", 100, 50));
    termios tio {};
    ASSERT_EQ(::tcgetattr(dynamic_cast<PosixSerialPort&>(*link.PortHandle).Handle(), &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
    // A pseudo-terminal drops PARENB itself; the other bits stay as set.
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR | CSTOPB), tcflag_t(PARODD | CMSPAR | CSTOPB));
}

TEST(OpenPort, SecondOpenOfAHeldPortFails)
{
    Pty pty;
    TModbus first;
    ASSERT_TRUE(first.OpenPort(pty.SlavePath(), 9600, "", "1", 100, 50));

    // Root passes TIOCEXCL; the lock still refuses a second open file description.
    TModbus second;
    second.RequestCountWrite(7);
    second.LinkOk = 1;
    EXPECT_FALSE(second.OpenPort(pty.SlavePath(), 9600, "", "1", 100, 50));
    EXPECT_EQ(second.WritePending, 1) << "nothing changes on a failed open";
    EXPECT_EQ(second.LinkOk, 1);
    EXPECT_EQ(second.PollInterval, 50);

    // So does another process, as a second copy of the board would be.
    EXPECT_EXIT(
        {
            TModbus other;
            std::_Exit(other.OpenPort(pty.SlavePath(), 9600, "", "1", 100, 50) ? 0 : 3);
        },
        testing::ExitedWithCode(3), "");

    // Once the holder lets go, the port is free again.
    first.PortHandle.reset();
    EXPECT_TRUE(second.OpenPort(pty.SlavePath(), 9600, "", "1", 100, 50));
}

TEST(OpenPort, NonPositiveBaudRateFails)
{
    Pty pty;
    TModbus link;
    EXPECT_FALSE(link.OpenPort(pty.SlavePath(), 0, "", "1", 100, 50));
    EXPECT_TRUE(link.OpenPort(pty.SlavePath(), 9600, "", "1", 100, 50)) << "and left the port free";
}

// Why a port did not open, as the port tells it and as the link's one line
// says it: the name, the path and the reason in a technician's words.
struct ReasonRow {
    const char* name;
    serial::OpenFailure why;
    const char* words;
};

void PrintTo(const ReasonRow& row, std::ostream* out) { *out << row.name; }

class OpenReason : public testing::TestWithParam<ReasonRow> {
protected:
    // The name the settings give and the path it stands for, made as the row asks.
    std::pair<std::string, std::string> Make(const std::string& row)
    {
        const std::string file = dir.File("file");
        std::ofstream(file) << "not a port";
        if (row == "MissingPath") return {dir.File("ttyUSB0"), dir.File("ttyUSB0")};
        if (row == "MissingFolder") return {dir.File("by-id/usb-adapter"), dir.File("by-id/usb-adapter")};
        if (row == "ComName") return {"COM256", "/dev/ttyS255"};
        if (row == "Directory") return {dir.Path().string(), dir.Path().string()};
        if (row == "RegularFile") return {file, file};
        if (row == "CharacterDeviceNoTerminal") return {"null", "/dev/null"};
        if (row == "HeldByAnotherOpener") {
            holder = PosixSerialPort::Open(pty.SlavePath());
            return {pty.SlavePath(), pty.SlavePath()};
        }
        ADD_FAILURE() << row;
        return {};
    }
    TempDir dir;
    Pty pty;
    std::unique_ptr<PosixSerialPort> holder;
};

TEST_P(OpenReason, IsToldInOneLine)
{
    const ReasonRow& row = GetParam();
    const auto [name, path] = Make(row.name);
    serial::OpenFailure why = serial::OpenFailure::None;
    int error = 0;
    EXPECT_EQ(PosixSerialPort::Open(path, why, error), nullptr);
    EXPECT_EQ(why, row.why) << std::strerror(error);

    TModbus link;
    std::vector<std::string> log;
    link.Log = [&log](const std::string& line) { log.push_back(line); };
    EXPECT_FALSE(link.OpenPort(name, 9600, "", "1", 100, 50));
    ASSERT_EQ(log.size(), 1u);
    const std::string& line = log[0];
    EXPECT_NE(line.find(name), std::string::npos) << line;
    EXPECT_NE(line.find(path), std::string::npos) << line;
    EXPECT_NE(line.find(row.words), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, OpenReason,
    testing::Values(ReasonRow {"MissingPath", serial::OpenFailure::Missing, "does not open: no such device"},
                    ReasonRow {"MissingFolder", serial::OpenFailure::Missing, "does not open: no such device"},
                    ReasonRow {"ComName", serial::OpenFailure::Missing, "does not open: no such device"},
                    ReasonRow {"Directory", serial::OpenFailure::NotTerminal, "does not open: not a terminal"},
                    ReasonRow {"RegularFile", serial::OpenFailure::NotTerminal, "does not open: not a terminal"},
                    ReasonRow {"CharacterDeviceNoTerminal", serial::OpenFailure::NotTerminal, "does not open: not a terminal"},
                    ReasonRow {"HeldByAnotherOpener", serial::OpenFailure::Held, "does not open: held by another program"}),
    [](const testing::TestParamInfo<ReasonRow>& info) { return std::string(info.param.name); });

// Permissions bind no root: the open runs in a child that drops to an
// unprivileged user first, against a port and a file only their owner may open.
TEST(OpenReasonDenied, NamesTheDialoutGroup)
{
    TempDir dir;
    Pty pty;
    const std::string file = dir.File("file");
    std::ofstream(file) << "not a port";
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    for (const std::string& path : {pty.SlavePath(), file}) {
        SCOPED_TRACE(path);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        // Not root: the owner shuts himself out instead.
        ASSERT_EQ(::chmod(path.c_str(), ::getuid() == 0 ? 0600 : 0000), 0);
        // The child's exit code: bit 0 the port's reason was wrong, bit 1 the
        // line was, 8 it could not drop its rights.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(8);
            int wrong = 0;
            serial::OpenFailure why;
            int error;
            if (PosixSerialPort::Open(path, why, error) || why != serial::OpenFailure::Denied) wrong |= 1;
            TModbus link;
            std::string said;
            link.Log = [&said](const std::string& line) { said += line; };
            link.OpenPort(path, 9600, "", "1", 100, 50);
            if (said.find("does not open: permission denied") == std::string::npos ||
                said.find("dialout") == std::string::npos || said.find(path) == std::string::npos)
                wrong |= 2;
            ::_exit(wrong);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::chmod(path.c_str(), before.st_mode & 07777);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

class PortOnPty : public testing::Test {
protected:
    void SetUp() override
    {
        port = PosixSerialPort::Open(pty.SlavePath());
        ASSERT_NE(port, nullptr);
        port->Apply(serial::MakeDcb(9600, serial::Parity::None, serial::StopBits::One));
    }
    Pty pty;
    std::unique_ptr<PosixSerialPort> port;
    std::uint8_t buffer[64] = {};
};

TEST_F(PortOnPty, ReadReturnsOnceAllBytesCame)
{
    port->SetTimeouts(Timeouts(25, 60000));
    pty.Send({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(port->Read(buffer, 9), 9u);
    EXPECT_EQ(buffer[8], 9);
    EXPECT_EQ(port->Read(buffer, 9), 2u) << "the rest waited in the queue";
    EXPECT_EQ(buffer[0], 10);
}

TEST_F(PortOnPty, ReadEndsOnAGapAfterTheFirstByte)
{
    port->SetTimeouts(Timeouts(25, 60000));
    pty.Send({1, 2, 3});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port->Read(buffer, 9), 3u) << "a short read is handed back";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "waited for the total time-out";
}

TEST_F(PortOnPty, BytesWithinTheIntervalKeepTheReadGoing)
{
    port->SetTimeouts(Timeouts(3000, 60000));
    std::thread device([&] {
        for (std::uint8_t b = 1; b <= 9; ++b) {
            pty.Send({b});
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_EQ(port->Read(buffer, 9), 9u);
    device.join();
}

// Voluntary context switches of the calling thread so far: its wake-ups.
long WakeUps()
{
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    const std::string key = "voluntary_ctxt_switches:";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

TEST_F(PortOnPty, AReplyTricklingInAtTheLinesPaceIsReadWithAFewWakeUps)
{
    port->SetTimeouts(serial::TimeoutsForBaud(9600, 100));
    const std::chrono::nanoseconds byte(1000000000LL * 10 / 9600);
    // The device hands over each byte once it has crossed the line, as a
    // UART without a receive queue does; on time, as hardware would be.
    std::thread device([&] {
        const sched_param priority {sched_get_priority_min(SCHED_FIFO)};
        ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
        const auto start = std::chrono::steady_clock::now();
        for (std::uint8_t b = 1; b <= 9; ++b) {
            std::this_thread::sleep_until(start + b * byte);
            pty.Send({b});
        }
    });
    const long before = WakeUps();
    const std::size_t got = port->Read(buffer, 9);
    const long wakeUps = WakeUps() - before;
    device.join();
    EXPECT_EQ(got, 9u);
    EXPECT_EQ(buffer[8], 9);
    EXPECT_LE(wakeUps, 4) << "woken for every byte";
}

TEST_F(PortOnPty, SilentLineEndsOnTheTotalTimeout)
{
    port->SetTimeouts(Timeouts(25, 100));
    EXPECT_EQ(port->Read(buffer, 9), 0u);
}

TEST_F(PortOnPty, DiscardDropsWhatWaits)
{
    port->SetTimeouts(Timeouts(25, 100));
    pty.Send({1, 2, 3});
    ASSERT_EQ(AwaitQueued(port->Handle(), 3), 3);
    port->DiscardInput();
    EXPECT_EQ(port->Read(buffer, 3), 0u);
}

TEST_F(PortOnPty, WriteGoesOutUnchanged)
{
    port->SetTimeouts(Timeouts(25, 1000));
    const Bytes frame {0x01, 0x0A, 0x0D, 0x00, 0x11, 0x13, 0xFF, 0x7F};
    EXPECT_EQ(port->Write(frame.data(), frame.size()), frame.size());
    EXPECT_EQ(pty.Receive(frame.size(), 10s), frame);
}

void Ignore(int) {}

TEST_F(PortOnPty, SignalsDoNotCutAReadShort)
{
    struct sigaction action {};
    action.sa_handler = Ignore;  // no SA_RESTART: poll() fails with EINTR
    struct sigaction previous {};
    ::sigaction(SIGUSR1, &action, &previous);

    port->SetTimeouts(Timeouts(25, 60000));
    std::size_t got = 0;
    std::atomic<bool> done {false};
    std::thread reader([&] {
        got = port->Read(buffer, 9);
        done = true;
    });
    for (int i = 0; i < 20 && !done; ++i) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(10ms);
    }
    pty.Send({1, 2, 3, 4, 5, 6, 7, 8, 9});
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(got, 9u);
}

TEST_F(PortOnPty, DeviceGoneFailsAtOnce)
{
    port->SetTimeouts(Timeouts(25, 60000));
    pty.CloseMaster();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(port->Read(buffer, 9), 0u);
        port->Write(ReadRequest, ReadRequestSize);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "waited for a time-out";
}

// Reads on a line paced at each standard rate the board may be set to. At
// the slow end the rest of a reply takes longer on the wire than the
// interval time-out (eight bytes at 1200 baud: 67 ms against 53 ms), so a
// reader that waits for it must not take its own wait for a gap.
class PacedRead : public testing::TestWithParam<int> {
protected:
    struct Line {
        explicit Line(int baud)
        {
            port = PosixSerialPort::Open(pty.SlavePath());
            if (!port) return;
            port->Apply(serial::MakeDcb(baud, serial::Parity::None, serial::StopBits::One));
            auto t = serial::TimeoutsForBaud(baud, 100);
            t.ReadTotalTimeoutConstant = 60000;  // only a gap may end a read early
            port->SetTimeouts(t);
        }
        Pty pty;
        std::unique_ptr<PosixSerialPort> port;
    };

    std::chrono::nanoseconds ByteTime() const { return std::chrono::nanoseconds(1000000000LL * 10 / GetParam()); }
    std::chrono::milliseconds Interval() const
    {
        return std::chrono::milliseconds(serial::TimeoutsForBaud(GetParam(), 100).ReadIntervalTimeout);
    }

    const Bytes reply {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::uint8_t buffer[64] = {};
    // A device that fell behind by a whole interval opened a true gap; the
    // attempt proves nothing and is made again.
    static constexpr int Attempts = 5;
};

TEST_P(PacedRead, AReplyAtTheLinesPaceComesBackWholeWithAFewWakeUps)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        Line line(GetParam());
        ASSERT_NE(line.port, nullptr);
        PacedDevice device(line.pty, ByteTime(), reply);
        const long before = WakeUps();
        const std::size_t got = line.port->Read(buffer, reply.size());
        const long wakeUps = WakeUps() - before;
        if (device.LongestStep() >= Interval()) continue;
        EXPECT_EQ(Bytes(buffer, buffer + got), reply);
        EXPECT_LE(wakeUps, 5) << "woken for every byte";
        return;
    }
    FAIL() << "the device never kept the line's pace";
}

TEST_P(PacedRead, AGapLongerThanTheIntervalEndsTheRead)
{
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        Line line(GetParam());
        ASSERT_NE(line.port, nullptr);
        PacedDevice device(line.pty, ByteTime(), reply, 3, Interval() + 200ms);
        const std::size_t first = line.port->Read(buffer, reply.size());
        const Bytes head(buffer, buffer + first);
        const std::size_t rest = line.port->Read(buffer, reply.size());
        if (device.LongestStep() >= Interval()) continue;
        EXPECT_EQ(head, Bytes({1, 2, 3})) << "read past the gap";
        EXPECT_EQ(Bytes(buffer, buffer + rest), Bytes({4, 5, 6, 7, 8, 9})) << "the rest is the next read's";
        return;
    }
    FAIL() << "the device never kept the line's pace";
}

INSTANTIATE_TEST_SUITE_P(Rates, PacedRead, testing::Values(1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

} // namespace
