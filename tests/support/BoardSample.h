#pragma once
// The feed's sample as the board's refresh tick takes it from the link.
#include "link/Modbus.h"
#include "publish/Feed.h"

inline publish::TSample BoardSample(const TModbus& link, publish::TTime at)
{
    const TReading r = TakeReading(link);
    publish::TSample s;
    if (r.linkOk) s.count = r.count;
    s.answering = true;
    s.time = at;
    s.device = r.origin.device;
    s.confirmed = r.origin.confirmed;
    s.countBeforeConfirmed = r.origin.countBeforeConfirmed;
    return s;
}
