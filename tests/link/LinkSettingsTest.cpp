// Settings files against what goes on the line: the request frames, the
// line's set-up, the time-outs and pause, and the lines that say what the
// board could not use and what it used instead.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "link/Modbus.h"
#include "settings/Program.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using serial::Parity;
using serial::StopBits;

// Follows settings from an ini file down to the bytes a link sends on a pseudo-terminal. Each
// table row lists its keys and whatever should differ from the defaults in its struct; one
// parameterized test writes the keys, reads them into LinkSettings, opens the link and compares
// the result. The order counts there: the first cycle must send a read, then a correction is
// requested and the second cycle sends it, and the trace is compared last because it covers both.
// Nothing answers on the line, so both exchanges end without a reply. A separate test covers a
// file that does not exist.
Bytes DefaultWrite()
{
    Bytes frame(WriteRequestSize);
    BuildWriteRequest(0x01020304, frame.data());
    return frame;
}

// The initializers describe the usual device, so a row states only its exceptions and a changed
// default reaches the rows that leave it out. Designated initializers must keep the order of these
// members, so a new member has to be placed with the rows in mind.
struct SettingsRow {
    const char* name;
    std::vector<std::pair<const char*, const char*>> keys;  // besides Port
    Bytes read = Bytes(ReadRequest, ReadRequest + ReadRequestSize);
    Bytes write = DefaultWrite();  // of 0x01020304; empty: the device takes no corrections
    std::uint32_t baud = 9600;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    std::uint32_t readTimeout = 100;
    // In milliseconds, and expected unchanged in the link's PollInterval.
    int pollPause = 50;
    bool reconnect = false;
    bool trace = false;
    // One line for each refused value, in the order the reader reports them; empty means it must
    // say nothing at all.
    std::vector<std::string> report = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SettingsRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const SettingsRow& row, std::ostream* out) { *out << row.name; }

// For Baud 9601 this gives: settings: Program/Baud="9601" is not one of 1200, ..., 115200; 9600 is
// used. The last part need not be a value from the file: a refused Parity ends in "no parity is
// used".
std::string Refused(const std::string& key, const std::string& value, const std::string& why, const std::string& used)
{
    return "settings: Program/" + key + "=\"" + value + "\" " + why + "; " + used + " is used";
}
// Has to be defined above SettingsRows: objects at namespace scope are initialized from top to
// bottom, and the table uses this text while it is being built.
const std::string Rates = "is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";

