// A reply the link gave up on that comes after the next request went out:
// what the fault soak found. A device that answers late and then refuses a
// newer correction as busy must not leave that correction confirmed.
#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "link/Modbus.h"
#include "tests/link/FakePort.h"

namespace {

const Bytes WriteConfirmed{0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x09};

// What the device does with one request.
enum class Act {
    Answer,  // carries it out and answers at once
    Late,    // carries it out; the answer comes with the next request, after the link's discard
    Silent,  // carries it out and never answers
    Refuse,  // answers busy (exception 0x06) and does not carry it out
};

// A device on an in-memory line, following a script of acts.
class ScriptedDevice {
public:
    explicit ScriptedDevice(FakePort& port) : port_(port)
    {
        port_.Device = [this](const Bytes& request) { Take(request); };
    }
    std::deque<Act> Script;
    std::int32_t Register = 0;
    int Writes = 0;  // write requests received

private:
    void Take(const Bytes& request)
    {
        port_.Push(held_);
        held_.clear();
        const Act act = Script.empty() ? Act::Answer : Script.front();
        if (!Script.empty()) Script.pop_front();
        const bool write = request.size() == WriteRequestSize;
        if (write) ++Writes;
        if (act == Act::Refuse) {
            port_.Push(WithCrc({0x01, static_cast<std::uint8_t>(request[1] | 0x80), 0x06}));
            return;
        }
        Bytes reply;
        if (write) {
            Register = static_cast<std::int32_t>((std::uint32_t(request[7]) << 24) | (std::uint32_t(request[8]) << 16) |
                                                 (std::uint32_t(request[9]) << 8) | request[10]);
            reply = WriteConfirmed;
        } else {
            const auto v = static_cast<std::uint32_t>(Register);
            reply = WithCrc({0x01, 0x03, 0x04, std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                             std::uint8_t(v)});
        }
        if (act == Act::Answer) port_.Push(reply);
        if (act == Act::Late) held_ = reply;
    }

    FakePort& port_;
    Bytes held_;
};

struct Correct {
    std::int32_t value;
};
using Step = std::variant<Correct, Act>;  // an act: one cycle, the device acting so

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::int32_t deviceHolds;
    int writePending;
    int writesSent;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class StaleReply : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!CountLock) CountLock = new std::mutex;
        auto fake = std::make_unique<FakePort>();
        port = fake.get();
        link.PortHandle = std::move(fake);
    }
    TModbus link;
    FakePort* port = nullptr;
};

TEST_P(StaleReply, ConfirmsOnlyWhatTheDeviceStored)
{
    ScriptedDevice device(*port);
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
    EXPECT_EQ(device.Writes, GetParam().writesSent);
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
