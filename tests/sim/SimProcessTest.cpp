// morvex-sim against masters that are not ours: libmodbus and mbpoll.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/support/Pty.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// A libmodbus RTU master on the simulator's line.
class Master {
public:
    // The port opens here, so the simulator must already have published the device path. Failures
    // throw, so a test that gets past this line holds an open port.
    Master(const std::string& device, int slave, std::chrono::milliseconds timeout = 2000ms)
    {
        ctx_ = modbus_new_rtu(device.c_str(), 9600, 'N', 8, 1);
        if (!ctx_) throw std::runtime_error("modbus_new_rtu");
        modbus_set_slave(ctx_, slave);
        SetTimeout(timeout);
        if (modbus_connect(ctx_) != 0) throw std::runtime_error(std::string("modbus_connect: ") + modbus_strerror(errno));
    }
    ~Master()
    {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    void SetTimeout(std::chrono::milliseconds timeout)
    {
        // libmodbus takes whole seconds and the remaining microseconds apart: 500 ms becomes 0 and
        // 500000, 2000 ms becomes 2 and 0.
        modbus_set_response_timeout(ctx_, static_cast<uint32_t>(timeout.count() / 1000), static_cast<uint32_t>(timeout.count() % 1000 * 1000));
    }
    void SetSlave(int slave) { modbus_set_slave(ctx_, slave); }
    modbus_t* operator*() const { return ctx_; }

    // Registers 4 and 5 as the signed count, or nullopt with errno set.
    std::optional<std::int32_t> ReadCount()
    {
        std::uint16_t regs[2];
        if (modbus_read_registers(ctx_, 4, 2, regs) != 2) return std::nullopt;
        // The high word is made unsigned before the shift, since shifting 0xFFFF as an int would
        // run into the sign bit. Words 0xFFFF and 0xFFFE join to 0xFFFFFFFE, which reads as -2.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(regs[0]) << 16 | regs[1]);
    }

    // Splits the count the way ReadCount() joins it, high word in register 4. Returns libmodbus's
    // own result: 2 for both registers written, or -1 with errno set.
    int WriteCount(std::int32_t count)
    {
        const auto bits = static_cast<std::uint32_t>(count);
        const std::uint16_t regs[2] = {static_cast<std::uint16_t>(bits >> 16), static_cast<std::uint16_t>(bits & 0xFFFF)};
        return modbus_write_registers(ctx_, 4, 2, regs);
    }

private:
    modbus_t* ctx_ = nullptr;
};

// GoogleTest builds a new fixture for each test, so each one gets its own directory and link path
// and finds no link left by another.
class SimProcessTest : public testing::Test {
protected:
    std::vector<std::string> Args(std::vector<std::string> more) const
    {
        // The link option goes in front of the test's own arguments. The vector is taken by value,
        // so the caller's list stays as it was.
        more.insert(more.begin(), {"--pty-link", link_});
        return more;
    }

    TempDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialised in the order
    // they are declared.
    const std::string link_ = dir_.File("device");
};

} // namespace

TEST_F(SimProcessTest, LibmodbusReadsAndWritesTheCount)
{
    SimProcess sim(Args({"--count", "12345"}));
    ASSERT_FALSE(sim.Device().empty());
    EXPECT_EQ(fs::read_symlink(link_).string(), sim.Device());

    Master master(link_, 1);
    EXPECT_EQ(master.ReadCount(), 12345);

    std::uint16_t reg = 0;
    // Each half is also readable alone. 12345 is 0x3039 and fits in 16 bits, so register 5 holds
    // all of it and register 4 holds zero.
    ASSERT_EQ(modbus_read_registers(*master, 5, 1, &reg), 1);
    EXPECT_EQ(reg, 12345);
    ASSERT_EQ(modbus_read_registers(*master, 4, 1, &reg), 1);
    EXPECT_EQ(reg, 0);

    ASSERT_EQ(master.WriteCount(-2), 2);
    // Asking over the control channel checks the write without relying on the Modbus read that
    // follows.
    EXPECT_EQ(sim.Command("get"), "count -2");
    EXPECT_EQ(master.ReadCount(), -2);

    const std::uint16_t low = 7;
    ASSERT_EQ(modbus_write_registers(*master, 5, 1, &low), 1);
    // Only the low word was replaced. The high word 0xFFFF is still there from -2, which gives
    // 0xFFFF0007, or -65529.
    EXPECT_EQ(master.ReadCount(), static_cast<std::int32_t>(0xFFFF0007u));

    // The command also takes a count written as unsigned: 4294967295 is 0xFFFFFFFF, the same 32
    // bits as -1.
    EXPECT_EQ(sim.Command("count 4294967295"), "ok");
    EXPECT_EQ(master.ReadCount(), -1);
}

