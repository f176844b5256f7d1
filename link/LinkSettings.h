#pragma once
// How the board talks to its counting device: the line, where the device
// keeps its count, the time-outs, and what the link does and tells about a
// device that goes away. The defaults are the board's usual device.
#include "link/Frames.h"
#include "link/LineSettings.h"

struct LinkSettings {
    int Baud = 9600;
    serial::Parity ParityCode = serial::Parity::None;
    serial::StopBits StopBitsCode = serial::StopBits::One;
    CounterMap Counter;
    int ReadTimeout = 100;  // ms, the read time-out's constant
    int PollPause = 50;     // ms after every exchange
    bool Reconnect = false; // reopen a port whose device went away
    bool Trace = false;     // every frame on the log
};
