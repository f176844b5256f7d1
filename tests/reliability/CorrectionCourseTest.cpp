// Corrections on a counting line, the link and the board's tick interleaved
// on a script: what the feed books must be what the line made. The first
// row is the race a review found: a count read before the write, taken by
// the tick after the write's confirmation, was booked as production from
// the corrected value, and the next read as a device reset.
#include <gtest/gtest.h>

#include <variant>

#include "link/Modbus.h"
#include "publish/Feed.h"
#include "tests/support/BoardSample.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScriptedDevice.h"

namespace {

using namespace std::chrono_literals;

struct Pieces {  // the line makes this many: the device counts them
    std::int32_t n;
};
struct Correct {  // the operator corrects the count
    std::int32_t value;
};
struct Tick {};  // the board's refresh tick
using Step = std::variant<Act, Pieces, Correct, Tick>;  // an act: one link cycle, the device acting so

// Writes down what the feed books, one word a call.
class Booked : public publish::TSink {
public:
    void Produced(std::int64_t pieces, const publish::TShown&, publish::TTime) override
    {
        seen.push_back("+" + std::to_string(pieces));
    }
    void Corrected(const publish::TCorrection& c, const publish::TShown&, publish::TTime) override
    {
        seen.push_back((c.reset ? "reset " : "correction ") + std::to_string(c.before) + ">" + std::to_string(c.after));
    }
    std::vector<std::string> seen;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> booked;
    std::size_t writesSent;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CorrectionCourse : public LinkFixture, public testing::WithParamInterface<Case> {
protected:
    void BoardTick() { feed.Sample(BoardSample(link, at += 100ms)); }
    publish::TFeed feed{0, "P"};
    Booked booked;
    publish::TTime at{};
};

TEST_P(CorrectionCourse, BooksWhatTheLineMade)
{
    {
        std::lock_guard<std::mutex> hold(*CountLock);
        SharedOrigin = {};
    }
    link.Log = [](const std::string&) {};
    feed.AddSink(&booked);
    ScriptedDevice device(UseFakePort());
    for (const Step& step : GetParam().steps) {
        if (const auto* p = std::get_if<Pieces>(&step)) {
            device.Register += p->n;
        } else if (const auto* c = std::get_if<Correct>(&step)) {
            feed.CorrectionRequested(c->value, link.RequestCountWrite(c->value));
        } else if (std::holds_alternative<Tick>(step)) {
            BoardTick();
        } else {
            device.Script.push_back(std::get<Act>(step));
            link.Cycle();
        }
    }
    EXPECT_EQ(booked.seen, GetParam().booked);
    EXPECT_EQ(device.Written.size(), GetParam().writesSent);
}

constexpr Act Read = Act::Answer;  // an answered exchange, read or write

INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionCourse,
    testing::Values(
        Case{"ACountReadBeforeTheWriteTickedAfterItsConfirmation",
             {Pieces{184}, Read, Tick{}, Pieces{1}, Read, Correct{0}, Act::Answer, Tick{}, Pieces{3}, Read, Tick{}},
             {"+1", "correction 185>0", "+3"}, 1},
        // Read by the link, never shown: the line's all the same.
        Case{"PiecesReadButNotShownBeforeTheCorrection",
             {Pieces{184}, Read, Tick{}, Pieces{2}, Read, Correct{0}, Act::Answer, Pieces{3}, Read, Tick{}},
             {"+2", "correction 186>0", "+3"}, 1},
        Case{"ConfirmationLostTheReadShowsItTook",
             {Pieces{100}, Read, Tick{}, Correct{0}, Act::Silent, Pieces{2}, Read, Tick{}, Pieces{1}, Read, Tick{}},
             {"correction 100>0", "+2", "+1"}, 1},
        Case{"NotTakenTheReadShowsItAndItGoesAgain",
             {Pieces{100}, Read, Tick{}, Correct{0}, Act::Drop, Pieces{2}, Read, Tick{}, Act::Answer, Pieces{1}, Read,
              Tick{}},
             {"+2", "correction 102>0", "+1"}, 2},
        Case{"UpwardsOnACountingLine",
             {Pieces{100}, Read, Tick{}, Correct{500}, Act::Silent, Pieces{1}, Read, Tick{}},
             {"correction 100>500", "+1"}, 1},
        Case{"BusySentAgainAfterARead",
             {Pieces{10}, Read, Tick{}, Correct{0}, Act::Refuse, Pieces{1}, Read, Act::Answer, Read, Tick{}},
             {"+1", "correction 11>0"}, 2},
        // Refused for good: the line is read on, and no correction is booked.
        Case{"RefusedTheLineIsReadOn",
             {Pieces{100}, Read, Tick{}, Correct{0}, Act::Reject, Pieces{2}, Read, Tick{}, Pieces{1}, Read, Tick{}},
             {"+2", "+1"}, 1},
        // The operator corrects again while the first one is being read back.
        Case{"ASecondCorrectionWhileTheFirstIsReadBack",
             {Pieces{50}, Read, Tick{}, Correct{0}, Act::Answer, Read, Correct{10}, Tick{}, Act::Answer, Pieces{1}, Read,
              Tick{}},
             {"correction 50>0", "correction 0>10", "+1"}, 2},
        Case{"TwoCorrectionsBeforeAReadTheLaterStands",
             {Pieces{50}, Read, Tick{}, Correct{0}, Correct{10}, Act::Answer, Pieces{1}, Read, Tick{}},
             {"correction 50>10", "+1"}, 1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