TEST_F(SimProcessTest, LibmodbusGetsTheExceptionsOfAModbusSlave)
{
    SimProcess sim(Args({}));
    Master master(link_, 1);
    std::uint16_t regs[4] = {1, 2, 3, 4};

    struct Case {
        const char* name;
        std::function<int()> call;
        int error;
    };
    // Only registers 4 and 5 exist here. A range that covers them partly, such as 3..4 or 4..7, is
    // refused whole with an address error, while an unsupported function gets a function error
    // whatever register it names.
    const Case cases[] = {
        {"read register 6", [&] { return modbus_read_registers(*master, 6, 1, regs); }, EMBXILADD},
        {"read registers 3..4", [&] { return modbus_read_registers(*master, 3, 2, regs); }, EMBXILADD},
        {"read registers 4..7", [&] { return modbus_read_registers(*master, 4, 4, regs); }, EMBXILADD},
        {"write registers 5..6", [&] { return modbus_write_registers(*master, 5, 2, regs); }, EMBXILADD},
        {"input registers", [&] { return modbus_read_input_registers(*master, 4, 2, regs); }, EMBXILFUN},
        {"write single register", [&] { return modbus_write_register(*master, 4, 1); }, EMBXILFUN},
        {"coils", [&] { std::uint8_t bits[8]; return modbus_read_bits(*master, 0, 8, bits); }, EMBXILFUN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // libmodbus sets errno on failure and does not clear it on success, so without this a
        // value from the case before could pass for this one's.
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, c.error) << modbus_strerror(errno);
    }

    // A quantity of zero: libmodbus refuses to send it, so send it raw.
    const std::uint8_t zero[] = {1, 0x03, 0x00, 0x04, 0x00, 0x00};
    // libmodbus adds the CRC to a raw request itself, so the array ends with the quantity.
    ASSERT_GT(modbus_send_raw_request(*master, zero, sizeof zero), 0);
    std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    // An exception reply is five bytes: address, function, code and two of CRC. The function comes
    // back with its top bit set, 0x03 as 0x83.
    ASSERT_EQ(modbus_receive_confirmation(*master, reply), 5);
    EXPECT_EQ(reply[1], 0x83);
    EXPECT_EQ(reply[2], MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);

    EXPECT_EQ(sim.Command("get"), "count 0"); // no failed write changed it
}

TEST_F(SimProcessTest, AnswersOnlyItsAddressAndCarriesOutBroadcasts)
{
    SimProcess sim(Args({"--count", "5"}));
    // The simulator answers to address 1 unless told otherwise, so a master calling address 2 must
    // run into its timeout. The short one keeps that wait small.
    Master master(link_, 2, 500ms);
    errno = 0;
    EXPECT_FALSE(master.ReadCount());
    EXPECT_EQ(errno, ETIMEDOUT);
    master.WriteCount(99);

    master.SetSlave(MODBUS_BROADCAST_ADDRESS);
    master.WriteCount(7); // no reply comes; libmodbus may or may not wait for one
    // Nobody answers a broadcast, so its effect can be seen only by reading the count back from
    // the simulator's own address.
    master.SetSlave(1);
    master.SetTimeout(2000ms);
    EXPECT_EQ(master.ReadCount(), 7);
}

