#include <functional>
#include <string_view>

#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWindow>

#include "settings/Program.h"
#include "tests/app/BoardFixture.h"
#include "tests/support/OffscreenScreen.h"
#include "tray/TrayImages.h"

namespace {

using Reason = QSystemTrayIcon::ActivationReason;
using tk::TTrayActivation;

// QImage's comparison counts images of different formats as unequal, so both sides are brought to
// one format first.
QImage Argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// The picture the notification area is given.
QImage ShownImage(TFormMain& b)
{
    auto* icon = b.TrayIcon1->findChild<QSystemTrayIcon*>();
    // Without an icon the result is a null image, which makes the comparison in the calling test
    // fail rather than crash.
    return icon ? Argb(icon->icon().pixmap(TrayImageSize, TrayImageSize).toImage()) : QImage();
}

// A named way to hide or restore the board. It is a std::function and not a plain pointer because
// some routes capture the fixture to click on its icon widget.
struct Route {
    const char* name;
    std::function<void(TFormMain&)> run;
};

// The three ways to the tray: the two menu items and the window manager's
// minimise (from the taskbar button or the window menu).
const Route HideRoutes[] = {
    {"Skrýt aplikaci", [](TFormMain& b) { b.Skr1->Click(); }},
    {"Minimalizovat", [](TFormMain& b) { b.cmdMinimize->Click(); }},
    {"window manager", [](TFormMain& b) { b.windowHandle()->setWindowState(Qt::WindowMinimized); }},
};

class TrayTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        tk::TTrayIcon::SetTrayAvailableForTesting(true);
        // Tests start on the XEmbed kind, where a double-click is reported as such. Those about
        // the other kind set the override again before they call Shown().
        tk::TTrayIcon::SetStatusNotifierItemForTesting(false);
        iconWidget.resize(22, 22);
        iconWidget.show();
    }
    void TearDown() override
    {
        // The overrides are static and would carry over into the next test, so all three are
        // dropped here, including the platform that SetUp does not set.
        tk::TTrayIcon::SetTrayAvailableForTesting(std::nullopt);
        tk::TTrayIcon::SetStatusNotifierItemForTesting(std::nullopt);
        tk::TTrayIcon::SetPlatformForTesting(std::nullopt);
        BoardFixture::TearDown();
    }

    // The board on screen as the event loop shows it. The icon's ticks are
    // driven by hand: its timer keeps its state, but would not fire during
    // a test.
    TFormMain& Shown()
    {
        TFormMain& b = Build();
        // An hour is far longer than any wait in these tests, yet the timer can still be seen to
        // be enabled or not. The picture therefore moves only when Tick() is called.
        b.TimerIcon->SetInterval(60 * 60 * 1000);
        b.Show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&b));
        b.TrayIcon1->WatchIconWidgetForTesting(&iconWidget);
        return b;
    }

    // Calls the handler directly with the timer as its sender, so it steps the animation whether
    // or not the timer is enabled. Tests of the timer itself must look at Enabled().
    static void Tick(TFormMain& b) { b.TimerIcon->OnTimer(b.TimerIcon); }
    // Qt counts a minimised window as visible, so isVisible() alone would take a board on the task
    // bar for one on the screen.
    static bool OnScreen(TFormMain& b) { return b.isVisible() && !b.isMinimized(); }

    // As the window system delivers a double-click: press, release, press,
    // double-click, release.
    void DoubleClickIcon(Qt::MouseButton button)
    {
        QTest::mouseClick(&iconWidget, button);
        QTest::mousePress(&iconWidget, button);
        QTest::mouseDClick(&iconWidget, button);
        QTest::mouseRelease(&iconWidget, button);
    }

    // As a notification area that shows the icon itself reports it.
    static void Activate(TFormMain& b, Reason reason)
    {
        emit b.TrayIcon1->findChild<QSystemTrayIcon*>()->activated(reason);
    }

    // Long enough for a menu waiting out the double-click interval.
    static void PastDoubleClickInterval() { QTest::qWait(3 * QApplication::doubleClickInterval()); }

    // The state every return must end in: full screen on its own screen, the icon timer stopped
    // and the icon still there, back on picture 3. It checks at once and does not wait, so callers
    // first wait until the board is on the screen.
    void ExpectShownAsAtStart(TFormMain& b)
    {
        EXPECT_TRUE(b.isFullScreen());
        EXPECT_EQ(b.geometry(), b.screen()->geometry());
        EXPECT_FALSE(b.TimerIcon->Enabled());
        EXPECT_EQ(b.TrayIcon1->IconIndex(), 3);
        // The index alone does not prove that the icon was given the new picture, so the pixels
        // are compared as well.
        EXPECT_EQ(ShownImage(b), Argb(TrayImage(3)));
        EXPECT_TRUE(b.TrayIcon1->Visible());
    }

    QWidget iconWidget; // stands for the icon in the notification area
};

