/*
 * Checks how fault texts become faults and how a plan deals them out, one per draw. Parsing is
 * compared with a table of accepted and refused texts, and faults that carry a number are also
 * turned back into text. The plan tests draw many times from fixed seeds, so a random result is
 * the same on each run. Mode, rate and choices are state inside the plan, and the tests follow how
 * setting one of them affects the others.
 */
#include "sim/Fault.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using sim::Fault;
using sim::FaultKind;
using sim::FaultPlan;

TEST(ParseFault, ReadsEveryKindAndRejectsTheRest)
{
    struct Case {
        const char* text;
        std::optional<Fault> fault;
    };
    // A param of -1 stands for "no number given", which is not the same as late:0, a delay that
    // was asked for. Short, noise and exception refuse 0, and an address has to fit a byte, so 256
    // is out.
    const Case cases[] = {
        {"none", Fault{}},
        {"silent", Fault{FaultKind::Silent, -1}},
        {"late:200", Fault{FaultKind::Late, 200}},
        {"late:0", Fault{FaultKind::Late, 0}},
        {"late", Fault{FaultKind::Late, -1}},
        {"bad-crc", Fault{FaultKind::BadCrc, -1}},
        {"short", Fault{FaultKind::Short, -1}},
        {"short:3", Fault{FaultKind::Short, 3}},
        {"noise:5", Fault{FaultKind::Noise, 5}},
        {"other-address", Fault{FaultKind::OtherAddress, -1}},
        {"other-address:9", Fault{FaultKind::OtherAddress, 9}},
        {"exception", Fault{FaultKind::Exception, -1}},
        {"exception:4", Fault{FaultKind::Exception, 4}},
        {"", std::nullopt},
        {"Silent", std::nullopt},
        {"silent:1", std::nullopt},    // takes no number
        {"bad-crc:2", std::nullopt},
        {"late:", std::nullopt},
        {"late:-5", std::nullopt},
        {"late:20x", std::nullopt},
        {"late:600001", std::nullopt},
        {"short:0", std::nullopt},
        {"noise:0", std::nullopt},
        {"other-address:256", std::nullopt},
        {"exception:0", std::nullopt},
        {"random", std::nullopt},      // a mode, not a fault
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sim::ParseFault(c.text), c.fault);
        if (c.fault && c.fault->param >= 0) {
            EXPECT_EQ(sim::FaultName(*c.fault), c.text);
        }
    }
    EXPECT_EQ(sim::ParseFaultList("late:5,noise,silent"),
        (std::vector<Fault>{{FaultKind::Late, 5}, {FaultKind::Noise, -1}, {FaultKind::Silent, -1}}));
    EXPECT_FALSE(sim::ParseFaultList("late:5,,silent"));
    EXPECT_FALSE(sim::ParseFaultList("none"));
    EXPECT_FALSE(sim::ParseFaultList(""));
}

TEST(FaultPlan, FaultsTheAskedFractionWithEveryKind)
{
    FaultPlan plan(42);
    ASSERT_TRUE(plan.SetRate(0.25));
    EXPECT_EQ(plan.GetMode(), FaultPlan::Mode::Random);
    std::map<FaultKind, int> seen;
    const int draws = 20000;
    int faulted = 0;
    for (int i = 0; i < draws; ++i) {
        const Fault f = plan.Draw(9);
        if (f.kind == FaultKind::None) continue;
        ++faulted;
        ++seen[f.kind];
        switch (f.kind) {
        case FaultKind::Late: EXPECT_TRUE(f.param >= 1 && f.param <= 300) << f.param; break;
        case FaultKind::Noise: EXPECT_TRUE(f.param >= 1 && f.param <= 8) << f.param; break;
        // With 9 passed to Draw, a short fault may keep 8 bytes at most; with 9 nothing would be
        // cut.
        case FaultKind::Short: EXPECT_TRUE(f.param >= 1 && f.param <= 8) << f.param; break;
        case FaultKind::Exception: EXPECT_EQ(f.param, 6); break;
        default: break;
        }
    }
    // A quarter of 20000 is 5000, and the margin of 400 is more than six standard deviations of
    // about 61, so a change of seed would hardly upset it.
    EXPECT_NEAR(faulted, draws / 4, draws / 50);
    EXPECT_EQ(seen.size(), 7u);
}

TEST(FaultPlan, RepeatsItselfForTheSameSeed)
{
    auto run = [](std::uint64_t seed) {
        FaultPlan plan(seed);
        plan.SetRate(0.5);
        std::vector<std::string> names;
        for (int i = 0; i < 200; ++i) names.push_back(sim::FaultName(plan.Draw(9)));
        return names;
    };
    EXPECT_EQ(run(7), run(7));
    EXPECT_NE(run(7), run(8));
}

TEST(FaultPlan, PicksOnlyFromTheChoicesGiven)
{
    FaultPlan plan(3);
    plan.SetChoices({{FaultKind::Late, 5}, {FaultKind::Noise, -1}});
    plan.SetRandom();
    std::set<std::string> names;
    for (int i = 0; i < 500; ++i) {
        const Fault f = plan.Draw(9);
        // Noise was given without a number, so its name is replaced by a plain one and the set
        // does not depend on the number drawn. No rate was set, so a draw without a fault would
        // show up as a third name.
        names.insert(f.kind == FaultKind::Noise ? "noise" : sim::FaultName(f));
    }
    EXPECT_EQ(names, (std::set<std::string>{"late:5", "noise"}));
}

TEST(FaultPlan, ModesAndRates)
{
    FaultPlan plan(1);
    EXPECT_EQ(plan.Draw(9).kind, FaultKind::None);

    plan.SetFixed({FaultKind::BadCrc, -1});
    for (int i = 0; i < 50; ++i) ASSERT_EQ(plan.Draw(9).kind, FaultKind::BadCrc);

    // Rate 0 stops the faults but keeps the fixed one and its mode, so that raising the rate
    // brings it back without another SetFixed.
    plan.SetRate(0);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(plan.Draw(9).kind, FaultKind::None);
    EXPECT_EQ(plan.GetMode(), FaultPlan::Mode::Fixed);

    plan.SetRate(0.5); // the fixed fault stays, now on half the requests
    std::set<FaultKind> kinds;
    for (int i = 0; i < 200; ++i) kinds.insert(plan.Draw(9).kind);
    EXPECT_EQ(kinds, (std::set<FaultKind>{FaultKind::None, FaultKind::BadCrc}));

    plan.SetOff(); // forgets the rate too
    EXPECT_EQ(plan.Draw(9).kind, FaultKind::None);
    plan.SetFixed({FaultKind::Silent, -1});
    EXPECT_EQ(plan.Rate(), 1.0);

    EXPECT_FALSE(plan.SetRate(-0.1));
    EXPECT_FALSE(plan.SetRate(1.01));
    EXPECT_FALSE(plan.SetRate(std::nan("")));
    EXPECT_EQ(plan.Rate(), 1.0);
}

TEST(FaultPlan, AnswersFromAnotherValidAddress)
{
    EXPECT_EQ(FaultPlan::OtherThan(1), 2);
    EXPECT_EQ(FaultPlan::OtherThan(246), 247);
    // 247 is the highest slave address in Modbus, so the search starts again at 1.
    EXPECT_EQ(FaultPlan::OtherThan(247), 1);
}