TEST_F(SimProcessTest, DropsARequestWithABadCrcAndServesTheNext)
{
    SimProcess sim(Args({}));
    Master master(link_, 1, 500ms);
    // A well-formed write of 7 to registers 4 and 5 except for its last two bytes, which are not
    // its CRC. Were it carried out, the read further down would give 7 instead of 0.
    const std::uint8_t bad[] = {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00};
    // Written straight to the descriptor, because modbus_send_raw_request() would append a correct
    // CRC.
    ASSERT_EQ(write(modbus_get_socket(*master), bad, sizeof bad), static_cast<ssize_t>(sizeof bad));
    std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    errno = 0;
    EXPECT_EQ(modbus_receive_confirmation(*master, reply), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(master.ReadCount(), 0);
    // The bad frame shows up under dropped only. The one request and the one reply belong to the
    // read after it.
    EXPECT_EQ(sim.Command("stats"), "stats requests=1 replies=1 writes=0 exceptions=0 faults=0 ignored=0 dropped=1");
}

TEST_F(SimProcessTest, FaultsAsAMasterSeesThem)
{
    struct Case {
        const char* fault;
        int error; // 0: the read still succeeds
    };
    // A bare "exception" answers with code 6, server busy; a number after the colon picks another
    // code. A short reply ends in a timeout because the master goes on waiting for bytes that
    // never come. The number after "late" is in milliseconds.
    const Case cases[] = {
        {"bad-crc", EMBBADCRC},
        {"exception", EMBXSBUSY},
        {"exception:4", EMBXSFAIL},
        {"silent", ETIMEDOUT},
        {"short", ETIMEDOUT},
        {"other-address", -1},     // any failure: libmodbus versions differ in the error
        {"noise:5", -1},
        {"late:1500", ETIMEDOUT},  // well after the master gave up
        {"late:50", 0},            // well within its patience
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case starts a simulator of its own, so a reply still pending from a late fault
        // cannot reach the next master.
        SimProcess sim(Args({"--count", "12345", "--fault", c.fault, "--seed", "1"}));
        // Where the read should fail, 500 ms is well short of the 1500 ms delay and keeps the
        // silent cases quick. Where it should succeed, 3000 ms leaves ample room for the 50 ms
        // one.
        Master master(link_, 1, c.error == 0 ? 3000ms : 500ms);
        errno = 0;
        const auto count = master.ReadCount();
        if (c.error == 0) {
            EXPECT_EQ(count, 12345);
        } else {
            EXPECT_FALSE(count);
            if (c.error > 0) {
                EXPECT_EQ(errno, c.error) << modbus_strerror(errno);
            }
        }
    }
}

TEST_F(SimProcessTest, TakesFaultsAndCountsFromItsControlChannel)
{
    SimProcess sim(Args({"--count", "1"}));
    Master master(link_, 1);
    EXPECT_EQ(master.ReadCount(), 1);

    // The fault stays in force until another command replaces it, so it spoils both the read and
    // the write below.
    EXPECT_EQ(sim.Command("fault bad-crc"), "ok");
    errno = 0;
    EXPECT_FALSE(master.ReadCount());
    EXPECT_EQ(errno, EMBBADCRC);
    // The write went through even though its reply was spoilt.
    EXPECT_EQ(master.WriteCount(55), -1);
    EXPECT_EQ(sim.Command("get"), "count 55");

    EXPECT_EQ(sim.Command("fault none"), "ok");
    EXPECT_EQ(master.ReadCount(), 55);

    EXPECT_EQ(sim.Command("fault-rate 1"), "ok"); // a random fault on every request
    // A random fault may leave the master without a usable reply, so the wait for each is cut from
    // the default two seconds.
    master.SetTimeout(500ms);
    // The results are ignored, since what the master sees depends on the fault drawn. Only the
    // totals are checked.
    for (int i = 0; i < 5; ++i) master.ReadCount();
    const std::string stats = sim.Command("stats");
    // One plain read, one spoilt read, one spoilt write, one read after the fault was lifted and
    // five random ones make nine. The space after the number keeps "requests=9" from matching 90
    // or more.
    EXPECT_NE(stats.find("requests=9 "), std::string::npos) << stats;
    EXPECT_NE(stats.find("faults=7 "), std::string::npos) << stats; // the two bad CRCs and five more
}

TEST_F(SimProcessTest, CountsAtTheSetRate)
{
    SimProcess sim(Args({"--rate", "1000"}));
    Master master(link_, 1);
    const auto first = master.ReadCount();
    std::this_thread::sleep_for(200ms);
    const auto second = master.ReadCount();
    ASSERT_TRUE(first && second);
    // The rate is in counts per second, so about 200 are due. Only growth is checked, as the sleep
    // and the two reads take no exact time.
    EXPECT_GT(*second, *first);

    EXPECT_EQ(sim.Command("rate 0"), "ok");
    const auto third = master.ReadCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(master.ReadCount(), third);
}

TEST_F(SimProcessTest, PacedRepliesReadTheSame)
{
    SimProcess sim(Args({"--pace", "--count", "-7"}));
    Master master(link_, 1);
    // Both values used here need both words: -7 is 0xFFFF and 0xFFF9, 70000 is 0x0001 and 0x1170.
    // A word lost or swapped would show.
    EXPECT_EQ(master.ReadCount(), -7);
    EXPECT_EQ(master.WriteCount(70000), 2);
    EXPECT_EQ(master.ReadCount(), 70000);
}

TEST_F(SimProcessTest, ServesAPseudoTerminalWithoutALink)
{
    // Args() is left out on purpose, as it would add the link. The master has to open the terminal
    // by the name the simulator reports.
    SimProcess sim({"--count", "3"});
    // rfind() with position 0 can match only at the start, so this tests for a prefix.
    ASSERT_EQ(sim.Device().rfind("/dev/", 0), 0u) << sim.Device();
    Master master(sim.Device(), 1);
    EXPECT_EQ(master.ReadCount(), 3);
}

TEST_F(SimProcessTest, EndsCleanlyOnStopSignals)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        SimProcess sim(Args({}));
        ASSERT_TRUE(fs::is_symlink(link_));
        EXPECT_EQ(sim.Process().Signal(signal), 0);
        // symlink_status() looks at the link itself. A plain exists() would follow it and report
        // false for a link left behind to a closed terminal, hiding the very failure this looks
        // for.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    }
}

