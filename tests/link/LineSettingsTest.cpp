// The pure line rules: names, control block, time-outs, termios, port names.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include "link/LineSettings.h"

namespace {

using namespace serial;

// Checks the conversions from setting texts, baud rates and port names to the control block,
// time-outs, termios flags and device paths, all without opening a port. Tables of inputs run
// through one function each, and a failing row prints its key. The termios tests chain two steps:
// MakeDcb builds a block, then DcbToTermios applies it to a termios that already holds other
// settings. A parity text must match one of three names down to accent, case and trailing blank,
// or it gives Parity::None.
TEST(LineNames, ParityIsExactAndCaseSensitive)
{
    const struct {
        const char* name;
        Parity parity;
    } rows[] = {
        {"Lichá", Parity::Odd},     {"Sudá", Parity::Even}, {"Nulová", Parity::Mark},
        {"lichá", Parity::None},    {"Licha", Parity::None}, {"Lichá ", Parity::None},
        {"", Parity::None},         {"Odd", Parity::None},
    };
    for (const auto& row : rows) EXPECT_EQ(ParityFromName(row.name), row.parity) << '"' << row.name << '"';
}

// A text outside the accepted ones falls back to one stop bit, so 1.5 with a point gives One
// rather than OneAndHalf, and a leading blank spoils 2 as well.
TEST(LineNames, StopBitsWantTheComma)
{
    const struct {
        const char* name;
        StopBits stop;
    } rows[] = {
        {"1,5", StopBits::OneAndHalf}, {"2", StopBits::Two}, {"1", StopBits::One},
        {"1.5", StopBits::One},        {"", StopBits::One},  {" 2", StopBits::One},
    };
    for (const auto& row : rows) EXPECT_EQ(StopBitsFromName(row.name), row.stop) << '"' << row.name << '"';
}

TEST(LineControl, BlockAsTheBoardAsksForIt)
{
    const Dcb block = MakeDcb(9600, Parity::None, StopBits::One);
    EXPECT_EQ(block.BaudRate, 9600u);
    // The flag word is compared whole, so a change to any flag shows here, while the check of
    // DcbModemLines below covers only the modem lines.
    EXPECT_EQ(block.Flags, 0x1091u);
    EXPECT_EQ(block.ByteSize, 8);
    EXPECT_EQ(DcbModemLines(block), TIOCM_DTR | TIOCM_RTS);
}

// Both multipliers grow as the line slows: a ten-bit character takes about 1.04 ms at 9600 baud
// and 8.3 ms at 1200, against 2 and 10 ms here. A nine-byte reply at 9600 is thus allowed 9 * 2 +
// 100 = 118 ms in total. From 19200 up the multiplier stays at 1.
TEST(LineControl, TimeoutsByBaudRate)
{
    const struct {
        int baud;
        std::uint32_t interval, multiplier;
    } rows[] = {
        {4800, 29, 3}, {9600, 25, 2}, {19200, 23, 1}, {38400, 22, 1}, {57600, 22, 1}, {115200, 22, 1}, {1200, 53, 10},
    };
    for (const auto& row : rows) {
        const CommTimeouts t = TimeoutsForBaud(row.baud, 100);
        EXPECT_EQ(t.ReadIntervalTimeout, row.interval) << row.baud;
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, row.multiplier) << row.baud;
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, row.multiplier) << row.baud;
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u) << row.baud;
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 50u) << row.baud;
    }
    EXPECT_EQ(TimeoutsForBaud(9600, 250).ReadTotalTimeoutConstant, 250u);
    EXPECT_EQ(TimeoutsForBaud(9600, 250).WriteTotalTimeoutConstant, 50u) << "not the pause, not the read constant";
}

// A bit named in neither mask goes unchecked for that row: the Even row, for one, says nothing
// about CSTOPB.
struct TermiosRow {
    Parity parity;
    StopBits stop;
    tcflag_t set;    // bits that must be on
    tcflag_t clear;  // bits that must be off
};

