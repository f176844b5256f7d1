#include "publish/Feed.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace publish {
namespace {

using namespace std::chrono_literals;

// Writes down what reaches a sink, one word a call.
class Log : public TSink {
public:
    void Produced(std::int64_t pieces, const TShown&, TTime) override { seen.push_back("+" + std::to_string(pieces)); }
    void Missed(const TMissed& m, const TShown&, TTime) override { seen.push_back("missed " + std::to_string(m.pieces)); }
    void Corrected(const TCorrection& c, const TShown&, TTime) override
    {
        seen.push_back((c.reset ? "reset " : "correction ") + std::to_string(c.before) + ">" + std::to_string(c.after));
    }
    void PlanChanged(std::int32_t before, const TShown& s, TTime, TSource) override
    {
        seen.push_back("plan " + std::to_string(before) + ">" + std::to_string(s.plan));
    }
    void AnsweringChanged(const TShown& s, TTime) override { seen.push_back(s.link ? "answering" : "silent"); }
    void StateChanged(const TShown& s, TTime) override { states.push_back(s); }
    std::vector<std::string> seen;
    std::vector<TShown> states;
};

// One step of a run: a tick with a count (or none: the link is down), and
// the operator asking for a correction before it. Corrections are numbered
// from 1 in the order asked; a count carries the last one the device had
// taken before it was read.
struct Step {
    Step(std::optional<std::int32_t> c, std::uint32_t took = 0, std::optional<std::int32_t> a = std::nullopt)
        : count(c), confirmed(took), ask(a) {}
    std::optional<std::int32_t> count;
    std::uint32_t confirmed;
    std::optional<std::int32_t> ask;
    std::uint32_t device = 1;
    std::optional<std::int32_t> readBefore;  // the count read just before the correction took
};
Step On(std::uint32_t device, std::int32_t count, std::uint32_t took = 0)
{
    Step s(count, took);
    s.device = device;
    return s;
}
Step TookAfter(std::int32_t readBefore, std::int32_t count, std::uint32_t took)
{
    Step s(count, took);
    s.readBefore = readBefore;
    return s;
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> seen;
};

TEST(Feed, RisesAreProductionAndEveryOtherChangeACorrection)
{
    const Case cases[] = {
        {"the first count is where counting starts; rises are summed as seen",
         {{100}, {102}, {102}, {107}}, {"+2", "+5"}},
        {"a link that is down sees nothing; the rise across the gap is production",
         {{10}, {std::nullopt}, {std::nullopt}, {25}}, {"+15"}},
        {"a fall nobody asked for is a device reset",
         {{500}, {501}, {0}, {3}}, {"+1", "reset 501>0", "+3"}},
        {"the change to the value asked for is the correction",
         {{100}, {100, 0, 7}, {7, 1}}, {"correction 100>7"}},
        {"production goes on while the correction is on its way",
         {{100}, {101, 0, 50}, {103}, {50, 1}, {51, 1}}, {"+1", "+2", "correction 103>50", "+1"}},
        {"a correction upwards is no production either",
         {{100}, {100, 0, 900}, {900, 1}, {901, 1}}, {"correction 100>900", "+1"}},
        {"the device took the correction and counted on before it was seen",
         {{120}, {120, 0, 0}, {3, 1}}, {"correction 120>0", "+3"}},
        // The count still read before the device took it: the link had
        // confirmed the write, but this count came from the read before.
        {"a count read before the correction took is no production",
         {{184}, {184, 0, 0}, {185}, {3, 1}, {4, 1}}, {"+1", "correction 185>0", "+3", "+1"}},
        {"pieces read but never shown before the correction took are production",
         {{184}, {184, 0, 0}, TookAfter(186, 3, 1)}, {"+2", "correction 186>0", "+3"}},
        {"a correction to the count the device holds changes nothing and is done",
         {{40}, {40, 0, 40}, {40, 1}, {41, 1}}, {"+1"}},
        {"an unconfirmed correction waits; rises meanwhile are production, its value reached too",
         {{3}, {4, 0, 5}, {5}, {6}}, {"+1", "+1", "+1"}},
        {"the newer correction replaces the older",
         {{10}, {10, 0, 5}, {10, 0, 8}, {8, 2}}, {"correction 10>8"}},
        {"differences beyond 32 bits",
         {{-2147483647 - 1}, {2147483647}}, {"+4294967295"}},
        {"another device's count is a new start, not pieces",
         {On(1, 100), On(1, 101), On(2, 5000), On(2, 5002)}, {"+1", "reset 101>5000", "+2"}},
        {"a device that comes back counts from where it was last read",
         {On(1, 100), On(2, 7), On(2, 8), On(1, 130), On(1, 131)}, {"reset 100>7", "+1", "reset 8>100", "+30", "+1"}},
        {"two devices at the same count: nothing to say",
         {On(1, 0), On(2, 0), On(2, 1)}, {"+1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFeed feed(0, "P");
        Log log;
        feed.AddSink(&log);
        TTime t{};
        std::uint32_t asked = 0;
        for (const Step& s : c.steps) {
            if (s.ask) feed.CorrectionRequested(*s.ask, ++asked);
            t += 100ms;
            feed.Sample({s.count, true, t, s.device, s.confirmed, s.readBefore});
        }
        EXPECT_EQ(log.seen, c.seen);
    }
}

// The record's count at the last run: the first count read is taken on
// from it, once; pieces the record did not hold yet come with it.
TEST(Feed, TheFirstCountTakesOnFromWhereTheRecordLeftIt)
{
    struct Row {
        const char* name;
        std::int32_t recorded;
        std::int64_t inNoLine;
        std::vector<Step> steps;
        std::vector<std::string> seen;
    };
    const Row rows[] = {
        {"a rise: pieces missed, then production as ever", 500, 0, {{540}, {541}}, {"missed 40", "+1"}},
        {"with pieces counted before the last run ended that no line holds", 500, 30, {{540}}, {"missed 70"}},
        {"a count that stood still: nothing missed", 500, 0, {{500}, {502}}, {"+2"}},
        {"a fall: the device was reset meanwhile", 500, 0, {{12}, {13}}, {"reset 500>12", "+1"}},
        {"a fall after pieces no line holds", 500, 30, {{12}}, {"reset 500>12", "missed 30"}},
        {"the device answers only later", 500, 0, {{std::nullopt}, {std::nullopt}, {540}, {541}}, {"missed 40", "+1"}},
        // The operator corrected it to 0 before its first answer; it took the
        // correction at 520 and counted 3 since.
        {"a correction taken before the first answer", 500, 0, {{std::nullopt, 0, 0}, TookAfter(520, 3, 1)},
         {"correction 520>0", "missed 23"}},
        {"only the first count", 500, 0, {{540}, {0}, {600}}, {"missed 40", "reset 540>0", "+600"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TFeed feed(0, "P");
        Log log;
        feed.AddSink(&log);
        feed.Resume({r.recorded, TTime{}, r.inNoLine});
        TTime t{};
        std::uint32_t asked = 0;
        for (const Step& s : r.steps) {
            if (s.ask) feed.CorrectionRequested(*s.ask, ++asked);
            t += 100ms;
            feed.Sample({s.count, true, t, s.device, s.confirmed, s.readBefore});
        }
        EXPECT_EQ(log.seen, r.seen);
    }
}

TEST(Feed, StateIsWhatTheBoardShows)
{
    TFeed feed(500, "Šroub M8");
    Log log;
    feed.AddSink(&log);
    TTime t{};
    feed.Sample({std::nullopt, false, t += 100ms});
    ASSERT_EQ(log.states.size(), 1u);
    EXPECT_EQ(log.states.back(), (TShown{std::nullopt, 500, std::nullopt, "Šroub M8", false})) << "nothing shown yet";

    feed.Sample({120, true, t += 100ms});
    EXPECT_EQ(log.states.back(), (TShown{120, 500, 380, "Šroub M8", true}));
    const std::size_t states = log.states.size();
    feed.Sample({120, true, t += 100ms});
    EXPECT_EQ(log.states.size(), states) << "the same values are no new state";

    // As the field: the remaining count follows a new plan at the next
    // reading, and stands while the device is away.
    feed.PlanChanged(1000, t);
    EXPECT_EQ(log.states.back(), (TShown{120, 1000, 380, "Šroub M8", true}));
    feed.Sample({std::nullopt, false, t += 100ms});
    EXPECT_EQ(log.states.back(), (TShown{120, 1000, 380, "Šroub M8", false}));
    feed.Sample({130, true, t += 100ms});
    EXPECT_EQ(log.states.back(), (TShown{130, 1000, 870, "Šroub M8", true}));
    feed.ProductChanged("Matice", t);
    EXPECT_EQ(log.states.back().product, "Matice");

    EXPECT_EQ(log.seen, (std::vector<std::string>{"answering", "plan 500>1000", "silent", "answering", "+10"}));
}

} // namespace
} // namespace publish
