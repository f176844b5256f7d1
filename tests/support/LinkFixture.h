#pragma once
// A GoogleTest fixture around one link, its published count set to 777,
// which no device here holds, so a test sees whether a cycle published.
#include <memory>

#include <gtest/gtest.h>

#include "link/LineSettings.h"
#include "link/Modbus.h"
#include "link/SerialPort.h"
#include "tests/support/FakePort.h"
#include "tests/support/PublishedCount.h"
#include "tests/support/Pty.h"

// Where a test expects a reply, a loaded machine must not delay the peer
// past the line's time-outs: that is not what such a test is about.
inline serial::CommTimeouts Patient(serial::CommTimeouts t)
{
    t.ReadIntervalTimeout = 2000;
    t.ReadTotalTimeoutConstant = 10000;
    t.WriteTotalTimeoutConstant = 10000;
    return t;
}

class LinkFixture : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureCountLock();
        SetPublishedCount(777);
    }

    // An in-memory port in place of a line; no time passes on it.
    FakePort& UseFakePort()
    {
        auto fake = std::make_unique<FakePort>();
        FakePort& port = *fake;
        link.PortHandle = std::move(fake);
        return port;
    }

    // The port OpenPort made.
    serial::PosixSerialPort& Port() { return dynamic_cast<serial::PosixSerialPort&>(*link.PortHandle); }
    void Patient() { Port().SetTimeouts(::Patient(Port().Timeouts())); }
    void AwaitReplyQueued(int count) { ASSERT_EQ(AwaitQueued(Port().Handle(), count), count); }

    TModbus link;
};
