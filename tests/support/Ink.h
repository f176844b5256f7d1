#pragma once
// Where a drawing puts its ink: pixels that stand out from the background
// by more than the faint edge of an antialiased glyph.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QImage>
#include <QRect>

inline bool IsInk(QRgb pixel, QRgb background)
{
    const int d = std::max({std::abs(qRed(pixel) - qRed(background)), std::abs(qGreen(pixel) - qGreen(background)),
                            std::abs(qBlue(pixel) - qBlue(background))});
    return d > 100;
}

// Runs of neighbouring columns of `area` with ink in them: one per glyph
// where the glyphs stand apart, as a display face's do.
struct InkRun {
    int left, right;
};
inline std::vector<InkRun> InkRuns(const QImage& img, QRgb background, const QRect& area)
{
    std::vector<InkRun> runs;
    bool inRun = false;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool ink = false;
        for (int y = area.top(); y <= area.bottom() && !ink; ++y) ink = IsInk(img.pixel(x, y), background);
        if (ink && !inRun) runs.push_back({x, x});
        if (ink) runs.back().right = x;
        inRun = ink;
    }
    return runs;
}

// The smallest rectangle holding all ink of `area`; empty if none.
inline QRect InkBounds(const QImage& img, QRgb background, const QRect& area)
{
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (IsInk(img.pixel(x, y), background)) bounds |= QRect(x, y, 1, 1);
    return bounds;
}
