#include "link/LineSettings.h"

#include <sys/ioctl.h>

namespace serial {

Parity ParityFromName(const std::string& name)
{
    if (name == "Lichá") return Parity::Odd;
    if (name == "Sudá") return Parity::Even;
    if (name == "Nulová") return Parity::Mark;
    return Parity::None;
}

StopBits StopBitsFromName(const std::string& name)
{
    if (name == "1,5") return StopBits::OneAndHalf;
    if (name == "2") return StopBits::Two;
    return StopBits::One;
}

Dcb MakeDcb(int baudRate, Parity parity, StopBits stopBits)
{
    Dcb block;
    block.BaudRate = static_cast<std::uint32_t>(baudRate);
    block.Flags = dcb::Binary | dcb::TxContinueOnXoff | dcb::DtrControlEnable | dcb::RtsControlEnable;
    block.ByteSize = 8;
    block.ParityCode = parity;
    block.StopBitsCode = stopBits;
    return block;
}

CommTimeouts TimeoutsForBaud(int baudRate, int readTimeoutConstant)
{
    const auto baud = static_cast<std::uint32_t>(baudRate);
    CommTimeouts t;
    t.ReadIntervalTimeout = 38000 / baud + 22;
    t.ReadTotalTimeoutMultiplier = 11000 / baud + 1;
    t.ReadTotalTimeoutConstant = static_cast<std::uint32_t>(readTimeoutConstant);
    t.WriteTotalTimeoutMultiplier = 11000 / baud + 1;
    t.WriteTotalTimeoutConstant = 50;
    return t;
}

bool SpeedForBaud(std::uint32_t baudRate, speed_t& speed)
{
    static constexpr struct {
        std::uint32_t rate;
        speed_t code;
    } table[] = {
        {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
        {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
        {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& row : table) {
        if (row.rate == baudRate) {
            speed = row.code;
            return true;
        }
    }
    return false;
}

void DcbToTermios(const Dcb& block, termios& tio)
{
    // Raw transfer: no translation, no echo, no signals, parity errors not
    // checked (so no byte is marked or dropped), a break reads as a 0 byte.
    tio.c_iflag = 0;
    if (block.Flags & dcb::ParityCheck) tio.c_iflag |= INPCK;
    if (block.Flags & dcb::OutX) tio.c_iflag |= IXON;
    if (block.Flags & dcb::InX) tio.c_iflag |= IXOFF;
    tio.c_oflag = 0;
    tio.c_lflag = 0;

    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (block.ByteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    default: tio.c_cflag |= CS8; break;
    }
    switch (block.ParityCode) {
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
    case Parity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::None: break;
    }
    // Linux has no 1.5 stop bits for 8-bit characters; two is the nearest
    // and a receiver set for one and a half accepts it.
    if (block.StopBitsCode != StopBits::One) tio.c_cflag |= CSTOPB;
    if (block.Flags & dcb::OutxCtsFlow) tio.c_cflag |= CRTSCTS;

    // Reads never block in the driver: the port waits with poll().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;

    speed_t speed;
    if (SpeedForBaud(block.BaudRate, speed)) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
}

int DcbModemLines(const Dcb& block)
{
    int lines = 0;
    if ((block.Flags & dcb::DtrControlMask) == dcb::DtrControlEnable) lines |= TIOCM_DTR;
    if ((block.Flags & dcb::RtsControlMask) == dcb::RtsControlEnable) lines |= TIOCM_RTS;
    return lines;
}

namespace {

// "COM<n>" with n from 1 to 256 and no leading zero gives n, otherwise 0.
// The letters in any case: the names are a Windows device's, which ignored case.
int ComNumber(const std::string& name)
{
    if (name.size() < 4 || name.size() > 6) return 0;
    for (int i = 0; i < 3; ++i) {
        const char c = static_cast<char>(name[i] & ~0x20);
        if (c != "COM"[i]) return 0;
    }
    if (name[3] == '0') return 0;
    int number = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number <= 256 ? number : 0;
}

} // namespace

std::string DevicePathForName(const std::string& name)
{
    if (name.empty()) return {};
    if (name[0] == '/') return name;
    // Ports above COM9 were written with the device-namespace prefix.
    const std::string bare = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
    if (const int number = ComNumber(bare)) return "/dev/ttyS" + std::to_string(number - 1);
    return "/dev/" + name;
}

} // namespace serial