// Frames are spelled out so that each key can be traced to its bytes: Register 4660 is 0x1234 and
// appears as 12 34, and LowFirst turns the count 01 02 03 04 into 03 04 01 02. WithCrc supplies
// the checksum. Register stops at 65534 because a count takes two registers, and 65535 would leave
// no room for the second. The refusal rows sit just outside each range and, apart from the report,
// expect the plain defaults, so a bad value must not leak into the set-up.
const SettingsRow SettingsRows[] = {
    {.name = "NoKeys", .keys = {}},
    {.name = "EmptyValuesAreNoKeys", .keys = {{"Baud", ""}, {"Parity", ""}, {"StopBits", ""}, {"Address", ""}, {"WordOrder", ""}}},
    {.name = "DefaultsWrittenOut",
     .keys = {{"Baud", "9600"}, {"StopBits", "1"}, {"Address", "1"}, {"Register", "4"}, {"WordOrder", "HighFirst"},
              {"ReadFunction", "3"}, {"ReadTimeout", "100"}, {"PollPause", "50"}, {"Reconnect", "0"}, {"Trace", "0"}}},
    {.name = "Baud19200", .keys = {{"Baud", "19200"}}, .baud = 19200},
    {.name = "Baud1200", .keys = {{"Baud", "1200"}}, .baud = 1200},
    {.name = "EvenParity", .keys = {{"Parity", "Sudá"}}, .parity = Parity::Even},
    {.name = "OddParityOneAndAHalfStopBits", .keys = {{"Parity", "Lichá"}, {"StopBits", "1,5"}},
     .parity = Parity::Odd, .stopBits = StopBits::OneAndHalf},
    {.name = "MarkParityTwoStopBits", .keys = {{"Parity", "Nulová"}, {"StopBits", "2"}},
     .parity = Parity::Mark, .stopBits = StopBits::Two},
    {.name = "Address17", .keys = {{"Address", "17"}}, .read = WithCrc({0x11, 0x03, 0x00, 0x04, 0x00, 0x02}),
     .write = WithCrc({0x11, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04})},
    {.name = "AddressInHex", .keys = {{"Address", "$F7"}}, .read = WithCrc({0xF7, 0x03, 0x00, 0x04, 0x00, 0x02}),
     .write = WithCrc({0xF7, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04})},
    {.name = "Register4660", .keys = {{"Register", "4660"}}, .read = WithCrc({0x01, 0x03, 0x12, 0x34, 0x00, 0x02}),
     .write = WithCrc({0x01, 0x10, 0x12, 0x34, 0x00, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04})},
    {.name = "Register0", .keys = {{"Register", "0"}}, .read = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02}),
     .write = WithCrc({0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04})},
    {.name = "LowWordFirst", .keys = {{"WordOrder", "LowFirst"}},
     .write = WithCrc({0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x04, 0x03, 0x04, 0x01, 0x02})},
    {.name = "InputRegisters", .keys = {{"ReadFunction", "4"}}, .read = WithCrc({0x01, 0x04, 0x00, 0x04, 0x00, 0x02}),
     .write = {}},
    {.name = "TimeoutAndPause", .keys = {{"ReadTimeout", "250"}, {"PollPause", "1000"}}, .readTimeout = 250, .pollPause = 1000},
    {.name = "ReconnectAndTrace", .keys = {{"Reconnect", "1"}, {"Trace", "1"}}, .reconnect = true, .trace = true},
    {.name = "EveryKeyAtItsEdge",
     .keys = {{"Baud", "115200"}, {"Parity", "Lichá"}, {"StopBits", "2"}, {"Address", "247"}, {"Register", "65534"},
              {"WordOrder", "LowFirst"}, {"ReadFunction", "3"}, {"ReadTimeout", "10"}, {"PollPause", "10"}},
     .read = WithCrc({0xF7, 0x03, 0xFF, 0xFE, 0x00, 0x02}),
     .write = WithCrc({0xF7, 0x10, 0xFF, 0xFE, 0x00, 0x02, 0x04, 0x03, 0x04, 0x01, 0x02}),
     .baud = 115200, .parity = Parity::Odd, .stopBits = StopBits::Two, .readTimeout = 10, .pollPause = 10},
    {.name = "OutOfRange",
     .keys = {{"Baud", "9601"}, {"Address", "0"}, {"Register", "65535"}, {"ReadFunction", "6"}, {"ReadTimeout", "9"},
              {"PollPause", "60001"}, {"Reconnect", "2"}, {"Trace", "-1"}},
     .report = {Refused("Baud", "9601", Rates, "9600"), Refused("Address", "0", "is not from 1 to 247", "1"),
                Refused("Register", "65535", "is not from 0 to 65534", "4"),
                Refused("ReadFunction", "6", "is not one of 3, 4", "3"),
                Refused("ReadTimeout", "9", "is not from 10 to 10000", "100"),
                Refused("PollPause", "60001", "is not from 10 to 60000", "50"),
                Refused("Reconnect", "2", "is not one of 0, 1", "0"), Refused("Trace", "-1", "is not one of 0, 1", "0")}},
    {.name = "JustBeyondTheOtherEdges",
     .keys = {{"Address", "248"}, {"Register", "-1"}, {"ReadTimeout", "10001"}, {"PollPause", "9"}},
     .report = {Refused("Address", "248", "is not from 1 to 247", "1"), Refused("Register", "-1", "is not from 0 to 65534", "4"),
                Refused("ReadTimeout", "10001", "is not from 10 to 10000", "100"),
                Refused("PollPause", "9", "is not from 10 to 60000", "50")}},
    {.name = "Unreadable",
     .keys = {{"Baud", "fast"}, {"Address", "1O"}, {"Register", "4.5"}, {"Reconnect", "yes"}},
     .report = {Refused("Baud", "fast", "is not a number", "9600"), Refused("Address", "1O", "is not a number", "1"),
                Refused("Register", "4.5", "is not a number", "4"), Refused("Reconnect", "yes", "is not a number", "0")}},
    {.name = "UnknownTexts",
     .keys = {{"Parity", "odd"}, {"StopBits", "1.5"}, {"WordOrder", "lowfirst"}},
     .report = {Refused("Parity", "odd", "is not one of Lichá, Sudá, Nulová", "no parity"),
                Refused("StopBits", "1.5", "is not one of 1, 1,5, 2", "one stop bit"),
                Refused("WordOrder", "lowfirst", "is not one of HighFirst, LowFirst", "HighFirst")}},
};

// A newline at the very end adds no empty entry, and an empty text gives an empty vector, which is
// what a row without a report expects. Blank lines in between are kept and would fail the
// comparison.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Hex(const Bytes& bytes)
{
    std::string text;
    // Two digits and the terminator take three of the four characters.
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        // The separator goes in front of every byte but the first, so 0x01, 0x03 becomes "01 03"
        // with no blank at the end, as the trace comparison needs.
        text += (text.empty() ? "" : " ") + std::string(byte);
    }
    return text;
}

// LinkFixture already brings the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would add that base a second time.
class SettingsOnTheLine : public LinkFixture, public testing::WithParamInterface<SettingsRow> {};

