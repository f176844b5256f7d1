// The board drawn at a factor: on a small screen it shows whole and in
// proportion, while the mouse editor, the undo and the settings file keep
// to the layout's own pixels.
#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include <QTest>

#include "tests/app/BoardFixture.h"
#include "tests/editor/Pointer.h"
#include "tests/support/Files.h"
#include "tests/support/Ink.h"
#include "tests/support/OffscreenScreen.h"
#include "toolkit/Color.h"

inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

constexpr int kWait = 30000; // ms; a busy machine stretches a repaint

// The built-in layout reaches 1425 across and 812 down.
constexpr double k1280x720 = 720.0 / 812;
constexpr double k1366x768 = 768.0 / 812;

QRect LayoutRect(const tk::TControl* c) { return {c->Left(), c->Top(), c->Width(), c->Height()}; }

bool SameFactor(double a, double b) { return std::abs(a - b) < 1e-12; }

// The file from its first element's section on: the layout, whatever
// [Program] says.
std::string LayoutPart(const std::string& file)
{
    const std::size_t at = file.find("[Object.");
    return at == std::string::npos ? std::string() : file.substr(at);
}

class ScaleTest : public BoardFixture {
protected:
    void TearDown() override
    {
        tk::Screen::SetCursor(tk::crDefault);
        BoardFixture::TearDown();
        screen.reset();
    }

    // The board built on the settings written so far, shown on a screen of
    // that size, once it covers the screen at `factor`.
    TFormMain& ShownOn(QSize size, double factor)
    {
        screen.reset();
        screen.emplace(size);
        TFormMain& b = Build();
        b.TimerRun->SetEnabled(false); // the texts are the test's
        b.Show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return b.size() == size && SameFactor(b.Scale().Factor(), factor); }, kWait))
            << "board " << b.width() << "x" << b.height() << " at " << b.Scale().Factor() << ", expected "
            << size.width() << "x" << size.height() << " at " << factor;
        return b;
    }

    // What "Ulož nastavení" writes.
    std::string Saved()
    {
        board->cmdDesktopSaveClick(nullptr);
        return ReadFileBytes(settingsPath);
    }

    // What the element menu does: names the element, then runs the command.
    void Arm(tk::TControl* c)
    {
        board->CurrentElement = c;
        board->cmdPolohaClick(nullptr);
    }

    std::optional<OffscreenScreenSize> screen;
};

TEST_F(ScaleTest, OnSmallScreensTheWholeBoardShowsInProportion)
{
    // The layout as built, on the screen it is made for.
    std::map<QString, QRect> built;
    {
        TFormMain& b = ShownOn({1920, 1080}, 1.0);
        for (int i = 0; i < b.ControlCount(); ++i) {
            const tk::TControl* c = b.Controls(i);
            built[c->Name()] = LayoutRect(c);
            EXPECT_EQ(c->geometry(), LayoutRect(c)) << c->Name().toStdString() << ": at 1 the screen is the layout";
        }
    }
    const struct {
        QSize screen;
        double factor;
    } rows[] = {
        {{1280, 720}, k1280x720}, {{1366, 768}, k1366x768}, {{1024, 600}, 1024.0 / 1425}, {{1440, 900}, 1.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.screen.width() << "x" << r.screen.height());
        TFormMain& b = ShownOn(r.screen, r.factor);
        const QRect shownArea(QPoint(0, 0), r.screen);
        for (int i = 0; i < b.ControlCount(); ++i) {
            const tk::TControl* c = b.Controls(i);
            const std::string name = c->Name().toStdString();
            EXPECT_EQ(LayoutRect(c), built[c->Name()]) << name << ": the layout stays as built";
            if (c->Tag() == 0) continue;
            const QRect shown = c->geometry(), layout = LayoutRect(c);
            EXPECT_TRUE(shownArea.contains(shown)) << name << " at " << testing::PrintToString(shown);
            // Every edge where the factor puts it, to the nearest pixel.
            EXPECT_NEAR(shown.left(), layout.left() * r.factor, 0.5 + 1e-9) << name;
            EXPECT_NEAR(shown.top(), layout.top() * r.factor, 0.5 + 1e-9) << name;
            EXPECT_NEAR(shown.left() + shown.width(), (layout.left() + layout.width()) * r.factor, 0.5 + 1e-9) << name;
            EXPECT_NEAR(shown.top() + shown.height(), (layout.top() + layout.height()) * r.factor, 0.5 + 1e-9) << name;
            // The text as well: pixels, whatever the points.
            EXPECT_NEAR(c->font().pixelSize(), -c->Font().Height() * r.factor, 0.5 + 1e-9) << name;
        }
        EXPECT_EQ(b.EditHide->geometry().topLeft(), QPoint(6400, 120)) << "beyond the screen's edge at any factor";
    }
}

