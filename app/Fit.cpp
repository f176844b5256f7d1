/*
 * Boxes that count are reduced to their furthest right and bottom edges, and the tighter of the
 * two window ratios becomes the factor unless one was chosen.
 */
#include "app/Fit.h"

#include <algorithm>
#include <cstdint>

namespace {

bool Counts(const FitBox& b)
{
    if (b.tag < 1 || b.tag > 63 || b.width <= 0 || b.height <= 0) return false;
    // Summed in 64 bits, since a large left plus width could overflow an int.
    const std::int64_t right = std::int64_t{b.left} + b.width, bottom = std::int64_t{b.top} + b.height;
    return b.left < LayoutScreenWidth && b.top < LayoutScreenHeight && right > 0 && bottom > 0;
}

} // namespace

double AutoFactor(int windowWidth, int windowHeight, const std::vector<FitBox>& boxes)
{
    std::int64_t width = 0, height = 0;
    for (const FitBox& b : boxes) {
        if (!Counts(b)) continue;
        width = std::max(width, std::min<std::int64_t>(std::int64_t{b.left} + b.width, LayoutScreenWidth));
        height = std::max(height, std::min<std::int64_t>(std::int64_t{b.top} + b.height, LayoutScreenHeight));
    }
    if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) return 1.0;
    const double across = static_cast<double>(windowWidth) / static_cast<double>(width);
    const double down = static_cast<double>(windowHeight) / static_cast<double>(height);
    // Edges 1900 by 1000 in a 950 by 800 window give 0.5 across and 0.8 down, so 0.5.
    return std::min({1.0, across, down});
}

double BoardFactor(std::optional<double> chosen, int windowWidth, int windowHeight, const std::vector<FitBox>& boxes)
{
    // A chosen factor is returned as it is, even above 1.
    return chosen ? *chosen : AutoFactor(windowWidth, windowHeight, boxes);
}
