// The board built offscreen holds the desktop's screen saver off while it
// is shown: Inhibit when it comes on the screen, the UnInhibit of that
// cookie whichever way it leaves it and at its end; nothing at all with
// Program/Obrazovka=0. The screen saver is a stand-in on a bus of the
// test's own.
#include <functional>
#include <memory>

#include <QTest>
#include <QWindow>

#include "awake/ScreenAwake.h"
#include "awake/Ways.h"
#include "tests/app/BoardFixture.h"
#include "tests/awake/Bus.h"

namespace {

struct Route {
    const char* name;
    std::function<void(TFormMain&)> run;
};

const Route AwayRoutes[] = {
    {"Skrýt aplikaci", [](TFormMain& b) { b.Skr1->Click(); }},
    {"Minimalizovat", [](TFormMain& b) { b.cmdMinimize->Click(); }},
    {"window manager's minimise", [](TFormMain& b) { b.windowHandle()->setWindowState(Qt::WindowMinimized); }},
};

class BoardAwakeTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        tk::TTrayIcon::SetTrayAvailableForTesting(true);
        tk::TTrayIcon::SetStatusNotifierItemForTesting(false);
        awake::SetSessionWaysForTesting([this] {
            ++waysMade;
            awake::TWays ways;
            ways.push_back(std::make_unique<awake::TScreenSaverBus>(connection, [](std::string_view) {}));
            return ways;
        });
    }
    void TearDown() override
    {
        BoardFixture::TearDown();
        awake::SetSessionWaysForTesting({});
        tk::TTrayIcon::SetTrayAvailableForTesting(std::nullopt);
        tk::TTrayIcon::SetStatusNotifierItemForTesting(std::nullopt);
    }

    TFormMain& Shown(const std::string& settings = "")
    {
        WriteSettings(settings);
        TFormMain& b = Build();
        b.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&b));
        return b;
    }

    static bool OnScreen(TFormMain& b) { return b.isVisible() && !b.isMinimized(); }

    // Waits for the calls the stand-in has taken to be `expected`, the
    // cookies named by letters in the order given.
    void ExpectCalls(const QStringList& expected)
    {
        saver.WaitFor([&](const QStringList& calls) { return calls.size() >= expected.size(); });
        EXPECT_EQ(Named(saver.CallsAfterAllOf(connection)), expected);
    }

    TestBus bus;
    StandInSaver saver{bus};
    QDBusConnection connection = bus.Connect();
    int waysMade = 0;
};

TEST_F(BoardAwakeTest, HeldWhileShownAndLetGoOfWhicheverWayTheBoardLeavesTheScreen)
{
    for (const Route& r : AwayRoutes) {
        SCOPED_TRACE(r.name);
        const qsizetype before = saver.CallsAfterAllOf(connection).size();
        TFormMain& b = Shown();
        ASSERT_TRUE(saver.WaitFor([&](const QStringList& calls) { return calls.size() > before; }));
        EXPECT_TRUE(b.Awake->Holding());
        r.run(b);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !OnScreen(b); }));
        ASSERT_TRUE(saver.WaitFor([&](const QStringList& calls) { return calls.size() > before + 1; }));
        EXPECT_FALSE(b.Awake->Holding());
        // Back on the screen, held again; the end lets go.
        b.Obnovitaplikaci1->Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b); }));
        ASSERT_TRUE(saver.WaitFor([&](const QStringList& calls) { return calls.size() > before + 2; }));
        board.reset();
        EXPECT_EQ(Named(saver.CallsAfterAllOf(connection).mid(before)),
                  (QStringList{"Inhibit a", "UnInhibit a", "Inhibit b", "UnInhibit b"}));
    }
}

TEST_F(BoardAwakeTest, WithoutANotificationAreaAMinimisedBoardStaysHeldWhileTheWindowSystemShowsIt)
{
    // Minimised to the taskbar, the board leaves the screen only when a
    // window manager takes it off (the window system then reports it no
    // longer exposed: the end-to-end test shows it with one). Here, as on
    // an X server with no window manager, it stays where it was.
    tk::TTrayIcon::SetTrayAvailableForTesting(false);
    TFormMain& b = Shown();
    b.cmdMinimize->Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.isMinimized(); }));
    QTest::qWait(0);
    EXPECT_TRUE(b.windowHandle()->isExposed());
    EXPECT_TRUE(b.Awake->Holding());
    ExpectCalls({"Inhibit a"});
}

TEST_F(BoardAwakeTest, TheEndOfAHiddenBoardHasNothingLeftToLetGoOf)
{
    TFormMain& b = Shown();
    b.Skr1->Click();
    ExpectCalls({"Inhibit a", "UnInhibit a"});
    board.reset();
    ExpectCalls({"Inhibit a", "UnInhibit a"});
}

TEST_F(BoardAwakeTest, ObrazovkaChoosesWhetherTheScreenIsKeptAwake)
{
    struct Row {
        const char* settings;
        bool kept;
    };
    const Row rows[] = {
        {"", true}, // a file from before the key: as the default
        {"[Program]\r\nObrazovka=1\r\n", true},
        {"[Program]\r\nObrazovka=ano\r\n", true}, // said, and the default
        {"[Program]\r\nObrazovka=0\r\n", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.settings);
        const qsizetype before = saver.CallsAfterAllOf(connection).size();
        waysMade = 0;
        TFormMain& b = Shown(r.settings);
        if (r.kept) {
            ASSERT_TRUE(saver.WaitFor([&](const QStringList& calls) { return calls.size() > before; }));
        } else {
            b.Skr1->Click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !OnScreen(b); }));
            b.Obnovitaplikaci1->Click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b); }));
        }
        board.reset();
        const QStringList calls = saver.CallsAfterAllOf(connection).mid(before);
        if (r.kept) {
            EXPECT_EQ(Named(calls), (QStringList{"Inhibit a", "UnInhibit a"}));
        } else {
            EXPECT_EQ(calls, QStringList{});
            EXPECT_EQ(waysMade, 0) << "nothing of the session's ways is even looked at";
        }
    }
}

} // namespace
