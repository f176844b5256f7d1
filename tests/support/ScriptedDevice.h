#pragma once
// The counting device in memory, behind a FakePort: registers 4 and 5 hold
// one signed count, and each request meets an act from a script.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/FakePort.h"

// The reply to a read of registers 4 and 5 holding `count`.
Bytes ReadReplyFor(std::int32_t count);
// The count a whole write request with a valid CRC carries; nothing for any
// other frame.
std::optional<std::int32_t> WrittenCount(const Bytes& frame);
// The device's confirmation of a write to registers 4 and 5.
inline const Bytes WriteConfirmed {0x01, 0x10, 0x00, 0x04, 0x00, 0x02, 0x00, 0x09};

// What the device does with one request.
enum class Act {
    Answer,  // carries it out and answers at once
    Late,    // carries it out; the answer comes with the next request, after the link's discard
    Silent,  // carries it out and never answers
    Refuse,  // answers busy (exception 0x06) and does not carry it out
    Reject,  // answers illegal data value (exception 0x03) and does not carry it out
    Drop,    // neither carries it out nor answers
};

class ScriptedDevice {
public:
    explicit ScriptedDevice(FakePort& port);
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    // The acts for the next requests, in order; once they are spent,
    // `Otherwise` chooses, and without it the device answers.
    std::deque<Act> Script;
    std::function<Act(const Bytes& request)> Otherwise;

    std::int32_t Register = 0;
    std::vector<std::int32_t> Written;  // the count of every write request, in order
    int Torn = 0;                       // frames that were neither a whole read nor a whole write request

private:
    void Take(const Bytes& request);
    Act Next(const Bytes& request);

    FakePort& port_;
    Bytes held_;
};