// What Qt's report of an activation comes to, on the two kinds of
// notification area, with the form shown and hidden.
struct ActivationRow {
    Reason reason;
    TTrayActivation xembedShown, xembedHidden, sniShown, sniHidden;
};
// Only the row for Trigger depends on the column: it becomes a double-click for a hidden form on a
// StatusNotifierItem area and is a plain click in the other three cases.
const ActivationRow ActivationRows[] = {
    {QSystemTrayIcon::Unknown, TTrayActivation::None, TTrayActivation::None, TTrayActivation::None,
     TTrayActivation::None},
    {QSystemTrayIcon::Context, TTrayActivation::Menu, TTrayActivation::Menu, TTrayActivation::Menu,
     TTrayActivation::Menu},
    {QSystemTrayIcon::DoubleClick, TTrayActivation::DoubleClick, TTrayActivation::DoubleClick,
     TTrayActivation::DoubleClick, TTrayActivation::DoubleClick},
    // A click restores only a hidden form, and only where no double-click
    // can be had.
    {QSystemTrayIcon::Trigger, TTrayActivation::LeftClickUp, TTrayActivation::LeftClickUp,
     TTrayActivation::LeftClickUp, TTrayActivation::DoubleClick},
    {QSystemTrayIcon::MiddleClick, TTrayActivation::None, TTrayActivation::None, TTrayActivation::None,
     TTrayActivation::None},
};

TEST(TrayActivationTest, EveryReasonOnEitherKindOfNotificationAreaWithTheFormShownOrHidden)
{
    for (const ActivationRow& r : ActivationRows) {
        SCOPED_TRACE(static_cast<int>(r.reason));
        // The second argument is true for an XEmbed area, the third for a hidden form, in the
        // order of the row's four columns.
        EXPECT_EQ(tk::TrayActivation(r.reason, true, false), r.xembedShown);
        EXPECT_EQ(tk::TrayActivation(r.reason, true, true), r.xembedHidden);
        EXPECT_EQ(tk::TrayActivation(r.reason, false, false), r.sniShown);
        EXPECT_EQ(tk::TrayActivation(r.reason, false, true), r.sniHidden);
    }
}

TEST(TrayImagesTest, FourPicturesOfTheirOwnOnATransparentGround)
{
    QImage images[TrayImageCount];
    for (int i = 0; i < TrayImageCount; ++i) {
        SCOPED_TRACE(i);
        images[i] = TrayImage(i);
        EXPECT_EQ(images[i].size(), QSize(16, 16));
        EXPECT_EQ(qAlpha(images[i].pixel(0, 0)), 0) << "the corners show the notification area";
        EXPECT_EQ(qAlpha(images[i].pixel(8, 8)), 255);
        // Comparing each picture with the earlier ones covers every pair once.
        for (int j = 0; j < i; ++j) EXPECT_NE(images[i], images[j]) << "picture " << j;
    }
}

