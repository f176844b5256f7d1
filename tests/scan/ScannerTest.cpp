/*
 * Runs the Scanner against a line held in memory, so that its choices can be checked without a
 * port or any waiting. MemoryLine passes each request to a test's Answer function and records it
 * with the line setting in force; Collect records what the scanner reports on the way. The tests
 * then compare the devices found with the requests sent. They cover where a scan stops, which
 * replies count as a device, whom a late reply belongs to and how the time left is worked out.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "scan/Scanner.h"
#include "tests/support/Bytes.h"

namespace {

using namespace scan;
using serial::Parity;
using namespace std::chrono_literals;

// A line in memory: devices answer at their own line setting, a gateway
// answers any address, and every request is kept.
class MemoryLine : public Line {
public:
    // The reply to a request on the current line setting; empty for none.
    std::function<Bytes(const LineSetting&, const Bytes& request)> Answer;
    // Bytes that arrive with the next exchange's reply, before it.
    Bytes Pending;

    // Each frame is kept with the setting it went out on, in order, so a test can count tries and
    // see where the scan stopped.
    std::vector<std::pair<LineSetting, Bytes>> Sent;
    std::vector<LineSetting> Used;

    void Use(const LineSetting& line) override
    {
        current_ = line;
        Used.push_back(line);
    }
    // No time passes here, and Pending is left alone: bytes that arrive late still reach the next
    // exchange.
    void Quiet(int) override {}
    std::size_t Exchange(const std::uint8_t* request, std::size_t size, std::uint8_t* reply, std::size_t most,
                         int waitMs) override
    {
        const Bytes frame(request, request + size);
        Sent.emplace_back(current_, frame);
        // Pending is taken and cleared before Answer runs, because Answer may fill it again for
        // the following exchange. Clearing it afterwards would lose the late replies the tests set
        // up.
        Bytes got = Pending;
        Pending.clear();
        if (Answer) {
            const Bytes answer = Answer(current_, frame);
            got.insert(got.end(), answer.begin(), answer.end());
        }
        // A reply longer than the caller's buffer is cut, and the rest is dropped rather than kept
        // for the next exchange.
        const std::size_t n = std::min(most, got.size());
        std::copy(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), reply);
        return n;
    }

private:
    LineSetting current_;
};

// Keeps the reports in the order they come, so their number can be held against the requests sent
// and the devices returned.
class Collect : public Watch {
public:
    std::vector<std::size_t> tried;
    std::vector<Found> answered;
    void Trying(std::size_t index, std::int64_t) override { tried.push_back(index); }
    void Answered(const Found& found) override { answered.push_back(found); }
};

// Builds a whole reply with two registers: byte count 4, each word high byte first, then the CRC.
// For 12345 the low word goes out as 0x30 0x39.
Bytes Registers(std::uint8_t address, std::uint8_t function, std::uint16_t high, std::uint16_t low)
{
    return WithCrc({address, function, 0x04, static_cast<std::uint8_t>(high >> 8), static_cast<std::uint8_t>(high),
                    static_cast<std::uint8_t>(low >> 8), static_cast<std::uint8_t>(low)});
}

// An exception reply repeats the function with its top bit set, so 3 becomes 0x83, followed by the
// code.
Bytes Exception(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    return WithCrc({address, static_cast<std::uint8_t>(function | 0x80), code});
}

const LineSetting k9600N{9600, Parity::None}, k9600E{9600, Parity::Even}, k19200E{19200, Parity::Even};

// Probes addresses 1 to highest on each setting, with a reply wait of 100 ms. The counter is an
// int, since an 8-bit one would wrap and never end the loop at 255.
Plan Lines(std::vector<LineSetting> lines, std::uint8_t highest)
{
    std::vector<std::uint8_t> addresses;
    for (int a = 1; a <= highest; ++a) addresses.push_back(static_cast<std::uint8_t>(a));
    return Plan(std::move(lines), addresses, 100);
}

// A device at `at`, `address`, holding 12345 in registers 4 and 5.
std::function<Bytes(const LineSetting&, const Bytes&)> DeviceAt(LineSetting at, std::uint8_t address)
{
    // Captures by copy, because the function returned outlives the parameters. It echoes the
    // function asked for, so the device answers reads of function 3 and 4 alike, and it does not
    // look at the register.
    return [=](const LineSetting& line, const Bytes& request) {
        if (!(line == at) || request[0] != address) return Bytes{};
        return Registers(address, request[1], 0, 12345);
    };
}

TEST(Scanner, FindsTheDeviceAtItsSettingsAndStopsThere)
{
    MemoryLine line;
    line.Answer = DeviceAt(k19200E, 3);
    const Plan plan = Lines({k9600N, k9600E, k19200E}, 5);
    // The last argument, false, ends the scan at the first device; with true it goes through the
    // whole plan.
    Scanner scanner(line, plan, 4, false);
    Collect watch;
    const auto found = scanner.Run(watch);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, k19200E);
    EXPECT_EQ(found[0].address, 3);
    EXPECT_EQ(found[0].function, 3);
    EXPECT_EQ(found[0].reply.words[1], 12345);
    EXPECT_FALSE(found[0].late);
    EXPECT_EQ(line.Used, (std::vector<LineSetting>{k9600N, k9600E, k19200E}));
    // Five addresses on each of the two wrong settings, then addresses 1, 2 and 3 on the right
    // one.
    EXPECT_EQ(line.Sent.size(), 5u + 5u + 3u);  // stopped at the device
    EXPECT_EQ(watch.answered.size(), 1u);
    EXPECT_EQ(watch.tried.size(), line.Sent.size());
}

TEST(Scanner, SendsNothingButReads)
{
    MemoryLine line;
    // Refusing function 3 with code 1 makes the scanner probe again with function 4, so both kinds
    // of request end up in Sent.
    line.Answer = [](const LineSetting&, const Bytes& request) {
        // Holding registers refused everywhere: input registers are tried too.
        return request[1] == 3 ? Exception(request[0], 3, 0x01) : Bytes{};
    };
    const Plan plan = Lines({k9600N, k9600E}, 4);
    Scanner scanner(line, plan, 100, true);
    Collect watch;
    scanner.Run(watch);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(line.Sent.empty());
    for (const auto& [setting, frame] : line.Sent) {
        ASSERT_EQ(frame.size(), 8u);
        EXPECT_TRUE(frame[1] == 3 || frame[1] == 4) << int(frame[1]);
        EXPECT_EQ(frame[2], 0);
        EXPECT_EQ(frame[3], 100);
        EXPECT_EQ(frame[5], 2);
        // A CRC taken over a frame together with its own CRC comes to 0 when the two agree.
        EXPECT_EQ(Crc16(frame.data(), frame.size()), 0);
    }
}

TEST(Scanner, WhichRepliesAreADevice)
{
    // A gateway answers every address; what it says decides. Address 5 is
    // the one device behind it.
    const struct {
        const char* what;
        std::function<Bytes(const Bytes&)> atFive;
        std::function<Bytes(const Bytes&)> elsewhere;
        // How many devices the scan must return. When it is 0, the two fields after it are not
        // checked.
        std::size_t found;
        Heard heard;
        std::uint8_t function;
    } rows[] = {
        {"0x0B everywhere else, registers at 5",
         [](const Bytes& r) { return Registers(5, r[1], 0, 7); },
         [](const Bytes& r) { return Exception(r[0], r[1], 0x0B); }, 1, Heard::Registers, 3},
        {"0x0A everywhere else, illegal data address at 5",
         [](const Bytes& r) { return Exception(5, r[1], 0x02); },
         [](const Bytes& r) { return Exception(r[0], r[1], 0x0A); }, 1, Heard::Exception, 3},
        {"0x0B everywhere, 5 too: nothing",
         [](const Bytes& r) { return Exception(5, r[1], 0x0B); },
         [](const Bytes& r) { return Exception(r[0], r[1], 0x0B); }, 0, Heard::Nothing, 3},
        {"busy at 5 is a device",
         [](const Bytes& r) { return Exception(5, r[1], 0x06); },
         [](const Bytes&) { return Bytes{}; }, 1, Heard::Exception, 3},
        {"illegal function at 5, its input registers answer",
         [](const Bytes& r) { return r[1] == 3 ? Exception(5, 3, 0x01) : Registers(5, 4, 0, 9); },
         [](const Bytes&) { return Bytes{}; }, 1, Heard::Registers, 4},
        {"illegal function at 5 for both: the exception stands",
         [](const Bytes& r) { return Exception(5, r[1], 0x01); },
         [](const Bytes&) { return Bytes{}; }, 1, Heard::Exception, 3},
        {"garbage at 5 is no device",
         [](const Bytes&) { return Bytes{0x05, 0x03, 0x04, 0x00}; },
         [](const Bytes&) { return Bytes{}; }, 0, Heard::Nothing, 3},
        {"a reply in another's name at 5 is no device at 5",
         [](const Bytes& r) { return Registers(9, r[1], 0, 1); },
         [](const Bytes&) { return Bytes{}; }, 0, Heard::Nothing, 3},
    };
    for (const auto& row : rows) {
        MemoryLine line;
        // Captures by reference, which holds because line, row and the scanner all end with the
        // same pass of the loop.
        line.Answer = [&](const LineSetting&, const Bytes& request) {
            return request[0] == 5 ? row.atFive(request) : row.elsewhere(request);
        };
        const Plan plan = Lines({k9600N}, 8);
        // Goes through all eight addresses, so a gateway's exception wrongly taken for a device
        // would raise the count.
        Scanner scanner(line, plan, 4, true);
        Collect watch;
        const auto found = scanner.Run(watch);
        ASSERT_EQ(found.size(), row.found) << row.what;
        if (found.empty()) continue;
        EXPECT_EQ(found[0].address, 5) << row.what;
        EXPECT_EQ(found[0].reply.heard, row.heard) << row.what;
        // 4 only where the input registers answered after function 3 was refused. When both are
        // refused, the result keeps function 3 and its exception.
        EXPECT_EQ(found[0].function, row.function) << row.what;
    }
}

TEST(Scanner, AllGoesOnAndFindsEveryDevice)
{
    MemoryLine line;
    const auto first = DeviceAt(k9600N, 2), second = DeviceAt(k9600E, 4);
    // The two devices sit on different settings, so at most one of them has a reply to any
    // request.
    line.Answer = [&](const LineSetting& s, const Bytes& r) {
        Bytes b = first(s, r);
        return b.empty() ? second(s, r) : b;
    };
    const Plan plan = Lines({k9600N, k9600E, k19200E}, 5);
    Scanner scanner(line, plan, 4, true);
    Collect watch;
    const auto found = scanner.Run(watch);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, k9600N);
    EXPECT_EQ(found[0].address, 2);
    EXPECT_EQ(found[1].line, k9600E);
    EXPECT_EQ(found[1].address, 4);
    // Finding a device neither cuts the plan short nor costs an extra request: 3 settings by 5
    // addresses make 15.
    EXPECT_EQ(line.Sent.size(), plan.Tries());
}

TEST(Scanner, ALateReplyIsTheEarlierAddresss)
{
    // Address 2 answers only after its try gave up: the reply lands in the
    // try of address 3.
    MemoryLine line;
    // This runs inside the exchange for address 2, after the old Pending was taken, so the frame
    // comes out in the next exchange.
    line.Answer = [&](const LineSetting&, const Bytes& request) {
        if (request[0] == 2) line.Pending = Registers(2, 3, 0, 55);
        return Bytes{};
    };
    const Plan plan = Lines({k9600N}, 4);
    Scanner scanner(line, plan, 4, false);
    Collect watch;
    const auto found = scanner.Run(watch);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].address, 2);
    EXPECT_TRUE(found[0].late);
    EXPECT_EQ(found[0].reply.heard, Heard::Registers);
    EXPECT_EQ(found[0].reply.words[1], 55);
    // Addresses 1, 2 and 3 were probed; the late reply ended the scan before address 4.
    EXPECT_EQ(line.Sent.size(), 3u);
}

TEST(Scanner, ALateReplyFromALineSettingLeftBehindIsNobodys)
{
    // The frame names address 3, probed on the line setting before but not
    // yet on this one: it cannot be a reply to this scan's request here.
    MemoryLine line;
    // Set during the try of address 1 on the second setting, so the frame arrives in the try of
    // address 2, before address 3 has been asked there.
    line.Answer = [&](const LineSetting& s, const Bytes& request) {
        if (s == k9600E && request[0] == 1) line.Pending = Registers(3, 3, 0, 55);
        return Bytes{};
    };
    const Plan plan = Lines({k9600N, k9600E}, 3);
    // Going on to the end also shows that the stray frame is not credited to address 3 once its
    // own try comes.
    Scanner scanner(line, plan, 4, true);
    Collect watch;
    EXPECT_TRUE(scanner.Run(watch).empty());
}

TEST(Scanner, TimeLeftCarriesOnlyWhatTriesTookBeyondTheirShare)
{
    MemoryLine line;
    const Plan plan = Lines({k9600N}, 10);  // 20 + 10 x 123 ms
    Scanner scanner(line, plan, 4, false);
    const auto ms = [](int n) { return std::chrono::milliseconds(n); };
    // What the plan allows for the first four tries with the set-up: 512 of 1250 ms, which leaves
    // 738.
    const std::int64_t share = plan.TotalMs() - plan.RemainingMs(4);  // 20 + 4 x 123
    EXPECT_EQ(scanner.LeftMs(0, ms(0)), plan.TotalMs());
    EXPECT_EQ(scanner.LeftMs(4, ms(static_cast<int>(share))), plan.RemainingMs(4));
    EXPECT_EQ(scanner.LeftMs(4, ms(static_cast<int>(share) / 2)), plan.RemainingMs(4));  // early ends say nothing
    // 40 ms over in four tries is 10 ms each, carried to the six still to come: 738 + 60 = 798.
    EXPECT_EQ(scanner.LeftMs(4, ms(static_cast<int>(share) + 40)), plan.RemainingMs(4) + 10 * 6);
}

} // namespace
