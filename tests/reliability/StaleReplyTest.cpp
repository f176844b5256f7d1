// A reply the link gave up on that comes after the next request went out:
// what the fault soak found. A device that answers late and then refuses a
// newer correction as busy must not leave that correction confirmed. A
// correction that goes unconfirmed goes again only after a read, which may
// show that it took; one the device refuses for good is not sent again.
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
    std::uint32_t refused = 0;  // the correction said to be refused
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StaleReply : public LinkFixture, public testing::WithParamInterface<Case> {};

TEST_P(StaleReply, ConfirmsOnlyWhatTheDeviceStored)
{
    {
        std::lock_guard<std::mutex> hold(*CountLock);
        SharedOrigin = {};
    }
    link.Log = [](const std::string&) {};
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
    std::lock_guard<std::mutex> hold(*CountLock);
    EXPECT_EQ(SharedOrigin.refused, GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleReply,
    testing::Values(
        // The fault: 5's late confirmation came in 6's exchange, and 6 was
        // refused; taken for 6's, it left the device at 5 with nothing pending.
        Case{"LateConfirmationThenNewerRefused",
             {Correct{5}, Act::Late, Correct{6}, Act::Refuse, Act::Answer, Act::Answer}, 6, 0, 3},
        // A late confirmation spoils the read after it; the same frame goes again.
        Case{"LateConfirmationOfTheSameCorrection", {Correct{5}, Act::Late, Act::Answer, Act::Answer}, 5, 0, 2},
        // The read shows the device holds the value: it is not sent again.
        Case{"ConfirmationLost", {Correct{5}, Act::Silent, Act::Answer}, 5, 0, 1},
        Case{"NotTakenGoesAgainAfterARead", {Correct{5}, Act::Drop, Act::Answer, Act::Answer}, 5, 0, 2},
        // After a read the link gave up on, a confirmation may be that
        // read's late reply; the read after it shows the correction took.
        Case{"CorrectionAfterAFailedRead", {Act::Silent, Correct{6}, Act::Answer, Act::Answer}, 6, 0, 1},
        // After a whole reply, the first confirmation counts.
        Case{"CorrectionAfterAWholeReply", {Act::Answer, Correct{6}, Act::Answer}, 6, 0, 1},
        // Busy is "not now": after a read, the same frame again.
        Case{"BusyGoesAgainAfterARead", {Correct{5}, Act::Refuse, Act::Answer, Act::Answer}, 5, 0, 2},
        // "No" is final: dropped, said, and the line is read again.
        Case{"RefusedForGood", {Correct{5}, Act::Reject, Act::Answer, Act::Answer}, 0, 0, 1, 1},
        Case{"ANewerCorrectionAfterARefusalGoes", {Correct{5}, Act::Reject, Correct{7}, Act::Answer}, 7, 0, 2, 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
