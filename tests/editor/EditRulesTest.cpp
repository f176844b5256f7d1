/*
 * Runs the editor's small rules over tables of inputs and expected results: the sizing corner, a
 * bar's fill, the dimmed colour and the idle state machine. No board is built; plain values go in
 * and plain results come back. A wrong row is reported with its inputs and the rows after it still
 * run, because the loops use EXPECT and not ASSERT.
 */
#include <gtest/gtest.h>

#include "editor/EditRules.h"

namespace {

TEST(EditRules, SizingCornerIsTheLastNineBySixteenPixels)
{
    struct Row {
        int x, y, w, h;
        bool sizing;
    };
    // In a 520x180 element the corner starts at x 511 and y 161, and both must be reached. There
    // is no far limit, so 600,300 counts too. INT32_MIN sizes must give true although subtracting
    // a margin from them in 32 bits would overflow.
    const Row rows[] = {
        {511, 161, 520, 180, true},  {510, 161, 520, 180, false}, {511, 160, 520, 180, false},
        {519, 179, 520, 180, true},  {0, 0, 520, 180, false},     {600, 300, 520, 180, true},
        {0, 0, 5, 5, true},          // a tiny element is all corner
        {-1, -1, 0, 0, true},        {0, 0, INT32_MIN, INT32_MIN, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(InSizingCorner(r.x, r.y, r.w, r.h), r.sizing) << r.x << "," << r.y << " in " << r.w << "x" << r.h;
}

TEST(EditRules, BarFillStandsOnTheBottomEdge)
{
    struct Row {
        int barHeight, percent, height, top;
    };
    // The fill is the percentage of the height less 2, and top is the bar height minus the fill:
    // 103 at 33% gives 101*33/100 = 33 and top 70. Percentages are not clamped, so 150% of 8 is 12
    // and top becomes -2.
    const Row rows[] = {
        {102, 50, 50, 52}, {102, 100, 100, 2}, {2, 50, 0, 2},  {102, 0, 0, 102},
        {103, 33, 33, 70}, {10, 150, 12, -2},  {0, 50, -1, 1}, // truncation toward zero
    };
    for (const Row& r : rows) {
        BarFill f = BarFillFor(r.barHeight, r.percent);
        EXPECT_EQ(f.height, r.height) << r.barHeight << " at " << r.percent << "%";
        EXPECT_EQ(f.top, r.top) << r.barHeight << " at " << r.percent << "%";
    }
}

TEST(EditRules, DimmedColourIsEachByteOverSix)
{
    // No remainder passes from one byte to the next: 0x13 is 19, 19/6 is 3, and the bytes below
    // stay 0. The top byte is dropped, so 0x8000000F leaves just 15/6 = 2.
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {0x00FFFFFF, 0x002A2A2A}, {0x000000FF, 0x0000002A}, {0x00050505, 0}, {0x8000000F, 0x00000002},
        {0x00FF0000, 0x002A0000}, {0x0000FF00, 0x00002A00}, {0x00123456, 0x0003080E}, {0x00130000, 0x00030000},
    };
    for (auto [in, out] : rows)
        EXPECT_EQ(static_cast<std::uint32_t>(DimColor(static_cast<tk::TColor>(in))), out) << std::hex << in;
}

TEST(EditRules, IdleTransitions)
{
    struct Tick {
        std::int32_t from;
        bool active;
        std::int32_t to;
        bool hide;
    };
    // From maMoved it takes two active ticks to hide: the first falls back to maStill, the second
    // hides and asks for it once.
    const Tick ticks[] = {
        {maStill, true, maJustHidden, true}, {maMoved, true, maStill, false},
        {maJustHidden, true, maJustHidden, false}, {maHidden, true, maHidden, false},
        {maStill, false, maStill, false},     {maMoved, false, maMoved, false},
    };
    for (const Tick& t : ticks) {
        IdleTickResult r = IdleTick(t.from, t.active);
        EXPECT_EQ(r.activity, t.to) << "tick from " << t.from << (t.active ? " active" : " inactive");
        EXPECT_EQ(r.hide, t.hide) << "tick from " << t.from;
    }
    struct Move {
        std::int32_t from;
        bool pointerHidden;
        std::int32_t to;
        bool wake;
    };
    const Move moves[] = {
        {maJustHidden, true, maHidden, false}, {maHidden, true, maMoved, true},
        {maStill, false, maMoved, false},      {maMoved, false, maMoved, false},
    };
    for (const Move& m : moves) {
        IdleMoveResult r = IdleMove(m.from, m.pointerHidden);
        EXPECT_EQ(r.activity, m.to) << "move from " << m.from;
        EXPECT_EQ(r.wake, m.wake) << "move from " << m.from;
    }
}

} // namespace
