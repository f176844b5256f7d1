#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/Status.h"

namespace {

using namespace std::chrono_literals;
using service::StatusLine;
using service::TStatusPace;

TEST(StatusLineTest, SaysTheCountAndTheDeviceOrWhatKeepsThePortShut)
{
    const std::string trouble = "port COM1 (/dev/ttyS0) does not open: no such device (unplugged, or another name)";
    struct Case {
        std::optional<std::int32_t> count;
        bool answering;
        std::string trouble;
        std::string line;
    } cases[] = {
        {1234, true, "", "count 1234, the device answers"},
        {1234, false, "", "count 1234, the device does not answer"},
        {-5, true, "", "count -5, the device answers"},
        {INT32_MIN, true, "", "count -2147483648, the device answers"},
        {std::nullopt, true, "", "no count yet, the device answers"},
        {std::nullopt, false, "", "no count yet, the device does not answer"},
        // A port that never opened leaves a link that "answers": the trouble
        // is what counts.
        {std::nullopt, true, trouble, "no count yet, " + trouble},
        {77, false, "port /dev/ttyUSB0: the device went away", "count 77, port /dev/ttyUSB0: the device went away"},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusLine(c.count, c.answering, c.trouble), c.line) << c.line;
}

// Offers at given milliseconds and what goes out: "" for nothing.
struct Offer {
    int at;
    std::string line;
    std::string sent;
};

void ExpectSent(const std::vector<Offer>& offers)
{
    TStatusPace pace;
    const TStatusPace::Clock::time_point zero{std::chrono::hours(1000)};
    for (const Offer& o : offers) {
        const std::optional<std::string> sent = pace.Offer(o.line, zero + std::chrono::milliseconds(o.at));
        EXPECT_EQ(sent.value_or(""), o.sent) << "offer of '" << o.line << "' at " << o.at << " ms";
    }
}

TEST(StatusPaceTest, TheFirstLineGoesAtOnceAndAnUnchangedOneNeverAgain)
{
    ExpectSent({{0, "a", "a"}, {100, "a", ""}, {5000, "a", ""}, {60000, "a", ""}});
}

TEST(StatusPaceTest, ALineChangedWithinASecondWaitsForTheSecondsEndAndOnlyTheNewestGoes)
{
    // A count running ten times a second: one line a second, each the newest.
    ExpectSent({{0, "c1", "c1"},
         {100, "c2", ""},
         {900, "c9", ""},
         {999, "c10", ""},
         {1000, "c11", "c11"},
         {1100, "c12", ""},
         {2000, "c13", "c13"}});
}

TEST(StatusPaceTest, AChangeAfterAQuietSecondGoesAtOnce)
{
    ExpectSent({{0, "a", "a"}, {4000, "b", "b"}, {4100, "b", ""}, {9000, "c", "c"}});
}

TEST(StatusPaceTest, AChangeUndoneWithinTheSecondSendsNothing)
{
    // The device silent for a moment and answering again.
    ExpectSent({{0, "answers", "answers"}, {300, "silent", ""}, {600, "answers", ""}, {1500, "answers", ""}});
}

TEST(StatusPaceTest, TheLastLineArrivesAlthoughItCameWithinTheSecond)
{
    // Offered every tick: the held change goes at the first tick after the gap.
    ExpectSent({{0, "a", "a"}, {200, "b", ""}, {300, "b", ""}, {1000, "b", "b"}, {1100, "b", ""}});
}

} // namespace
