// A reply the link gave up on that comes after the next request went out:
// what the fault soak found. A device that answers late and then refuses a
// newer correction as busy must not leave that correction confirmed.
#include <gtest/gtest.h>

#include <variant>

#include "link/Modbus.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScriptedDevice.h"

namespace {

struct Correct {
    std::int32_t value;
};
using Step = std::variant<Correct, Act>;  // an act: one cycle, the device acting so

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int32_t deviceHolds;
    int writePending;
    std::size_t writesSent;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StaleReply : public LinkFixture, public testing::WithParamInterface<Case> {};

TEST_P(StaleReply, ConfirmsOnlyWhatTheDeviceStored)
{
    ScriptedDevice device(UseFakePort());
    for (const Step& step : GetParam().steps) {
        if (const auto* c = std::get_if<Correct>(&step)) {
            link.RequestCountWrite(c->value);
        } else {
            device.Script.push_back(std::get<Act>(step));
            link.Cycle();
        }
    }
    EXPECT_EQ(device.Register, GetParam().deviceHolds);
    EXPECT_EQ(link.WritePending.load(), GetParam().writePending);
    EXPECT_EQ(device.Written.size(), GetParam().writesSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleReply,
    testing::Values(
        // The fault: 5's late confirmation came in 6's exchange, and 6 was
        // refused; taken for 6's, it left the device at 5 with nothing pending.
        Case{"LateConfirmationThenNewerRefused", {Correct{5}, Act::Late, Correct{6}, Act::Refuse, Act::Answer}, 6, 0, 3},
        // A late reply to the same request confirms what the device stored.
        Case{"LateConfirmationOfTheSameCorrection", {Correct{5}, Act::Late, Act::Answer}, 5, 0, 2},
        Case{"RetryAfterSilence", {Correct{5}, Act::Silent, Act::Answer}, 5, 0, 2},
        // After a read the link gave up on, a correction goes once more.
        Case{"CorrectionAfterAFailedRead", {Act::Silent, Correct{6}, Act::Answer, Act::Answer}, 6, 0, 2},
        // After a whole reply, the first confirmation counts.
        Case{"CorrectionAfterAWholeReply", {Act::Answer, Correct{6}, Act::Answer}, 6, 0, 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