TEST_F(ScaleTest, TextKeepsItsProportionToItsField)
{
    TFormMain& b = ShownOn({1920, 1080}, 1.0);
    const struct {
        tk::TControl* element;
        const char* text;
    } rows[] = {
        {b.EditPlan, "888888"}, {b.EditCas, "23:59"}, {b.EditDatum, "28.02.2026"},
        {b.EditVyrobek, "Šroub M8 - levý"}, {b.LabelVyrobeno, nullptr},
    };
    for (const auto& r : rows) {
        if (auto* edit = qobject_cast<tk::TEdit*>(r.element)) edit->SetText(QString::fromUtf8(r.text));
    }
    // Where the ink lies in each element, as fractions of its size: the
    // board's pixels there, a label's background being the board's.
    struct Edges {
        double left, top, right, bottom;
    };
    const auto inkOf = [&b](tk::TControl* c) {
        const QImage image = b.grab(c->geometry()).toImage();
        const QRgb background = qobject_cast<tk::TEdit*>(c) ? tk::ToQColor(c->Color()).rgb() : qRgb(0, 0, 0);
        const QRect ink = InkBounds(image, background, image.rect().adjusted(3, 3, -3, -3));
        const double w = image.width(), h = image.height();
        return Edges{ink.left() / w, ink.top() / h, (ink.right() + 1) / w, (ink.bottom() + 1) / h};
    };
    std::map<tk::TControl*, Edges> atOne;
    for (const auto& r : rows) atOne[r.element] = inkOf(r.element);

    // The screen shrinks under the board, as when another output is plugged in.
    screen.emplace(QSize(1280, 720));
    ASSERT_TRUE(QTest::qWaitFor([&] { return SameFactor(b.Scale().Factor(), k1280x720); }, kWait));
    for (const auto& r : rows) {
        const std::string name = r.element->Name().toStdString();
        const Edges one = atOne[r.element], small = inkOf(r.element);
        ASSERT_LT(one.left, one.right) << name << " shows no ink";
        // Each edge of the ink within 2 % of the element's size.
        EXPECT_NEAR(small.left, one.left, 0.02) << name;
        EXPECT_NEAR(small.top, one.top, 0.02) << name;
        EXPECT_NEAR(small.right, one.right, 0.02) << name;
        EXPECT_NEAR(small.bottom, one.bottom, 0.02) << name;
    }
}

TEST_F(ScaleTest, AScreenThatChangesSizeRefitsTheBoardAndBackLeavesNoTrace)
{
    TFormMain& b = ShownOn({1920, 1080}, 1.0);
    screen.emplace(QSize(1280, 720));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.size() == QSize(1280, 720) && SameFactor(b.Scale().Factor(), k1280x720); },
                                kWait));
    for (int i = 0; i < b.ControlCount(); ++i) {
        const tk::TControl* c = b.Controls(i);
        if (c->Tag() == 0) continue;
        EXPECT_TRUE(QRect(0, 0, 1280, 720).contains(c->geometry())) << c->Name().toStdString();
    }
    EXPECT_EQ(b.Width(), 1444) << "the board's edge in layout pixels: its last one the screen shows whole";
    EXPECT_EQ(b.Height(), 812);

    screen.emplace(QSize(1920, 1080));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.size() == QSize(1920, 1080) && b.Scale().IsIdentity(); }, kWait));
    for (int i = 0; i < b.ControlCount(); ++i) {
        const tk::TControl* c = b.Controls(i);
        EXPECT_EQ(c->geometry(), LayoutRect(c)) << c->Name().toStdString();
        EXPECT_EQ(c->font().pixelSize(), -c->Font().Height()) << c->Name().toStdString();
    }
    EXPECT_EQ(b.Width(), 1920);
}