TEST_F(SimProcessTest, EndsOnSignalEvenWithItsLogStuck)
{
    SimProcess sim(Args({"--verbose"}), ChildProcess::Errors::Stuck);
    // The timeout is what ends the loop below: the first read without an answer within 500 ms
    // counts as the stall.
    Master master(link_, 1, 500ms);
    // Each request logs a line; with nobody reading, the log pipe fills
    // and the simulator stops answering.
    int answered = 0;
    while (answered < 100000 && master.ReadCount()) ++answered;
    // The limit keeps the loop finite. Reaching it would mean the simulator never stalled, and the
    // signal below would then prove nothing about a stuck log.
    ASSERT_LT(answered, 100000);
    EXPECT_EQ(sim.Process().Signal(SIGTERM), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(SimProcessTest, EndsOnQuit)
{
    SimProcess sim(Args({}));
    EXPECT_EQ(sim.Command("quit"), "ok");
    // The "ok" comes back before the process ends, so the exit status has to be waited for
    // separately.
    EXPECT_EQ(sim.Process().Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(SimProcessTest, KeepsServingAfterEndOfInputUnlessTold)
{
    {
        SimProcess sim(Args({"--count", "9"}));
        // Closing the input ends the control channel. Without --exit-on-eof the simulator goes on
        // answering Modbus requests, and it takes a signal to end it.
        sim.Process().CloseInput();
        Master master(link_, 1);
        EXPECT_EQ(master.ReadCount(), 9);
        EXPECT_TRUE(sim.Process().Running());
        EXPECT_EQ(sim.Process().Signal(SIGTERM), 0);
    }
    {
        // The first simulator went out of scope with its block, so the link path is free for this
        // one.
        SimProcess sim(Args({"--exit-on-eof"}));
        sim.Process().CloseInput();
        EXPECT_EQ(sim.Process().Wait(), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    }
}

TEST_F(SimProcessTest, ReplacesAStaleLinkButNothingElse)
{
    // A link whose target does not exist, such as a simulator that was killed could leave behind.
    fs::create_symlink("/dev/pts/no-such-terminal", link_);
    {
        SimProcess sim(Args({}));
        EXPECT_EQ(fs::read_symlink(link_).string(), sim.Device());
    }
    // Harmless if the link is already gone: remove() then returns false and does not throw.
    fs::remove(link_);

    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the simulator starts.
    std::ofstream(link_) << "not ours";
    SimProcess sim(Args({}));
    // A regular file at the link path is not overwritten: the simulator reports no device and
    // exits with 1, and the file is still there afterwards.
    EXPECT_TRUE(sim.Device().empty());
    EXPECT_EQ(sim.Process().Wait(), 1);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link_)));
}

TEST_F(SimProcessTest, PublishesTheCountWhereAndHowItIsTold)
{
    struct Case {
        std::vector<std::string> args;
        int first;
        bool lowFirst;
        bool input; // read with 0x04 and not writable
    };
    // The first row checks the defaults. 65534 is the highest first register possible, because the
    // count also takes the one after it, 65535.
    const Case cases[] = {
        {{}, 4, false, false},
        {{"--register", "0", "--word-order", "LowFirst", "--read-function", "3"}, 0, true, false},
        {{"--register", "65534", "--word-order", "HighFirst", "--read-function", "4"}, 65534, false, true},
        {{"--register", "1000", "--word-order", "LowFirst", "--read-function", "4"}, 1000, true, true},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        auto args = c.args;
        // The halves 0x1234 and 0x5678 differ, so a wrong word order cannot go unnoticed.
        args.insert(args.end(), {"--count", "305419896"}); // 0x12345678
        SimProcess sim(Args(args));
        Master master(link_, 1);
        std::uint16_t regs[2] = {};
        // Results land in regs from index 0 whatever the start, so a read of the second register
        // alone is checked in regs[0]. Clearing errno on each call keeps an earlier error out of
        // the checks.
        auto read = [&](int start, int quantity, bool input) {
            errno = 0;
            return input ? modbus_read_input_registers(*master, start, quantity, regs)
                         : modbus_read_registers(*master, start, quantity, regs);
        };
        // The words of a count as they sit in registers first and first + 1.
        auto words = [&](std::uint32_t count) {
            const std::uint16_t high = static_cast<std::uint16_t>(count >> 16), low = static_cast<std::uint16_t>(count);
            return c.lowFirst ? std::array<std::uint16_t, 2> {low, high} : std::array<std::uint16_t, 2> {high, low};
        };

        ASSERT_EQ(read(c.first, 2, c.input), 2) << modbus_strerror(errno);
        EXPECT_EQ(regs[0], words(0x12345678)[0]);
        EXPECT_EQ(regs[1], words(0x12345678)[1]);
        ASSERT_EQ(read(c.first + 1, 1, c.input), 1);
        EXPECT_EQ(regs[0], words(0x12345678)[1]);

        // The count is published under one read function only; the other one is refused even for
        // the right registers.
        EXPECT_EQ(read(c.first, 2, !c.input), -1);
        EXPECT_EQ(errno, EMBXILFUN) << modbus_strerror(errno);
        // Starts on the count's second word and runs one register past it. With the count at 65534
        // this asks for 65535 and the one beyond, past the end of the address range.
        EXPECT_EQ(read(c.first + 1, 2, c.input), -1);
        EXPECT_EQ(errno, EMBXILADD) << modbus_strerror(errno);
        // Register 0 has no neighbour below it to try.
        if (c.first > 0) {
            EXPECT_EQ(read(c.first - 1, 2, c.input), -1);
            EXPECT_EQ(errno, EMBXILADD) << modbus_strerror(errno);
        }

        const auto minusTwo = words(static_cast<std::uint32_t>(-2));
        errno = 0;
        const int written = modbus_write_registers(*master, c.first, 2, minusTwo.data());
        if (c.input) {
            EXPECT_EQ(written, -1);
            EXPECT_EQ(errno, EMBXILFUN) << modbus_strerror(errno);
            EXPECT_EQ(sim.Count(), 0x12345678);
        } else {
            EXPECT_EQ(written, 2) << modbus_strerror(errno);
            EXPECT_EQ(sim.Count(), -2);
            // One word alone lands in its own half.
            const std::uint16_t seven = 7;
            ASSERT_EQ(modbus_write_registers(*master, c.first + 1, 1, &seven), 1);
            // The count was -2, or 0xFFFFFFFE, and 7 went to the second register. With the low
            // word first that is the high half, giving 0x0007FFFE; otherwise it is the low half,
            // giving 0xFFFF0007.
            EXPECT_EQ(sim.Count(), static_cast<std::int32_t>(c.lowFirst ? 0x0007FFFEu : 0xFFFF0007u));
        }
    }
}

TEST(SimPort, SetsParityAndStopBitsOnARealPortAndCannotUnplugIt)
{
    // A pseudo-terminal's other side taken as a port: it keeps the bits a
    // real port would get, except PARENB, which it drops itself.
    Pty pty;
    struct Case {
        const char* parity;
        const char* stopBits;
        tcflag_t bits;
    };
    // The cases share one terminal and run in this order, so settings left by one would show in
    // the next.
    const Case cases[] = {
        {"odd", "2", PARODD | CSTOPB},
        {"even", "1", 0}, // nothing left over from the odd parity before
        {"none", "2", CSTOPB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.parity) + " " + c.stopBits);
        SimProcess sim({"--port", pty.SlavePath(), "--parity", c.parity, "--stop-bits", c.stopBits});
        ASSERT_EQ(sim.Device(), pty.SlavePath());
        termios tio {};
        // On Linux the master side reports the settings made on the slave side, so the test need
        // not open the simulator's port itself.
        ASSERT_EQ(tcgetattr(pty.Master(), &tio), 0);
        EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), c.bits);
        EXPECT_EQ(sim.Command("unplug"), "error unplug: a real port cannot be unplugged");
        EXPECT_EQ(sim.Command("plug"), "error plug: a real port cannot be plugged");
    }
}