TEST(ImageListTest, APictureGivenByItsDrawingIsDrawnOnceWhenFirstAskedFor)
{
    struct Row {
        const char* what;
        QSize drawn;
    };
    const Row rows[] = {
        {"the list's size", {16, 16}},
        {"larger, scaled", {32, 24}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        tk::TImageList list(nullptr, QStringLiteral("Images"), 16, 16);
        int draws = 0;
        QPixmap picture(r.drawn);
        picture.fill(Qt::red);
        const int given = list.Add(picture);
        // The lambda refers to draws and picture on the stack, so both must outlive the list's
        // first request for this image. They are declared in the same scope as the list and used
        // only there.
        const int drawnLater = list.Add([&] {
            ++draws;
            return picture;
        });
        EXPECT_EQ(drawnLater, given + 1);
        EXPECT_EQ(list.Count(), 2);
        EXPECT_EQ(draws, 0) << "not drawn before it is asked for";
        // Two requests with a single draw show that the result is kept. The picture of 32 by 24
        // also has to come back as 16 by 16, the same as the one that was given already drawn.
        const QImage first = list.Image(drawnLater).toImage();
        EXPECT_EQ(list.Image(drawnLater).toImage(), first);
        EXPECT_EQ(draws, 1);
        EXPECT_EQ(first.size(), QSize(16, 16));
        EXPECT_EQ(first, list.Image(given).toImage()) << "as if given drawn";
        // The two pictures have indexes 0 and 1, so 2 is the first one past the end; it gives a
        // null pixmap.
        EXPECT_TRUE(list.Image(2).isNull());
    }
}

TEST_F(TrayTest, IconIsThereFromTheStartRestingOnPictureThree)
{
    // Build() is used without Show(), because the icon has to be complete before the board is
    // first seen.
    TFormMain& b = Build();
    ASSERT_EQ(b.ImageListTray->Count(), 4);
    EXPECT_EQ(b.ImageListTray->Width(), 16);
    EXPECT_EQ(b.ImageListTray->Height(), 16);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Argb(b.ImageListTray->Image(i).toImage()), Argb(TrayImage(i))) << i;

    EXPECT_TRUE(b.TrayIcon1->Visible()) << "before the board is shown";
    EXPECT_EQ(b.TrayIcon1->Hint(), QStringLiteral("Počítadlo kusů ") + QString::fromUtf8(kMakerNotice.data()));
    EXPECT_EQ(b.TrayIcon1->PopupMenu(), b.PopupMenuTray);
    EXPECT_EQ(b.TrayIcon1->PopupMenuOn(), tk::imRightClickUp);
    EXPECT_EQ(b.TrayIcon1->RestoreOn(), tk::imDoubleClick);
    EXPECT_EQ(b.TrayIcon1->Icons(), b.ImageListTray);
    EXPECT_EQ(b.TrayIcon1->IconIndex(), 3);
    EXPECT_EQ(ShownImage(b), Argb(TrayImage(3)));
    EXPECT_FALSE(b.TimerIcon->Enabled());
}

TEST_F(TrayTest, EveryWayToTheTrayHidesTheBoardAndStartsTheAnimation)
{
    for (const Route& r : HideRoutes) {
        SCOPED_TRACE(r.name);
        TFormMain& b = Shown();
        r.run(b);
        // The window manager's route only asks for a minimise and the board hides in answer to it,
        // so the event loop has to run until that has happened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !b.isVisible(); }));
        EXPECT_TRUE(b.TimerIcon->Enabled());
        // Hiding starts the timer but does not step the picture. The interval set in Shown() keeps
        // the first tick from coming by itself.
        EXPECT_EQ(b.TrayIcon1->IconIndex(), 3) << "the first tick shows picture 0";
        EXPECT_TRUE(b.TrayIcon1->Visible());
        // The board's own work goes on while it is away.
        EXPECT_TRUE(b.TimerRun->Enabled());
        EXPECT_TRUE(b.TimerMouse->Enabled());
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(TrayTest, AnimationShowsPicturesThreeZeroOneTwoInTurn)
{
    TFormMain& b = Shown();
    b.Skr1->Click();
    std::vector<int> seen;
    // Nine ticks are two full rounds of four and one more, so the step from 3 to 0 is seen three
    // times, the first time from the resting picture.
    for (int i = 0; i < 9; ++i) {
        Tick(b);
        seen.push_back(b.TrayIcon1->IconIndex());
        EXPECT_EQ(ShownImage(b), Argb(TrayImage(seen.back()))) << "tick " << i;
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0}));
}

TEST_F(TrayTest, TheIconTimerRunsOnlyWhileTheBoardIsAway)
{
    // Build() is called directly, not through Shown(), so the icon timer keeps its own interval
    // and really fires.
    TFormMain& b = Build();
    b.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    b.Skr1->Click();
    // Picture 1 takes two real ticks, from 3 to 0 and on to 1. Restoring from there shows that the
    // 3 below comes from a reset and not from the cycle passing by.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.TrayIcon1->IconIndex() == 1; }, 10000));
    b.Obnovitaplikaci1->Click();
    EXPECT_EQ(b.TrayIcon1->IconIndex(), 3);
    QTest::qWait(500); // several intervals of the icon timer
    EXPECT_EQ(b.TrayIcon1->IconIndex(), 3);
    EXPECT_FALSE(b.TimerIcon->Enabled());
}

