// The factor the board is drawn at, as plain code: screens against layouts.
#include "app/Fit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The built-in board as the catalogue places it, EditHide included.
const std::vector<FitBox> kBuiltIn = {
    {10, 208, 224, 159, 89},  {11, 48, 448, 336, 89},   {12, 168, 680, 218, 89}, // labels
    {4, 448, 632, 520, 180},  {3, 448, 408, 520, 180},  {2, 451, 184, 520, 180},
    {0, 6400, 120, 65, 21},   // EditHide
    {5, 1064, 184, 297, 121}, {1, 14, 24, 1411, 105},   {6, 1040, 408, 361, 81},
};

// The built-in board and some more.
std::vector<FitBox> With(std::vector<FitBox> more)
{
    // Works on a copy, so kBuiltIn stays the same for the rows that follow. The added boxes can
    // only push the reach of the layout outwards, since the built-in ones stay in.
    std::vector<FitBox> boxes = kBuiltIn;
    boxes.insert(boxes.end(), more.begin(), more.end());
    return boxes;
}

// The factor is the smaller of width / reach across and height / reach down, capped at 1. For
// 1280x720 that is 1280 / 1425 = 0.898 against 720 / 812 = 0.887, so the height decides.
TEST(Fit, AutoIsTheSmallerRatioOfScreenToLayoutNeverAboveOne)
{
    // The built-in layout reaches to 1425 (EditVyrobek) across and 812
    // (EditZbyva) down.
    struct Row {
        const char* what;
        int width, height;
        std::vector<FitBox> boxes;
        // The expected ratios are written with a floating numerator such as 720.0, because 720 /
        // 812 in integers would be 0.
        double factor;
    };
    // A box is Tag, left, top, width, height. The rows with a box over an edge show the reach
    // being clipped to 1920x1080: left 1800 and width 400 end at 2200 but count as 1920, giving
    // 1280 / 1920. A box wholly outside that area adds nothing.
    const Row rows[] = {
        {"the layout's own screen", 1920, 1080, kBuiltIn, 1.0},
        {"a screen it just fits", 1425, 812, kBuiltIn, 1.0},
        {"a larger screen: never enlarged", 3840, 2160, kBuiltIn, 1.0},
        {"1280x720: the height decides", 1280, 720, kBuiltIn, 720.0 / 812},
        {"1366x768", 1366, 768, kBuiltIn, 768.0 / 812},
        {"1280x1024: the width decides", 1280, 1024, kBuiltIn, 1280.0 / 1425},
        {"one pixel short across", 1424, 1080, kBuiltIn, 1424.0 / 1425},
        {"EditHide alone counts for nothing", 1280, 720, {{0, 6400, 120, 65, 21}, {0, 0, 0, 1920, 1080}}, 1.0},
        {"a Tag above 63 is no element", 1280, 720, With({{64, 0, 0, 1920, 1080}}), 720.0 / 812},
        {"Tag 63 is one", 1280, 720, With({{63, 100, 900, 100, 100}}), 720.0 / 1000},
        {"an element put away far to the right", 1280, 720, With({{20, 5000, 100, 300, 100}}), 720.0 / 812},
        {"an element put away below", 1280, 720, With({{20, 100, 1080, 300, 100}}), 720.0 / 812},
        {"an element put away to the left", 1280, 720, With({{20, -600, 100, 500, 100}}), 720.0 / 812},
        {"an element half beyond the right edge counts to the edge", 1280, 720, With({{20, 1800, 100, 400, 100}}),
         1280.0 / 1920},
        {"one half beyond the bottom", 1920, 720, With({{20, 100, 1000, 100, 300}}), 720.0 / 1080},
        {"one partly left of the board counts with its right edge", 1280, 720, With({{20, -100, 700, 300, 200}}),
         720.0 / 900},
        {"an element of no width shows nothing", 1280, 720, With({{20, 1700, 1000, 0, 50}}), 720.0 / 812},
        {"nor one of negative height", 1280, 720, With({{20, 1700, 1000, 50, -5}}), 720.0 / 812},
        {"no elements", 1280, 720, {}, 1.0},
        {"a window not yet given a size", 0, 0, kBuiltIn, 1.0},
    };
    // The comparison allows a few units in the last place, so the order of the divisions inside
    // AutoFactor does not matter.
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(AutoFactor(r.width, r.height, r.boxes), r.factor) << r.what;
}

// A chosen factor goes past the cap of 1 as well: 2.0 stays 2.0 on a screen where the automatic
// one would be below 1.
TEST(Fit, AChosenFactorIsTakenWhateverTheScreen)
{
    struct Row {
        std::optional<double> chosen;
        int width, height;
        double factor;
    };
    // The last two rows share a screen, so a chosen 1.0 is told apart from no choice, which falls
    // back to 720 / 812.
    const Row rows[] = {
        {0.5, 1920, 1080, 0.5}, {2.0, 1280, 720, 2.0}, {1.0, 1280, 720, 1.0}, {std::nullopt, 1280, 720, 720.0 / 812},
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(BoardFactor(r.chosen, r.width, r.height, kBuiltIn), r.factor)
            << (r.chosen ? std::to_string(*r.chosen) : "auto") << " on " << r.width << "x" << r.height;
}

} // namespace