TEST_F(SimProcessTest, ReplugsLikeAUsbAdapterKeepingCountAndSettings)
{
    // Each setting differs from its default, so a replug that fell back to the defaults would fail
    // the read at the end.
    SimProcess sim(Args({"--address", "7", "--register", "100", "--word-order", "LowFirst", "--read-function", "4"}));
    const std::string first = sim.Device();
    // The board's hold on the line, opened the way it opens its port.
    const int held = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(sim.Command("plug"), "error plug: already plugged");

    sim.Unplug();
    pollfd p {held, POLLIN, 0};
    // A timeout of zero means the hang-up must already be visible when Unplug() returns. POLLHUP
    // is reported without being asked for.
    ASSERT_EQ(poll(&p, 1, 0), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    // Hung up: reads see the end, writes fail.
    char byte = 0;
    EXPECT_EQ(read(held, &byte, 1), 0);
    errno = 0;
    EXPECT_EQ(write(held, &byte, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(fs::read_symlink(link_).string(), first) << "the link is left as it was";
    EXPECT_EQ(sim.Command("unplug"), "error unplug: already unplugged");
    // Set while unplugged, to show that the count lives on without a line and appears on the next
    // terminal.
    EXPECT_EQ(sim.Command("count 77"), "ok");

    // The old terminal is still held, so the new one cannot take its number.
    const std::string second = sim.Plug();
    EXPECT_NE(second, first);
    EXPECT_EQ(fs::read_symlink(link_).string(), second);
    // Closed only after the new terminal has its name. Closing earlier would free the old number,
    // and the two names could then be equal.
    close(held);

    Master master(link_, 7);
    std::uint16_t regs[2] = {};
    ASSERT_EQ(modbus_read_input_registers(*master, 100, 2, regs), 2) << modbus_strerror(errno);
    // 77 fits in the low word, which comes first with LowFirst, so the second register is zero.
    EXPECT_EQ(regs[0], 77);
    EXPECT_EQ(regs[1], 0);
}

TEST_F(SimProcessTest, ReplugsOverAndOverWithoutALinkOrALeak)
{
    SimProcess sim({"--count", "3"});
    const fs::path fds = "/proc/" + std::to_string(sim.Process().Pid()) + "/fd";
    // Counts the entries of /proc/PID/fd, one for each descriptor the simulator has open.
    auto open = [&] { return std::distance(fs::directory_iterator(fds), fs::directory_iterator()); };
    const auto before = open();
    for (int i = 0; i < 50; ++i) {
        sim.Unplug();
        ASSERT_EQ(sim.Plug().rfind("/dev/", 0), 0u) << sim.Device();
    }
    // A single descriptor lost per round would make this 50 higher than before.
    EXPECT_EQ(open(), before);
    Master master(sim.Device(), 1);
    EXPECT_EQ(master.ReadCount(), 3);
}

#ifdef MBPOLL_PATH
namespace {

// mbpoll's output and whether it succeeded.
std::pair<std::string, bool> Mbpoll(const std::string& args)
{
    // -0 makes mbpoll number registers from 0, as the simulator does, and -o sets its timeout in
    // seconds. Error output is merged in so that the tests can search it and show it on failure.
    const std::string command = std::string(MBPOLL_PATH) + " -m rtu -a 1 -b 9600 -P none -0 -o 2 " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    std::array<char, 256> chunk;
    while (pipe && fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
    // pclose() gives the command's wait status, zero only for a normal exit with 0. If popen()
    // failed, -1 makes the result a failure too.
    const int status = pipe ? pclose(pipe) : -1;
    return {output, status == 0};
}

} // namespace

TEST_F(SimProcessTest, MbpollReadsAndWritesTheCount)
{
    SimProcess sim(Args({"--count", "12345"}));
    // -1 polls once; without it mbpoll would go on reading and the pipe would never end.
    auto [out, ok] = Mbpoll("-1 -t 4 -r 4 -c 2 " + link_);
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("[4]: \t0"), std::string::npos) << out;
    EXPECT_NE(out.find("[5]: \t12345"), std::string::npos) << out;

    // The -- keeps -123456 from being taken for an option. -B puts the high word first, which is
    // the simulator's default order.
    std::tie(out, ok) = Mbpoll("-t 4:int -B -r 4 " + link_ + " -- -123456");
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(sim.Command("get"), "count -123456");

    std::tie(out, ok) = Mbpoll("-1 -t 4:int -B -r 4 " + link_);
    EXPECT_NE(out.find("[4]: \t-123456"), std::string::npos) << out;

    std::tie(out, ok) = Mbpoll("-1 -t 4 -r 6 " + link_);
    EXPECT_NE(out.find("Illegal data address"), std::string::npos) << out;
}
#endif