TEST_F(TrayTest, EveryWayBackShowsTheBoardAsAtStart)
{
    // The right double-click is the hardest of these: the release of its first click is what the
    // menu waits for, so the second press has to call the menu off.
    const Route routes[] = {
        {"Obnovit aplikaci", [](TFormMain& b) { b.Obnovitaplikaci1->Click(); }},
        {"left double-click", [this](TFormMain&) { DoubleClickIcon(Qt::LeftButton); }},
        {"right double-click", [this](TFormMain&) { DoubleClickIcon(Qt::RightButton); }},
        {"middle double-click", [this](TFormMain&) { DoubleClickIcon(Qt::MiddleButton); }},
    };
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        TFormMain& b = Shown();
        b.Skr1->Click();
        Tick(b);
        // The icon went from 3 to 0 to 1, so finding picture 3 after the return proves a reset.
        Tick(b); // mid-cycle, on picture 1
        r.run(b);
        ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b); }));
        EXPECT_TRUE(QTest::qWaitForWindowActive(&b));
        ExpectShownAsAtStart(b);
        // A menu held back for the double-click interval would appear only now, so looking for it
        // earlier would prove nothing.
        PastDoubleClickInterval();
        EXPECT_FALSE(b.PopupMenuTray->isVisible()) << "a double-click is no click";
    }
}

TEST_F(TrayTest, ABoardBroughtBackOntoAScreenThatChangedMeanwhileIsFittedToIt)
{
    TFormMain& b = Shown();
    b.Skr1->Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !OnScreen(b); }));
    {
        // The smaller screen lasts as long as this object. The board is hidden again before the
        // block ends, so the change back to 1920 by 1080 also happens while it is away.
        const OffscreenScreenSize kiosk({1280, 720});
        b.Obnovitaplikaci1->Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b) && b.size() == QSize(1280, 720); }));
        // At 720 high the factor is 720 / 812, about 0.887, which brings the layout's 812 down to
        // exactly 720.
        EXPECT_DOUBLE_EQ(b.Scale().Factor(), 720.0 / 812) << "the built-in layout reaches 812 down";
        EXPECT_TRUE(QRect(0, 0, 1280, 720).contains(b.EditZbyva->geometry()));
        b.Skr1->Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !OnScreen(b); }));
    }
    b.Obnovitaplikaci1->Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b) && b.size() == QSize(1920, 1080); }));
    // The layout's 812 fits into 1080, and the spare room does not enlarge it: the factor returns
    // to 1 and not to 1080 / 812.
    EXPECT_TRUE(b.Scale().IsIdentity());
}

TEST_F(TrayTest, RestoreWhileShownOnlyBringsTheBoardToTheFront)
{
    TFormMain& b = Shown();
    // Another window takes the focus first. If the board were still active, the wait below would
    // succeed even if restoring did nothing.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    b.Obnovitaplikaci1->Click();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&b));
    ExpectShownAsAtStart(b);
}

TEST_F(TrayTest, HidingTwiceLeavesTheAnimationRunningWithoutAJump)
{
    TFormMain& b = Shown();
    b.Skr1->Click();
    Tick(b);
    Tick(b);
    // The second hide comes at picture 1. The icon must stay there and go on to 2; a hide that
    // started the animation over would put it back on 3 or 0.
    b.Skr1->Click();
    EXPECT_FALSE(b.isVisible());
    EXPECT_TRUE(b.TimerIcon->Enabled());
    EXPECT_EQ(b.TrayIcon1->IconIndex(), 1);
    Tick(b);
    EXPECT_EQ(b.TrayIcon1->IconIndex(), 2);
}

