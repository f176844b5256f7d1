// Layout pixels to screen pixels and back, as tables.
#include "toolkit/Scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Halves go up, not away from zero: at 0.5 a layout 3 is 1.5 and becomes 2, while -3 is -1.5 and
// becomes -1. Products beyond the range of int stop at its ends instead of wrapping.
TEST(Scale, MapsToTheNearestPixelHalvesUp)
{
    struct Row {
        double factor;
        std::int64_t layout;
        int screen;
    };
    const Row rows[] = {
        {1, 1064, 1064},       {1, -50, -50},          {1, 6400, 6400},
        {0.5, 3, 2},           {0.5, -3, -1},          // halves up, on both sides of 0
        {0.5, 1425, 713},      {0.5, 1424, 712},
        {2.0 / 3, 1064, 709},  {2.0 / 3, 1361, 907},   {2.0 / 3, 1425, 950},
        {720.0 / 812, 812, 720}, {720.0 / 812, 1425, 1264},
        {4, 1425, 5700},       {0.25, 1425, 356},
        {0.25, INT64_MAX, INT32_MAX}, {4, INT32_MAX, INT32_MAX}, {4, INT32_MIN, INT32_MIN}, // saturated
    };
    for (const Row& r : rows)
        EXPECT_EQ(tk::TScale(r.factor).ToScreen(r.layout), r.screen) << r.layout << " at " << r.factor;
}

// The division rounds to the nearest pixel as well: at factor 2 a screen 3 is 1.5 and gives 2, and
// at 4 a screen -7 is -1.75 and gives -2. A quotient too large for int is held at INT32_MAX.
TEST(Scale, PointerPixelsAreLayoutPixelsOverTheFactor)
{
    struct Row {
        double factor;
        std::int64_t screen;
        int layout;
    };
    const Row rows[] = {
        {1, 700, 700}, {0.5, 1, 2}, {0.5, 701, 1402}, {2.0 / 3, 30, 45}, {2.0 / 3, 2, 3}, {2.0 / 3, 4, 6},
        {2, 3, 2},     {2, 1, 1},   {4, -7, -2},      {0.25, INT32_MAX, INT32_MAX},
    };
    for (const Row& r : rows)
        EXPECT_EQ(tk::TScale(r.factor).ToLayout(r.screen), r.layout) << r.screen << " at " << r.factor;
}

// The span is what the mouse editor keeps elements within: everything up to
// it shows, one pixel more does not.
TEST(Scale, LayoutSpanIsTheLastLayoutPixelTheScreenShows)
{
    const double factors[] = {1, 0.25, 0.5, 2.0 / 3, 0.6667, 720.0 / 812, 768.0 / 812, 1.5, 4};
    const int screens[] = {0, 1, 2, 719, 720, 768, 1079, 1080, 1280, 1366, 1920, 3840};
    for (double f : factors) {
        const tk::TScale scale(f);
        for (int s : screens) {
            const int span = scale.LayoutSpan(s);
            // Both checks together pin the span to one value. At 0.5 with a screen of 1 it is 2,
            // since 2 maps to 1 but 3 maps to 1.5 and so to 2. At 0.25 even a screen of 0 has a
            // span of 1, because 0.25 still rounds down to 0.
            EXPECT_LE(scale.ToScreen(span), s) << s << " at " << f;
            EXPECT_GT(scale.ToScreen(span + 1), s) << s << " at " << f;
        }
    }
    EXPECT_EQ(tk::TScale(1).LayoutSpan(1080), 1080);
    EXPECT_EQ(tk::TScale(0.5).LayoutSpan(1920), 3840);
    EXPECT_EQ(tk::TScale(720.0 / 812).LayoutSpan(720), 812);
}

TEST(Scale, AnythingButAPositiveFactorIsOne)
{
    // Infinity is positive and NaN fails every comparison, so a plain test for values of zero or
    // less would let both through.
    for (double f : {0.0, -0.5, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        const tk::TScale scale(f);
        EXPECT_TRUE(scale.IsIdentity()) << f;
        EXPECT_EQ(scale.ToScreen(1425), 1425) << f;
    }
}

} // namespace
