/*
 * Checks how service::TakeNotifyTarget reads the notify variables and how service::SendNotify
 * delivers to the target it returns. The tests prepare the environment, take the target, then look
 * at the result, at the variables left behind or at a TNotifySocket playing the receiver. The
 * environment is shared by the whole process, so Unset runs before each target is taken.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "service/Notify.h"
#include "tests/service/NotifySocket.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

void Unset()
{
    // Also drops what the test run itself may have inherited from a service manager.
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
}

TEST(NotifyTargetTest, TakesSystemdsVariablesOutOfTheEnvironment)
{
    const std::string me = std::to_string(::getpid());
    // A null socket or usec, or an empty pid, leaves that variable unset; a watchdog of zero means
    // no pings are expected.
    struct Case {
        const char* why;
        const char* socket;
        const char* usec;
        std::string pid;
        bool present;
        std::chrono::microseconds watchdog;
    } cases[] = {
        {"outside systemd", nullptr, nullptr, "", false, 0us},
        {"a notify service without watchdog", "/run/user/0/systemd/notify", nullptr, "", true, 0us},
        {"an abstract socket", "@/org/freedesktop/systemd1/notify/42", nullptr, "", true, 0us},
        {"with a watchdog", "/run/notify", "3000000", "", true, 3s},
        {"with a watchdog for this process", "/run/notify", "20000000", me, true, 20s},
        {"with a watchdog for another process", "/run/notify", "20000000", std::to_string(::getpid() + 1), true, 0us},
        {"a watchdog that is no number", "/run/notify", "soon", "", true, 0us},
        {"a watchdog and nobody to ping", nullptr, "3000000", "", false, 0us},
    };
    for (const Case& c : cases) {
        Unset();
        if (c.socket) ::setenv("NOTIFY_SOCKET", c.socket, 1);
        if (c.usec) ::setenv("WATCHDOG_USEC", c.usec, 1);
        if (!c.pid.empty()) ::setenv("WATCHDOG_PID", c.pid.c_str(), 1);
        // The interval is in microseconds: 20000000 with this process's id gives 20 s, while the
        // same value with the next id gives 0.
        const service::TNotifyTarget t = service::TakeNotifyTarget();
        EXPECT_EQ(t.Present(), c.present) << c.why;
        EXPECT_EQ(t.socket, c.socket ? c.socket : "") << c.why;
        EXPECT_EQ(t.watchdog, c.watchdog) << c.why;
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            EXPECT_EQ(std::getenv(name), nullptr) << name << " left for a child: " << c.why;
    }
}

TEST(NotifyTargetTest, AMessageReachesTheSocketByPathAndByAbstractNameFromThisProcess)
{
    TempDir dir;
    // An abstract name lives outside the TempDir, so the process id keeps runs side by side from
    // claiming the same one.
    const std::string names[] = {dir.File("notify"), "@morvex-notify-test-" + std::to_string(::getpid())};
    for (const std::string& name : names) {
        TNotifySocket socket(name);
        ASSERT_TRUE(socket.Bound()) << name;
        Unset();
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
        const service::TNotifyTarget target = service::TakeNotifyTarget();

        EXPECT_TRUE(service::SendNotify(target, "STATUS=count 7, the device answers")) << name;
        EXPECT_TRUE(service::SendNotify(target, "STOPPING=1\nSTATUS=ending")) << name;
        // Both messages were queued before anyone read. They come in the order sent, and the line
        // break in the second does not split it.
        const auto first = socket.Receive(10s);
        const auto second = socket.Receive(10s);
        ASSERT_TRUE(first && second) << name;
        EXPECT_EQ(first->text, "STATUS=count 7, the device answers");
        EXPECT_EQ(second->text, "STOPPING=1\nSTATUS=ending");
        EXPECT_EQ(first->pid, ::getpid());
        // Only for the send: a child started after it inherits nothing.
        EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr) << name;
    }
}

TEST(NotifyTargetTest, WithoutATargetNothingIsSent)
{
    TempDir dir;
    TNotifySocket socket(dir.File("notify"));
    Unset();
    EXPECT_FALSE(service::SendNotify(service::TakeNotifyTarget(), "READY=1"));
    // The socket is bound but its name never went into the environment, so the full 100 ms pass
    // without a message.
    EXPECT_FALSE(socket.Receive(100ms));
    EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
}

TEST(NotifyTargetTest, ASocketNobodyListensOnIsAFailedSendNotAnError)
{
    TempDir dir;
    Unset();
    ::setenv("NOTIFY_SOCKET", dir.File("gone").c_str(), 1);
    // Nothing was ever bound at this path, so the send must come back false.
    EXPECT_FALSE(service::SendNotify(service::TakeNotifyTarget(), "WATCHDOG=1"));
}

} // namespace