// termios knows only one or two stop bits, so OneAndHalf has to come out as CSTOPB, just like Two.
// Mark parity is PARODD together with CMSPAR; without PARODD the same flag would mean space
// parity.
TEST(LineControl, TermiosCarriesParityAndStopBits)
{
    const TermiosRow rows[] = {
        {Parity::None, StopBits::One, CS8, PARENB | PARODD | CMSPAR | CSTOPB},
        {Parity::Odd, StopBits::One, PARENB | PARODD, CMSPAR | CSTOPB},
        {Parity::Even, StopBits::One, PARENB, PARODD | CMSPAR},
        {Parity::Mark, StopBits::One, PARENB | PARODD | CMSPAR, CSTOPB},
        {Parity::None, StopBits::Two, CSTOPB, PARENB},
        {Parity::None, StopBits::OneAndHalf, CSTOPB, PARENB},
    };
    for (const auto& row : rows) {
        // Start from a cooked terminal with everything the board must not have.
        termios tio {};
        tio.c_iflag = ICRNL | IXON | IXOFF | ISTRIP | INPCK | PARMRK | IGNBRK | BRKINT;
        tio.c_oflag = OPOST | ONLCR;
        tio.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        // With these bits already on, a conversion that only switched on what it wants would leave
        // PARODD or CSTOPB behind and fail the rows that want them off.
        tio.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
        tio.c_cc[VMIN] = 1;
        DcbToTermios(MakeDcb(9600, row.parity, row.stop), tio);

        EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(tio.c_cflag & row.set, row.set) << int(row.parity) << '/' << int(row.stop);
        EXPECT_EQ(tio.c_cflag & row.clear, 0u) << int(row.parity) << '/' << int(row.stop);
        // Without CREAD no byte is received, and CLOCAL keeps the line usable when there is no
        // carrier signal.
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u) << "no hardware flow control";
        EXPECT_EQ(tio.c_iflag, 0u) << "no XON/XOFF, no translation, parity errors not marked";
        EXPECT_EQ(tio.c_oflag, 0u);
        EXPECT_EQ(tio.c_lflag, 0u);
        // With VMIN and VTIME both 0 a read returns at once with whatever has arrived, so the
        // waiting cannot come from termios itself.
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
        EXPECT_EQ(cfgetispeed(&tio), speed_t(B9600));
    }
}

TEST(LineControl, RateWithoutTermiosConstantKeepsTheSpeed)
{
    termios tio {};
    // The preset rate differs from both zero and 9600, so a speed that was cleared or defaulted
    // cannot pass for one that was kept.
    cfsetospeed(&tio, B19200);
    cfsetispeed(&tio, B19200);
    DcbToTermios(MakeDcb(12345, Parity::None, StopBits::One), tio);
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B19200));
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8)) << "the rest is still applied";

    speed_t speed;
    EXPECT_TRUE(SpeedForBaud(115200, speed));
    EXPECT_EQ(speed, speed_t(B115200));
    // termios does have B0, but it means hang up, so a rate of 0 must not be accepted as a speed.
    EXPECT_FALSE(SpeedForBaud(0, speed));
}

// COM1 to COM256 count from one and ttyS from zero, so COM10 becomes /dev/ttyS9, with or without
// the Windows device prefix and in either case. A name that misses this form, by a leading zero, a
// trailing blank or a number out of range, just gets /dev/ in front. Absolute paths and the empty
// name stay as they are.
TEST(PortNames, MapOntoDevicePaths)
{
    const struct {
        const char* name;
        const char* path;
    } rows[] = {
        {"COM1", "/dev/ttyS0"},
        {"COM2", "/dev/ttyS1"},
        {"COM256", "/dev/ttyS255"},
        {"com3", "/dev/ttyS2"},
        {"\\\\.\\COM10", "/dev/ttyS9"},
        {"COM0", "/dev/COM0"},
        {"COM257", "/dev/COM257"},
        {"COM01", "/dev/COM01"},
        {"COM", "/dev/COM"},
        {"COM1 ", "/dev/COM1 "},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI-if00", "/dev/serial/by-id/usb-FTDI-if00"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"ttyACM1", "/dev/ttyACM1"},
        {"", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(DevicePathForName(row.name), row.path) << '"' << row.name << '"';
}

} // namespace