TEST_F(TrayTest, QuitEndsTheEventLoopInEitherStateWithoutShowingTheBoard)
{
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        TFormMain& b = Shown();
        if (hidden) b.Skr1->Click();
        // Counts the show events of the board, so that even a brief appearance during the quit is
        // noticed, which a look at its state afterwards would miss.
        struct ShowCounter : QObject {
            int shows = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Show) ++shows;
                return false;
            }
        } counter;
        // Installed after Shown(), so the first showing is not counted.
        b.installEventFilter(&counter);
        bool chosen = false;
        // The choice is queued to run inside exec(), because a quit requested before the loop
        // starts would have no effect on it.
        QTimer::singleShot(0, b.Ukonitaplikaci1, [&] {
            chosen = true;
            b.Ukonitaplikaci1->Click();
        });
        QTimer failsafe; // only so that a broken quit cannot hang the run
        failsafe.setSingleShot(true);
        // The exit code of 1 tells this way out from the menu's own quit, which has to end the
        // loop with 0.
        QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        failsafe.start(60000);
        EXPECT_EQ(QCoreApplication::exec(), 0);
        // Proves that the loop ended after the menu item was chosen and not for some earlier
        // reason.
        EXPECT_TRUE(chosen);
        EXPECT_EQ(counter.shows, 0);
        // The counter is a local of this round, so it is taken off the board before it goes out of
        // scope.
        b.removeEventFilter(&counter);
    }
}

TEST_F(TrayTest, MenuOpensWhenTheRightButtonComesUp)
{
    TFormMain& b = Shown();
    b.Skr1->Click();
    QTest::mousePress(&iconWidget, Qt::RightButton);
    // The button stays down for longer than the double-click interval, so a menu that was tied to
    // the press and merely delayed would be open by now.
    PastDoubleClickInterval();
    EXPECT_FALSE(b.PopupMenuTray->isVisible()) << "not on the press";
    QTest::mouseRelease(&iconWidget, Qt::RightButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.PopupMenuTray->isVisible(); }));
    EXPECT_FALSE(b.isVisible()) << "the menu leaves the board where it is";
    // The popup would otherwise stay open and keep taking input meant for other windows.
    b.PopupMenuTray->hide();
}

TEST_F(TrayTest, SingleClicksOnTheIconDoNothing)
{
    TFormMain& b = Shown();
    b.Skr1->Click();
    // The right button is left out, since a single click with it opens the menu.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        QTest::mouseClick(&iconWidget, button);
        // Both a late menu and a late restore get time to appear before their absence is checked.
        PastDoubleClickInterval();
        EXPECT_FALSE(b.PopupMenuTray->isVisible()) << button;
        EXPECT_FALSE(b.isVisible()) << button;
        EXPECT_TRUE(b.TimerIcon->Enabled());
    }
}

TEST_F(TrayTest, ActivationsOfTheHiddenBoardsIconOnEitherKindOfNotificationArea)
{
    enum Outcome { StaysHidden, Restored, MenuOpens };
    // The same Trigger restores the board on a StatusNotifierItem area and leaves it hidden on an
    // XEmbed one, where a double-click has a report of its own.
    const struct {
        const char* name;
        bool sni;
        Reason reason;
        Outcome outcome;
    } rows[] = {
        {"StatusNotifierItem click", true, QSystemTrayIcon::Trigger, Restored},
        {"StatusNotifierItem middle click", true, QSystemTrayIcon::MiddleClick, StaysHidden},
        {"StatusNotifierItem menu", true, QSystemTrayIcon::Context, MenuOpens},
        {"XEmbed click", false, QSystemTrayIcon::Trigger, StaysHidden},
        {"XEmbed double-click", false, QSystemTrayIcon::DoubleClick, Restored},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Replaces the kind chosen in SetUp and is set before the board is built, so each row has
        // its own kind from the start.
        tk::TTrayIcon::SetStatusNotifierItemForTesting(r.sni);
        TFormMain& b = Shown();
        b.Skr1->Click();
        Tick(b);
        Tick(b);
        Activate(b, r.reason);
        if (r.outcome == Restored) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b); }));
            EXPECT_TRUE(QTest::qWaitForWindowActive(&b));
            ExpectShownAsAtStart(b);
        } else if (r.outcome == MenuOpens) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return b.PopupMenuTray->isVisible(); }));
            b.PopupMenuTray->hide();
        }
        // A row that stays hidden has no event to wait for, so this fixed wait is what gives a
        // wrong reaction time to show. For the menu row it also checks that the menu, once closed,
        // does not open again.
        PastDoubleClickInterval();
        EXPECT_EQ(b.isVisible(), r.outcome == Restored);
        EXPECT_EQ(b.TimerIcon->Enabled(), r.outcome != Restored);
        EXPECT_FALSE(b.PopupMenuTray->isVisible());
    }
}

