/*
 * Checks what a scan tells its user: the settings keys for a device found, the shell lines that
 * set them, durations in words and the progress bar. The tests about keys start from a Found made
 * by RegistersAt and change only the fields they need. They pick keys by position, so the order
 * SettingsFor returns them in matters, with ReadTimeout last when it is present.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/Report.h"

namespace {

using namespace scan;
using serial::Parity;

// Leaves function at its default, which the first test expects to come out as ReadFunction 3. The
// words 0x0000 0x3039 make 12345.
Found RegistersAt(LineSetting line, std::uint8_t address, int answeredMs)
{
    Found f;
    f.line = line;
    f.address = address;
    f.reply.heard = Heard::Registers;
    f.reply.address = address;
    f.reply.words[0] = 0x0000;
    f.reply.words[1] = 0x3039;
    f.answeredMs = answeredMs;
    return f;
}

TEST(ScanReport, TheKeysThatReachTheDevice)
{
    const std::vector<KeyValue> plain{{"Port", "/dev/ttyUSB0"}, {"Baud", "9600"},  {"Parity", ""},
                                      {"StopBits", "1"},        {"Address", "1"},  {"Register", "4"},
                                      {"ReadFunction", "3"}};
    // Comparing the whole list also proves that no ReadTimeout was added: one and a half times 20
    // ms is well within the board's wait.
    EXPECT_EQ(SettingsFor(RegistersAt({9600, Parity::None}, 1, 20), "/dev/ttyUSB0", 4), plain);

    Found input = RegistersAt({19200, Parity::Even}, 17, 20);
    input.function = 4;
    const auto keys = SettingsFor(input, "COM3", 100);
    EXPECT_EQ(keys[2], KeyValue("Parity", "Sudá"));
    EXPECT_EQ(keys[5], KeyValue("Register", "100"));
    EXPECT_EQ(keys[6], KeyValue("ReadFunction", "4"));

    EXPECT_EQ(SettingsFor(RegistersAt({1200, Parity::Odd}, 2, 20), "p", 4)[2], KeyValue("Parity", "Lichá"));
    EXPECT_EQ(SettingsFor(RegistersAt({1200, Parity::Mark}, 2, 20), "p", 4)[2], KeyValue("Parity", "Nulová"));
}

TEST(ScanReport, ASlowDeviceGetsAReadTimeoutItCanLiveWith)
{
    // The board waits the reply's time on the line (9 x 2 ms at 9600) and
    // ReadTimeout (100); the key comes when one and a half times the
    // answer's time does not fit.
    const struct {
        // For 300 ms: 450 - 18 = 432, rounded up to 440. For 9000 ms the sum gives 13482, which is
        // cut to 10000.
        int answeredMs;
        const char* readTimeout;  // nullptr: no key
    } rows[] = {
        {30, nullptr},
        {78, nullptr},   // 117 of 118
        {80, "110"},     // 120 - 18 = 102, in tens
        {300, "440"},
        {9000, "10000"}, // never beyond what the board takes
    };
    for (const auto& row : rows) {
        const auto keys = SettingsFor(RegistersAt({9600, Parity::None}, 1, row.answeredMs), "p", 4);
        const bool has = keys.back().first == "ReadTimeout";
        // Stops here on a mismatch, since the value below can be compared only when the key is
        // there.
        ASSERT_EQ(has, row.readTimeout != nullptr) << row.answeredMs;
        if (has) {
            EXPECT_EQ(keys.back().second, row.readTimeout) << row.answeredMs;
        }
    }
}

TEST(ScanReport, LinesAPasteRuns)
{
    // An empty value must appear as "", or the shell would pass one argument too few.
    EXPECT_EQ(IniCommand("morvex-ini", "run/morvex-counter.ini", {"Parity", ""}),
              "morvex-ini run/morvex-counter.ini set Program Parity \"\"");
    // Inside single quotes a quote cannot be escaped, so the word is closed, \' added and the word
    // opened again. Sudá needs no quotes.
    EXPECT_EQ(IniCommand("/opt/my board/morvex-ini", "it's.ini", {"Parity", "Sudá"}),
              "'/opt/my board/morvex-ini' 'it'\\''s.ini' set Program Parity Sudá");
    EXPECT_EQ(ShellWord("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
              "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // Within single quotes the shell takes the text literally and does not run the command in it.
    EXPECT_EQ(ShellWord("$(reboot)"), "'$(reboot)'");

    Found exception = RegistersAt({9600, Parity::None}, 5, 10);
    exception.reply.heard = Heard::Exception;
    exception.reply.code = 2;
    const auto lines = AnswerLines(exception, "/dev/ttyUSB0", 4, "morvex-ini", "f.ini");
    // Whatever is pasted is either a shell comment or a set command, so the explanations do no
    // harm between the commands.
    for (const std::string& line : lines)
        EXPECT_TRUE(line.rfind("# ", 0) == 0 || line.rfind("morvex-ini f.ini set Program ", 0) == 0) << line;
    EXPECT_NE(lines[1].find("exception 2 (illegal data address)"), std::string::npos) << lines[1];
}

TEST(ScanReport, TimeInWordsAndTheBar)
{
    const struct {
        std::int64_t ms;
        const char* words;
    } rows[] = {
        {0, "0 ms"},        {999, "999 ms"},    {1000, "1.0 s"},          {1250, "1.3 s"},
        {9949, "9.9 s"},    {9950, "10 s"},     {59499, "59 s"},          {59500, "1 min 00 s"},
        {185000, "3 min 05 s"}, {3570000, "1 h 00 min"}, {3723000, "1 h 02 min"},
    };
    // Rounding comes before the choice of unit: 59500 ms rounds to 60 s and so reads "1 min 00 s",
    // not "60 s", and 3570000 ms, 59.5 minutes, becomes a full hour.
    for (const auto& row : rows) EXPECT_EQ(DurationWords(row.ms), row.words) << row.ms;

    const std::string trying = "19200 baud, even parity, address 17";
    for (int width : {20, 40, 60, 80, 200}) {
        const std::string bar = ProgressBar(37, 100, trying, 130000, width);
        std::size_t chars = 0;
        // Skips UTF-8 continuation bytes (10xxxxxx), so characters are counted rather than bytes.
        for (unsigned char c : bar) chars += (c & 0xC0) != 0x80;
        // Strictly less: the bar has to leave at least one column free.
        EXPECT_LT(chars, static_cast<std::size_t>(width)) << bar;
        EXPECT_EQ(bar.rfind("[", 0), 0u) << bar;
        // The time left is the last thing a narrow terminal loses.
        if (width >= 40) {
            EXPECT_NE(bar.find(", 2 min 10 s left"), std::string::npos) << bar;
        }
    }
    EXPECT_NE(ProgressBar(37, 100, trying, 130000, 100).find(" 37% 19200 baud, even parity, address 17, 2 min 10 s left"),
              std::string::npos)
        << ProgressBar(37, 100, trying, 130000, 100);
    // A narrow one cuts what is tried, not the time left.
    EXPECT_NE(ProgressBar(37, 100, trying, 130000, 50).find(" 37% 19200 baud, 2 min 10 s left"),
              std::string::npos)
        << ProgressBar(37, 100, trying, 130000, 50);
}

} // namespace
