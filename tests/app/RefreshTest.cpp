/*
 * Checks what a refresh tick of the board writes into its fields: the count produced, what remains
 * of the plan, the clock, the date, the dimming and the tray's hint. Where no device is needed, a
 * test stands in for the link thread by setting the published count and the LinkOk flag, then
 * calls TimerRunTimer itself instead of waiting for the timer. One test runs a simulated device
 * behind a real link, and one leaves the ticking to the timer.
 */
#include "app/Format.h"
#include "link/Modbus.h"
#include <QTest>

#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>

#include "settings/Program.h"
#include "tests/app/BoardFixture.h"
#include "tests/support/PublishedCount.h"
#include "tests/support/SimProcess.h"

namespace {

class RefreshTest : public BoardFixture {
protected:
    // What the link thread does after a valid or a failed read.
    void LinkDelivers(std::int32_t count)
    {
        // The count goes in before the flag, so that LinkOk == 1 never stands beside an older
        // count.
        SetPublishedCount(count);
        Link->LinkOk = 1;
    }
    // The published count is left alone: only the flag tells the tick not to use it.
    void LinkFails() { Link->LinkOk = 0; }
};

TEST_F(RefreshTest, ProducedAndRemainingFollowTheCountAndThePlan)
{
    struct Row {
        std::int32_t plan, count;
        const char *produced, *remaining;
    };
    // Remaining is plan less count, padded with blanks to six places and never cut: 500 - 520
    // gives "   -20", while "-234567" takes seven. In the last row -5 - 2147483647 is -2147483652,
    // which wraps to 2147483644.
    const Row rows[] = {
        {500, 520, "   520", "   -20"},
        {0, 37, "    37", "   -37"},
        {1000000, 1234567, "1234567", "-234567"},
        {0, -1, "    -1", "     1"},
        {INT32_MIN, 1, "     1", "2147483647"}, // the difference wraps in 32 bits
        {-5, INT32_MAX, "2147483647", "2147483644"},
    };
    TFormMain& b = Build();
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "plan " << r.plan << " count " << r.count);
        // The plan reaches the tick only as the field's text, so each row also checks that the
        // number is read back from it, INT32_MIN included.
        b.EditPlan->SetText(FormatCount(r.plan));
        LinkDelivers(r.count);
        b.TimerRunTimer(nullptr);
        EXPECT_EQ(b.EditVyrobeno->Text(), QString::fromLatin1(r.produced));
        EXPECT_EQ(b.EditZbyva->Text(), QString::fromLatin1(r.remaining));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(RefreshTest, ALinkThatIsDownLeavesTheCountsStanding)
{
    TFormMain& b = Build();
    LinkFails();
    b.TimerRunTimer(nullptr);
    EXPECT_TRUE(b.EditVyrobeno->Text().isEmpty()) << "nothing delivered yet";
    EXPECT_TRUE(b.EditZbyva->Text().isEmpty());
    EXPECT_FALSE(b.EditCas->Text().isEmpty()) << "the clock runs regardless";
    EXPECT_FALSE(b.EditDatum->Text().isEmpty());

    b.EditPlan->SetText(FormatCount(100));
    LinkDelivers(40);
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(b.EditZbyva->Text(), QStringLiteral("    60"));

    // Down again: the last values stay, a new plan waits for the link.
    LinkFails();
    // A count that must not show: a tick that overlooked LinkOk would write 99 and 200 - 99 = 101.
    SetPublishedCount(99);
    b.EditPlan->SetText(FormatCount(200));
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(b.EditVyrobeno->Text(), QStringLiteral("    40"));
    EXPECT_EQ(b.EditZbyva->Text(), QStringLiteral("    60"));

    // With the link back, the plan entered meanwhile counts as well: 200 - 50 = 150.
    LinkDelivers(50);
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(b.EditVyrobeno->Text(), QStringLiteral("    50"));
    EXPECT_EQ(b.EditZbyva->Text(), QStringLiteral("   150"));
}

// A device that falls silent leaves its last counts readable but dimmed and
// says so in the tray's hint; its first reply brings them back at once.
TEST_F(RefreshTest, ASilentDeviceDimsTheCountsAndSaysSoInTheTraysHint)
{
    SimProcess sim({"--pty-link", dir.File("device"), "--count", "4321", "--exit-on-eof"});
    ASSERT_TRUE(sim.Ready());
    SetLinkPortForTesting(dir.File("device"));
    TFormMain& b = Build();
    b.EditPlan->SetText(FormatCount(5000));
    // Ticks by hand before each look at the condition, while qWaitFor keeps events running in
    // between. It gives false after 30 seconds, hence the ASSERT_TRUE around each call.
    const auto tickUntil = [&](const std::function<bool()>& done) {
        return QTest::qWaitFor([&] {
            b.TimerRunTimer(nullptr);
            return done();
        }, 30000);
    };
    const QString hint = QString::fromStdString(TrayHintText());
    const QString silentHint = hint + QStringLiteral(" – čítač neodpovídá");

    ASSERT_TRUE(tickUntil([&] { return b.EditVyrobeno->Text() == QStringLiteral("  4321"); }));
    EXPECT_FALSE(b.EditVyrobeno->TextDimmed());
    EXPECT_EQ(b.TrayIcon1->Hint(), hint);

    sim.Fault("silent");
    ASSERT_TRUE(tickUntil([&] { return b.EditVyrobeno->TextDimmed(); }));
    EXPECT_TRUE(b.EditZbyva->TextDimmed());
    // The plan is typed in and does not come from the device, so it keeps its full colour.
    EXPECT_FALSE(b.EditPlan->TextDimmed());
    EXPECT_EQ(b.EditVyrobeno->Text(), QStringLiteral("  4321"));
    // 5000 - 4321, still the difference from the last reply.
    EXPECT_EQ(b.EditZbyva->Text(), QStringLiteral("   679"));
    EXPECT_EQ(b.TrayIcon1->Hint(), silentHint);

    sim.Fault("none");
    ASSERT_TRUE(tickUntil([&] { return !b.EditVyrobeno->TextDimmed(); }));
    EXPECT_FALSE(b.EditZbyva->TextDimmed());
    EXPECT_EQ(b.TrayIcon1->Hint(), hint);
}

TEST_F(RefreshTest, TheTimerDrivesTheTick)
{
    TFormMain& b = Build();
    LinkDelivers(7);
    // No call of TimerRunTimer here: the field can fill only if the board's own timer fires while
    // qWaitFor runs the events.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.EditVyrobeno->Text() == QStringLiteral("     7"); }, 2000));
}

// The tick shows local time: hour before minute, the hour with a leading
// blank, months counted from 1 and years from 0.
TEST_F(RefreshTest, TheTickShowsTheLocalClockAndDateOfTheMoment)
{
    struct Row {
        std::time_t utc;
        const char *clock, *date;
    };
    const Row rows[] = {
        {1772697900, " 9:05", "05.03.2026"}, // 08:05 UTC in winter
        {1782889620, " 9:07", "01.07.2026"}, // 07:07 UTC in summer
        {1798757940, "23:59", "31.12.2026"},
        {1798758000, " 0:00", "01.01.2027"}, // the year turns
        {1801438200, " 0:30", "01.02.2027"}, // the month turns
        {951825600, "13:00", "29.02.2000"},
    };
    const char* savedTz = std::getenv("TZ");
    // Copied, since setenv may invalidate what getenv returned. After that savedTz serves only to
    // tell an unset TZ from an empty one.
    const std::string oldTz = savedTz ? savedTz : "";
    // Central European time spelt out as a rule, so the expected texts hold whatever zone the
    // machine is set to: an hour ahead of UTC, two from the last Sunday of March to the last of
    // October.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    TFormMain& b = Build();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.utc);
        SetBoardClockForTesting([&] { return r.utc; });
        b.TimerRunTimer(nullptr);
        // EXPECT rather than ASSERT, so that a wrong row still reaches the restoring of clock and
        // zone below.
        EXPECT_EQ(b.EditCas->Text(), QString::fromLatin1(r.clock));
        EXPECT_EQ(b.EditDatum->Text(), QString::fromLatin1(r.date));
    }
    // The last lambda refers to the loop's r, which is gone by now, so it is taken out before
    // anything asks for the time again.
    SetBoardClockForTesting({});
    if (savedTz) setenv("TZ", oldTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The formatters alone, without a board: the hour is padded with a blank, while minute, day and
// month get a zero.
TEST(ClockAndDate, UsePrintfForms)
{
    EXPECT_EQ(FormatClock(9, 5), QStringLiteral(" 9:05"));
    EXPECT_EQ(FormatClock(0, 0), QStringLiteral(" 0:00"));
    EXPECT_EQ(FormatClock(23, 59), QStringLiteral("23:59"));
    EXPECT_EQ(FormatDate(5, 3, 2011), QStringLiteral("05.03.2011"));
    EXPECT_EQ(FormatDate(31, 12, 2026), QStringLiteral("31.12.2026"));
}

} // namespace
