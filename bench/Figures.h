#pragma once
// What the line allows, worked out from the frames, the byte time and the
// pauses, and the quantiles of what was measured.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "link/Frames.h"

struct LineModel {
    int baud = 9600;
    int bitsPerByte = 10;  // 8N1: start, 8 data, stop
    double pauseMs = 50;   // after every exchange
    double tickMs = 100;   // the board's refresh

    double ByteMs() const { return 1000.0 * bitsPerByte / baud; }
    double RequestMs() const { return ReadRequestSize * ByteMs(); }
    double ReplyMs() const { return ReadReplySize * ByteMs(); }
    // One read exchange with a device that answers at once, and its pause.
    double CycleMs() const { return RequestMs() + ReplyMs() + pauseMs; }
    double PollLimit() const { return 1000.0 / CycleMs(); }

    // From a count change to the screen: wait for the next request to reach
    // the device (uniform over one cycle), the reply's time on the wire,
    // then wait for the next tick (uniform over its interval). The quantile
    // of the sum of the two uniform waits, plus the reply.
    double LatencyQuantileMs(double p) const
    {
        const double a = std::min(CycleMs(), tickMs), b = std::max(CycleMs(), tickMs);
        double x;
        if (p <= a / (2 * b)) x = std::sqrt(2 * a * b * p);
        else if (p <= 1 - a / (2 * b)) x = p * b + a / 2;
        else x = a + b - std::sqrt(2 * a * b * (1 - p));
        return ReplyMs() + x;
    }
    double LatencyWorstMs() const { return ReplyMs() + CycleMs() + tickMs; }
};

// Nearest-rank quantile, 0 < p <= 1; `values` must not be empty.
inline double Quantile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}