TEST_F(TrayTest, WhereNoDoubleClickIsReportedAClickOnTheShownBoardsIconDoesNothing)
{
    // On this kind a click restores a hidden board, so the further clicks of a double-click meet
    // one that is already shown. They must neither open the menu nor disturb the board.
    tk::TTrayIcon::SetStatusNotifierItemForTesting(true);
    TFormMain& b = Shown();
    // As the clicks after the first of a double-click find it.
    Activate(b, QSystemTrayIcon::Trigger);
    Activate(b, QSystemTrayIcon::Trigger);
    PastDoubleClickInterval();
    EXPECT_TRUE(OnScreen(b));
    EXPECT_FALSE(b.PopupMenuTray->isVisible());
    ExpectShownAsAtStart(b);
}

TEST_F(TrayTest, BoardComesBackWhenTheNotificationAreaGoesAway)
{
    TFormMain& b = Shown();
    b.Skr1->Click();
    Tick(b);
    tk::TTrayIcon::SetTrayAvailableForTesting(false); // its panel ended
    // No click or tick follows the loss of the area, so the board has to come back by itself,
    // within 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b); }, 10000));
    ExpectShownAsAtStart(b);
}

TEST_F(TrayTest, WithoutANotificationAreaTheBoardStaysWithinReach)
{
    // With no icon to click, a hidden board could not be fetched back from there. Each route must
    // therefore end in a minimise, with the icon timer left off.
    tk::TTrayIcon::SetTrayAvailableForTesting(false);
    for (const Route& r : HideRoutes) {
        SCOPED_TRACE(r.name);
        TFormMain& b = Shown();
        r.run(b);
        // A plain minimise: the window and its taskbar button stay.
        ASSERT_TRUE(QTest::qWaitFor([&] { return b.isMinimized(); }));
        QTest::qWait(100); // anything queued behind the minimise
        // A hidden window can carry the minimised state too, so both checks are needed to tell a
        // minimise from a hide.
        EXPECT_TRUE(b.isVisible());
        EXPECT_TRUE(b.isMinimized());
        EXPECT_FALSE(b.TimerIcon->Enabled());
        EXPECT_EQ(b.TrayIcon1->IconIndex(), 3);

        // Its taskbar button brings it back over the whole screen.
        b.windowHandle()->setWindowState(Qt::WindowNoState);
        // The request above was for a window with no special state, so the full screen has to come
        // from the board itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return OnScreen(b) && b.isFullScreen(); }));
        ExpectShownAsAtStart(b);
    }
}

// Which platforms minimise a form that has no notification area to go to.
TEST(MinimizesWithoutTrayTest, OnX11AndElsewhereButNotOnWayland)
{
    // Platform names that only begin with wayland are refused as well, so comparing with that one
    // word would not be enough.
    const struct {
        const char* platform;
        bool minimizes;
    } rows[] = {
        {"xcb", true},
        {"offscreen", true},
        {"wayland", false},
        {"wayland-egl", false},
        {"wayland-generic", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(tk::MinimizesWithoutTray(QString::fromLatin1(row.platform)), row.minimizes) << row.platform;
}

// On Wayland with no notification area, a compositor without a task bar
// would lose a minimised board for good: the board's own ways to the tray
// leave it where it is.
TEST_F(TrayTest, OnWaylandWithoutANotificationAreaTheBoardStaysOnTheScreen)
{
    tk::TTrayIcon::SetTrayAvailableForTesting(false);
    tk::TTrayIcon::SetPlatformForTesting(QStringLiteral("wayland"));
    for (const Route& r : HideRoutes) {
        // The string_view compares the characters; comparing the two pointers with == would not be
        // reliable.
        if (std::string_view(r.name) == "window manager") continue; // a compositor tells no client so
        SCOPED_TRACE(r.name);
        TFormMain& b = Shown();
        r.run(b);
        // A minimise or a hide takes effect at once; anything queued behind it runs here.
        QCoreApplication::processEvents();
        // Nothing is supposed to change here, so there is no condition to wait for. After the
        // queued events have run, the board must still be full screen with its icon at rest.
        EXPECT_TRUE(OnScreen(b));
        EXPECT_TRUE(b.isFullScreen());
        EXPECT_FALSE(b.TimerIcon->Enabled());
        EXPECT_EQ(b.TrayIcon1->IconIndex(), 3);
    }
}

} // namespace