TEST_F(ScaleTest, ALayoutSavedAtAnyFactorIsTheOneSavedAtOne)
{
    // A caption and a height that goes round through its size, and no size
    // for the label: the board measures it.
    const std::string layout = "[Object.LabelVyrobeno]\r\nCaption=Hotovo dnes\r\nFont.Height=-14\r\n"
                               "[Object.EditCas]\r\nLeft=1000\r\nTop=190\r\nFont.Size=70\r\n";
    const struct {
        QSize screen;
        const char* program;
        double factor;
    } rows[] = {
        {{1920, 1080}, "", 1.0},
        {{1280, 720}, "", k1280x720},
        {{1366, 768}, "", k1366x768},
        {{1920, 1080}, "Meritko=0,6667\r\n", 0.6667},
        {{1024, 600}, "Meritko=2\r\n", 2.0},
    };
    std::string reference;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.screen.width() << "x" << r.screen.height() << " " << r.program);
        WriteSettings(std::string("[Program]\r\nPlan=100\r\n") + r.program + layout);
        TFormMain& b = ShownOn(r.screen, r.factor);
        // A caption the operator changes on the board, at the factor: the
        // label takes the size of its new text.
        tk::SetInputQueryHook([](const QString&, const QString&, QString& value) {
            value = QStringLiteral("Plán na směnu");
            return true;
        });
        b.CurrentElement = b.LabelPlan;
        b.cmdlTextClick(nullptr);
        const std::string saved = LayoutPart(Saved());
        if (reference.empty()) reference = saved;
        EXPECT_EQ(saved, reference);
    }
    EXPECT_NE(reference.find("[Object.EditCas]"), std::string::npos);
    EXPECT_NE(reference.find("Caption=Pl\xe1n na sm\xecnu"), std::string::npos) << "in Windows-1250";
}

TEST_F(ScaleTest, AtHalfSizeAPixelOfTheMouseIsTwoOfTheLayout)
{
    WriteSettings("[Program]\r\nMeritko=0,5\r\n");
    TFormMain& b = ShownOn({1920, 1080}, 0.5);
    const std::string before = LayoutPart(Saved());
    tk::TEdit* e = b.EditCas; // 1064,184 297x121: on the screen 532,92
    ASSERT_EQ(e->geometry().topLeft(), QPoint(532, 92));
    Arm(e);
    const QPoint start = Press(e, {20, 20});
    EXPECT_EQ(b.StateOf(e).DragMode, dmMoving);
    for (int step = 1; step <= 10; ++step) Move(e, start + QPoint(step, 0));
    EXPECT_EQ(LayoutRect(e), QRect(1084, 184, 297, 121));
    Move(e, start + QPoint(40, 15));
    EXPECT_EQ(LayoutRect(e), QRect(1144, 214, 297, 121));
    EXPECT_EQ(e->mapFromGlobal(QCursor::pos()), QPoint(20, 20)) << "the pointer stays on the point it took";
    Release(e, start + QPoint(40, 15));
    const std::string moved = Saved();
    EXPECT_NE(moved.find("[Object.EditCas]\r\nLeft=1144\r\nTop=214\r\nWidth=297\r\nHeight=121\r\n"), std::string::npos)
        << moved;

    b.CurrentElement = e;
    b.cmdZpetClick(nullptr);
    EXPECT_EQ(LayoutRect(e), QRect(1064, 184, 297, 121));
    EXPECT_EQ(LayoutPart(Saved()), before) << "the undo puts back the very pixels";
}

TEST_F(ScaleTest, ManySmallStepsGoAsFarAsOneLargeOne)
{
    // At 0.6667 a pixel of the mouse is 1.4999 of the layout: rounding each
    // step on its own would lose a third of the way.
    WriteSettings("[Program]\r\nMeritko=0,6667\r\n");
    TFormMain& b = ShownOn({1920, 1080}, 0.6667);
    const std::string before = LayoutPart(Saved());
    tk::TEdit* e = b.EditPlan;
    const QRect built = LayoutRect(e);
    const auto drag = [&](int steps) {
        Arm(e);
        const QPoint start = Press(e, {30, 30});
        for (int step = 1; step <= steps; ++step) Move(e, start + QPoint(30 * step / steps, 30 * step / steps));
        Release(e, start + QPoint(30, 30));
        const QPoint moved = QPoint(e->Left(), e->Top()) - built.topLeft();
        EXPECT_EQ(e->mapFromGlobal(QCursor::pos()), QPoint(30, 30)) << steps << " steps: the pointer stays on its point";
        b.CurrentElement = e;
        b.cmdZpetClick(nullptr);
        EXPECT_EQ(LayoutRect(e), built) << "after " << steps << " steps";
        return moved;
    };
    const QPoint oneStep = drag(1), manySteps = drag(30);
    EXPECT_NEAR(oneStep.x(), 30 / 0.6667, 1.0);
    EXPECT_NEAR(oneStep.y(), 30 / 0.6667, 1.0);
    EXPECT_EQ(manySteps, oneStep);
    EXPECT_EQ(LayoutPart(Saved()), before);
}