TEST_P(SettingsOnTheLine, FramesLineAndReport)
{
    const SettingsRow& row = GetParam();
    TempDir dir;
    TIniFile ini(dir.File("board.ini"));
    // This name plays no part in the opening below, which is given the path of the pseudo-terminal
    // instead.
    ini.WriteString("Program", "Port", "COM1");
    for (const auto& [key, value] : row.keys) ini.WriteString("Program", key, value);

    std::ostringstream report;
    const LinkSettings settings = ReadLinkSettings(ini, report);
    // Compared as whole lines and in order, so an extra message fails the row just as a missing
    // one does.
    EXPECT_EQ(Lines(report.str()), row.report);
    EXPECT_EQ(settings.Reconnect, row.reconnect);

    Pty pty;
    std::vector<std::string> log;
    link.Log = [&log](const std::string& line) { log.push_back(line); };
    // An assertion that stops the test, since the checks below look at the opened port.
    ASSERT_TRUE(link.Open(pty.SlavePath(), settings));
    const serial::Dcb& block = Port().Block();
    EXPECT_EQ(block.BaudRate, row.baud);
    EXPECT_EQ(block.ParityCode, row.parity);
    EXPECT_EQ(block.StopBitsCode, row.stopBits);
    EXPECT_EQ(Port().Timeouts().ReadTotalTimeoutConstant, row.readTimeout);
    // The interval must follow the baud rate alone: the row with a ReadTimeout of 250 is still
    // held to the interval worked out with 100.
    EXPECT_EQ(Port().Timeouts().ReadIntervalTimeout, serial::TimeoutsForBaud(row.baud, 100).ReadIntervalTimeout);
    EXPECT_EQ(link.PollInterval, row.pollPause);

    // No correction is pending yet, so this cycle has to send the read request.
    link.Cycle();
    EXPECT_EQ(pty.Receive(ReadRequestSize, 10s), row.read);
    // The same count as in DefaultWrite. Its four bytes all differ, so swapped words or bytes
    // cannot go unnoticed.
    link.RequestCountWrite(0x01020304);
    EXPECT_EQ(link.AcceptsCorrections(), !row.write.empty());
    // With ReadFunction 4 the request must be dropped rather than kept, or it would stay pending
    // for a device that takes no corrections.
    EXPECT_EQ(link.WritePending, row.write.empty() ? 0 : 1);
    link.Cycle();
    // A device without corrections gets a second read request here, so both the length to wait for
    // and the expected bytes depend on the row.
    EXPECT_EQ(pty.Receive(row.write.empty() ? ReadRequestSize : WriteRequestSize, 10s),
              row.write.empty() ? row.read : row.write);

    // Trace: each request and what came back, with the time to the millisecond.
    const std::regex traced(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} link: ([<>]) (.*))");
    std::vector<std::string> frames;
    for (const auto& line : log) {
        std::smatch m;
        // The pattern must match the whole line; other log lines are skipped, and the time is cut
        // off because it changes from run to run.
        if (std::regex_match(line, m, traced)) frames.push_back(m[1].str() + " " + m[2].str());
    }
    const std::vector<std::string> expected = {"> " + Hex(row.read), "< (nothing)",
                                               "> " + Hex(row.write.empty() ? row.read : row.write), "< (nothing)"};
    // With Trace off not a single frame line may appear, though both requests did go out.
    EXPECT_EQ(frames, row.trace ? expected : std::vector<std::string>{});
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// the same holds for the name of each row.
INSTANTIATE_TEST_SUITE_P(Files, SettingsOnTheLine, testing::ValuesIn(SettingsRows),
                         [](const testing::TestParamInfo<SettingsRow>& info) { return std::string(info.param.name); });

// Even the directory is absent here. Unlike a refused value, a missing file must leave the report
// empty while the defaults still apply.
TEST(LinkSettings, AFileThatIsNotThereGivesTheUsualDeviceQuietly)
{
    TempDir dir;
    std::ostringstream report;
    const LinkSettings s = ReadLinkSettings(TIniFile(dir.File("missing/board.ini")), report);
    EXPECT_EQ(report.str(), "");
    // Building the frames from the counter settings checks address, register and read function
    // together, through the bytes they produce.
    const CounterFrames frames(s.Counter);
    EXPECT_EQ(Bytes(frames.ReadFrame(), frames.ReadFrame() + ReadRequestSize), Bytes(ReadRequest, ReadRequest + ReadRequestSize));
    EXPECT_EQ(s.Baud, 9600);
    EXPECT_EQ(s.ReadTimeout, 100);
    EXPECT_EQ(s.PollPause, 50);
    EXPECT_FALSE(s.Reconnect);
    EXPECT_FALSE(s.Trace);
}

} // namespace
