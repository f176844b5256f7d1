/*
 * Checks the order, timing and numbering of a scan's tries, with no device involved. LineOrder
 * turns rates and parities into line settings, and Plan combines those with the addresses into
 * numbered tries. TryWaitMs and FrameGapMs give the cost of one try, which Plan adds up into the
 * time left. The expected times are worked out by hand, so a change to the timing rule has to be
 * carried into both the table of waits and the estimate.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scan/Plan.h"

namespace {

using namespace scan;
using serial::Parity;

const std::vector<int> kAllBauds(std::begin(kBauds), std::end(kBauds));
const std::vector<Parity> kAllParities(std::begin(kParities), std::end(kParities));

TEST(ScanPlan, LikeliestLineSettingsComeFirstAndEveryOneOnce)
{
    const auto order = LineOrder(kAllBauds, kAllParities);
    // 8 rates times 4 parities. With the size right and no two alike, no combination can be
    // missing.
    ASSERT_EQ(order.size(), 32u);
    const std::vector<LineSetting> first{
        {9600, Parity::None}, {9600, Parity::Even}, {19200, Parity::None}, {19200, Parity::Even}};
    EXPECT_EQ(std::vector<LineSetting>(order.begin(), order.begin() + 4), first);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size(); ++j) EXPECT_FALSE(order[i] == order[j]) << i << " " << j;
    // Mark parity, which an 8N1 device mostly takes anyway, goes last.
    for (std::size_t i = 24; i < order.size(); ++i) EXPECT_EQ(order[i].parity, Parity::Mark);
}

// In the second row both rates with no parity come before either with odd, and 9600 before 1200
// each time, although the input lists them the other way round. An empty list of rates leaves
// nothing to try.
TEST(ScanPlan, NarrowingKeepsTheLikelyOrderNotTheGivenOne)
{
    const struct {
        std::vector<int> bauds;
        std::vector<Parity> parities;
        std::vector<LineSetting> order;
    } rows[] = {
        {{19200, 9600}, {Parity::Even}, {{9600, Parity::Even}, {19200, Parity::Even}}},
        {{1200, 9600}, {Parity::Odd, Parity::None}, {{9600, Parity::None}, {1200, Parity::None}, {9600, Parity::Odd}, {1200, Parity::Odd}}},
        {{38400}, {Parity::Mark, Parity::Even}, {{38400, Parity::Even}, {38400, Parity::Mark}}},
        {{}, {Parity::None}, {}},
    };
    for (const auto& row : rows) EXPECT_EQ(LineOrder(row.bauds, row.parities), row.order);
}

TEST(ScanPlan, ATryWaitsForBothFramesOnTheLineAndTheDevice)
{
    // 17 characters (request 8, reply 9) of 10 bits, 11 with parity, rounded up.
    const struct {
        LineSetting line;
        int replyMs, wait, gap;
    } rows[] = {
        {{9600, Parity::None}, 100, 118, 5},     // 17.7 ms on the line; 3.5 characters 4.1 ms
        {{9600, Parity::Even}, 100, 120, 5},     // 19.5 ms
        {{19200, Parity::None}, 100, 109, 3},
        {{1200, Parity::Odd}, 100, 256, 33},     // 155.8 ms; 32.5 ms
        {{115200, Parity::None}, 100, 102, 2},   // 1.5 ms; the silence never below 2 ms
        {{9600, Parity::None}, 250, 268, 5},
        {{0, Parity::None}, 300, 300, 0},        // a network peer: the device's time only
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TryWaitMs(row.line, row.replyMs), row.wait) << row.line.baud;
        // The gaps fit characters of 11 bits even without parity: 3.5 characters of 10 bits at
        // 19200 would take 1.8 ms and give 2, not 3.
        EXPECT_EQ(FrameGapMs(row.line), row.gap) << row.line.baud;
        EXPECT_EQ(TryMs(row.line, row.replyMs), row.wait + row.gap) << row.line.baud;
    }
}

TEST(ScanPlan, TheEstimateIsTheSumOfWhatIsLeft)
{
    const LineSetting a{9600, Parity::None}, b{19200, Parity::Even};
    const Plan plan({a, b}, {1, 2, 3}, 100);
    ASSERT_EQ(plan.Tries(), 6u);
    // Gap plus wait, as in the table above: 123 ms for a. For b, 17 characters of 11 bits at 19200
    // take 9.7 ms, rounded up to 10, which makes 113.
    const std::int64_t tryA = 5 + 118, tryB = 3 + 110;
    // Tries 0 to 2 are on a and 3 to 5 on b. The settling time counts once per line, at its first
    // try, so starting from 1 leaves out a's but keeps b's. From 6, the number of tries, nothing
    // is left.
    const struct {
        std::size_t from;
        std::int64_t ms;
    } rows[] = {
        {0, kSettleMs + 3 * tryA + kSettleMs + 3 * tryB},
        {1, 2 * tryA + kSettleMs + 3 * tryB},
        {3, kSettleMs + 3 * tryB},  // the next line's set-up is still to come
        {5, tryB},
        {6, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(plan.RemainingMs(row.from), row.ms) << row.from;
    // With three addresses to a line, try 4 is the second on the second line: 4 / 3 = 1 gives b,
    // and 4 % 3 = 1 gives address 2.
    EXPECT_EQ(plan.AddressOf(4), 2);
    EXPECT_EQ(plan.LineOf(4), b);
    EXPECT_TRUE(plan.StartsLine(3));
    EXPECT_FALSE(plan.StartsLine(4));
}

TEST(ScanPlan, AddressListsAndRates)
{
    using List = std::optional<std::vector<std::uint8_t>>;
    // An accepted list comes out sorted, with overlaps merged: 1-3,2-4 gives 2 and 3 once. One bad
    // part, such as the gap in 1,,2, refuses the whole text.
    const struct {
        const char* text;
        List addresses;
    } rows[] = {
        {"1-4", std::vector<std::uint8_t>{1, 2, 3, 4}},
        {"17", std::vector<std::uint8_t>{17}},
        {"5,1,3-4", std::vector<std::uint8_t>{1, 3, 4, 5}},
        {"1-3,2-4", std::vector<std::uint8_t>{1, 2, 3, 4}},
        {"247", std::vector<std::uint8_t>{247}},
        {"0", std::nullopt},
        {"248", std::nullopt},
        {"10-1", std::nullopt},
        {"1-", std::nullopt},
        {"", std::nullopt},
        {"1,,2", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(ParseAddresses(row.text, 1, 247), row.addresses) << row.text;
    EXPECT_EQ(ParseAddresses("1-247", 1, 247)->size(), 247u);

    EXPECT_EQ(ParseBauds("9600,19200"), (std::vector<int>{9600, 19200}));
    EXPECT_EQ(ParseBauds("9601"), std::nullopt);  // not a rate the board takes
    EXPECT_EQ(ParseBauds("300"), std::nullopt);
    EXPECT_EQ(ParseBauds(""), std::nullopt);
    EXPECT_EQ(ParseParities("none,Sudá,odd,mark"),
              (std::vector<Parity>{Parity::None, Parity::Even, Parity::Odd, Parity::Mark}));
    EXPECT_EQ(ParseParities("space"), std::nullopt);
}

} // namespace