TEST_F(ScaleTest, TheSizingCornerKeepsItsSizeOnTheScreen)
{
    WriteSettings("[Program]\r\nMeritko=0,5\r\n");
    TFormMain& b = ShownOn({1920, 1080}, 0.5);
    tk::TEdit* e = b.EditCas; // 149x61 on the screen
    const QSize shown = e->size();
    // Eight screen pixels in from the corner: in a corner of 9 by 19 layout
    // pixels this would be a move.
    const struct {
        QPoint at;
        int mode;
    } rows[] = {
        {{shown.width() - 8, shown.height() - 8}, dmSizing},
        {{shown.width() - 1, shown.height() - 1}, dmSizing},
        {{shown.width() - 14, shown.height() - 8}, dmMoving},
        {{shown.width() - 8, shown.height() - 24}, dmMoving},
    };
    for (const auto& r : rows) {
        Arm(e);
        const QPoint start = Press(e, r.at);
        EXPECT_EQ(b.StateOf(e).DragMode, r.mode) << r.at.x() << "," << r.at.y();
        Move(e, start + QPoint(10, 5));
        Release(e, start + QPoint(10, 5));
        const QRect expected = r.mode == dmSizing ? QRect(1064, 184, 317, 131) : QRect(1084, 194, 297, 121);
        EXPECT_EQ(LayoutRect(e), expected) << r.at.x() << "," << r.at.y();
        e->SetBounds(1064, 184, 297, 121);
    }
}

TEST_F(ScaleTest, TheBoardsEdgeForAMoveIsTheScreensEdge)
{
    WriteSettings("[Program]\r\nMeritko=0,5\r\n");
    TFormMain& b = ShownOn({1920, 1080}, 0.5);
    EXPECT_EQ(b.Width(), 3840);
    EXPECT_EQ(b.Height(), 2160);
    tk::TEdit* e = b.EditCas;
    e->SetBounds(1000, 100, 300, 100); // on the screen 500..650
    Arm(e);
    const QPoint start = Press(e, {10, 10});
    Move(e, start + QPoint(1270, 0)); // to the right edge: 3540 + 300 = 3840
    EXPECT_EQ(LayoutRect(e), QRect(3540, 100, 300, 100));
    EXPECT_EQ(e->geometry().right(), 1919) << "its last column the screen's last";
    Move(e, start + QPoint(1271, 0));
    EXPECT_EQ(LayoutRect(e), QRect(3540, 100, 300, 100)) << "a pixel more would leave the board";
    Move(e, start + QPoint(1261, 0));
    EXPECT_EQ(LayoutRect(e), QRect(3520, 100, 300, 100)) << "the grab followed the pointer";
    Release(e, start + QPoint(1261, 0));
}

TEST_F(ScaleTest, IdleHidingLeavesTheFactorAsItIs)
{
    TFormMain& b = ShownOn({1280, 720}, k1280x720);
    b.TimerMouse->SetEnabled(false);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
    // The fields that reach furthest down and across vanish while idle.
    b.StateOf(b.EditZbyva).Hide = 1;
    b.StateOf(b.EditVyrobek).Hide = 1;
    b.TimerMouseTimer(nullptr);
    ASSERT_FALSE(b.EditZbyva->Visible());
    b.FitToScreen(); // as a change of the window would
    EXPECT_TRUE(SameFactor(b.Scale().Factor(), k1280x720)) << b.Scale().Factor();
    EXPECT_TRUE(b.EditHide->hasFocus());
    EXPECT_EQ(b.EditHide->geometry().topLeft(), QPoint(6400, 120));
}

} // namespace
