// The pace of the line on the board: its elements, the figures the tick
// shows on an injected clock, the takt entry and what is kept for a restart.
#include <QTest>

#include <ctime>
#include <set>
#include <string>

#include "app/Format.h"
#include "app/Outputs.h"
#include "editor/EditRules.h"
#include "link/Modbus.h"
#include "settings/IniFile.h"
#include "tests/app/BoardFixture.h"
#include "tests/publish/Zone.h"
#include "tests/support/PublishedCount.h"

#ifndef MORVEX_APP_TEST_DIR
#error "MORVEX_APP_TEST_DIR names the folder of the board's test files"
#endif

namespace {

// A day shift of eight hours, a piece every ten seconds, five pieces of
// grace.
const std::string kShift = "[Program]\r\nPlan=2000\r\n[Smena]\r\nSmeny=06:00-14:00\r\nTakt=10\r\nTolerance=5\r\n";

// Prague's local time on Thursday 5 March 2026 (+01:00).
std::time_t At(int hour, int minute, int second = 0)
{
    // mktime reads the time zone in force, so this has to be called while the fixture's zone
    // exists.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// The order matters: the value serves as the index into the list of popup menus in the first test.
enum class Kind { Edit, Label, Signal, Bar };

struct PaceElement {
    const char* name;
    Kind kind;
};
// The names are those the elements are looked up by and the ones their sections in the settings
// file carry, as in Object.EditCil.
const PaceElement kPaceElements[] = {
    {"LabelSmena", Kind::Label},  {"EditSmena", Kind::Edit},     {"LabelCil", Kind::Label},
    {"EditCil", Kind::Edit},      {"LabelRozdil", Kind::Label},  {"EditRozdil", Kind::Edit},
    {"LabelTempo", Kind::Label},  {"EditTempo", Kind::Edit},     {"LabelKonec", Kind::Label},
    {"EditKonec", Kind::Edit},    {"SignalNapred", Kind::Signal}, {"SignalPozadu", Kind::Signal},
    {"BarPlan", Kind::Bar},
};
const char* const kBuiltIn[] = {"EditVyrobek", "EditPlan", "EditVyrobeno", "EditZbyva", "EditCas",
                                "EditDatum",   "LabelPlan", "LabelVyrobeno", "LabelZbyva"};

// Drives the board by hand: clock and count are set together and the tick is called at once, so
// hours of a shift pass without waiting.
class PaceBoardTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        // The tests publish counts before any link may have run, so the lock that guards the count
        // has to exist first.
        EnsureCountLock();
    }
    void TearDown() override
    {
        SetBoardClockForTesting({});
        BoardFixture::TearDown();
    }
    // Gives null when the board has no element of that name; the test without a calendar relies on
    // it.
    tk::TControl* Element(const char* name) const { return board->findChild<tk::TControl*>(QString::fromLatin1(name)); }
    // The board's tick at `t` with the device showing `count`.
    void TickAt(std::time_t t, std::int32_t count)
    {
        // The clock and the count come before the tick, which reads both. The time is captured by
        // value and stands still until the next call.
        SetBoardClockForTesting([t] { return t; });
        SetPublishedCount(count);
        Link->LinkOk = 1;
        board->TimerRunTimer(nullptr);
    }
    // A tick a second from `from` to `to`, the count rising evenly.
    void RunTo(std::time_t from, std::time_t to, std::int32_t countFrom, std::int32_t countTo)
    {
        // Multiplies before dividing, so the count rises in whole steps and reaches countTo
        // exactly at the end: from 1000 to 1050 over 600 s, the tick after 12 s has 1000 + 50 * 12
        // / 600 = 1001. `to` must be later than `from`, or the division is by zero.
        for (std::time_t t = from; t <= to; ++t)
            TickAt(t, countFrom + static_cast<std::int32_t>((countTo - countFrom) * (t - from) / (to - from)));
    }
    // A lamp is lit when its fill has the very colour set for it; a dimmed one is drawn in
    // another.
    bool Full(tk::TControl* lamp) const { return FillOf(lamp)->BrushColor() == board->StateOf(lamp).Color; }
    void Save()
    {
        tk::Guard([&] { board->cmdDesktopSaveClick(nullptr); });
    }

    Zone zone{kPrague};
};

TEST_F(PaceBoardTest, TheElementsComeAfterTheBuiltInOnesWithTheirKindsTagsAndMenus)
{
    WriteSettings(kShift);
    TFormMain& b = Build();
    std::set<int> tags;
    for (const PaceElement& e : kPaceElements) {
        SCOPED_TRACE(e.name);
        tk::TControl* c = Element(e.name);
        ASSERT_NE(c, nullptr);
        // The pace elements start at Tag 13, after the built-in ones. MaxElementTag is the upper
        // bound for an element.
        EXPECT_GE(c->Tag(), 13);
        EXPECT_LE(c->Tag(), MaxElementTag);
        // insert reports false in `second` when the Tag was already taken by an earlier element.
        EXPECT_TRUE(tags.insert(c->Tag()).second) << "a Tag of its own";
        // Listed in the order of Kind, whose value picks the menu below.
        const tk::TPopupMenu* menus[] = {b.PopupMenuEdit, b.PopupMenuLabel, b.PopupMenuSignal, b.PopupMenuBar};
        EXPECT_EQ(c->PopupMenu(), menus[static_cast<int>(e.kind)]);
        if (e.kind == Kind::Edit) EXPECT_EQ(c->Font().Name(), QStringLiteral("7 Segment"));
        if (e.kind == Kind::Label) EXPECT_EQ(c->Font().Name(), QStringLiteral("Arial"));
        if (e.kind == Kind::Signal || e.kind == Kind::Bar) EXPECT_NE(FillOf(c), nullptr) << "a lamp or a fill";
    }
    // The built-in ones first in each group, then the new ones.
    int lastBuiltIn = -1, firstPace = b.ControlCount();
    // Finds the last built-in label and the first pace label among the board's controls. firstPace
    // starts at the number of controls, so min can only lower it.
    for (int i = 0; i < b.ControlCount(); ++i) {
        const int tag = b.Controls(i)->Tag();
        const bool label = IsLabelName(b.Controls(i)->Name());
        if (!label) continue;
        if (tag >= 13) firstPace = std::min(firstPace, i);
        else lastBuiltIn = i;
    }
    // Holds when all the built-in labels come before all the new ones, since the highest index of
    // one is below the lowest of the other.
    EXPECT_LT(lastBuiltIn, firstPace);
    EXPECT_EQ(b.LabelSmena->Caption(), QStringLiteral("Směna"));
    EXPECT_EQ(b.LabelCil->Caption(), QStringLiteral("Cíl"));
    EXPECT_EQ(b.LabelRozdil->Caption(), QStringLiteral("Rozdíl"));
    EXPECT_EQ(b.LabelTempo->Caption(), QStringLiteral("Kusů/h"));
    EXPECT_EQ(b.LabelKonec->Caption(), QStringLiteral("Hotovo v"));
    EXPECT_EQ(b.StateOf(b.SignalNapred).Color, tk::clLime);
    EXPECT_EQ(b.StateOf(b.SignalPozadu).Color, tk::clRed);
    EXPECT_EQ(b.StateOf(b.BarPlan).Color, tk::clLime);
}

TEST_F(PaceBoardTest, TheElementsStandInTheFreeQuarterOverNoBuiltInElement)
{
    WriteSettings(kShift);
    TFormMain& b = Build();
    const QRect screen(0, 0, 1920, 1080);
    // The lower edge of the date; the pace elements start at or below it.
    const int belowDate = b.EditDatum->Top() + b.EditDatum->Height();
    for (const PaceElement& e : kPaceElements) {
        SCOPED_TRACE(e.name);
        tk::TControl* c = Element(e.name);
        const QRect r(c->Left(), c->Top(), c->Width(), c->Height());
        EXPECT_TRUE(screen.contains(r));
        EXPECT_GE(r.left(), 960) << "the right half";
        EXPECT_GE(r.top(), belowDate) << "below the clock and the date";
        for (const char* builtIn : kBuiltIn) {
            const tk::TControl* o = Element(builtIn);
            // Rectangles that merely touch do not intersect, so elements may stand edge to edge.
            EXPECT_FALSE(r.intersects(QRect(o->Left(), o->Top(), o->Width(), o->Height()))) << builtIn;
        }
    }
}

// Covers a missing section, a missing list of shifts and values that are refused. In each case the
// board must run as one without the pace, not with half of it.
TEST_F(PaceBoardTest, WithoutAShiftCalendarReadWithoutErrorNoElementIsBuilt)
{
    const char* const files[] = {
        "",
        "[Program]\r\nPlan=5\r\n",
        "[Smena]\r\nTakt=10\r\n",                    // no shifts: no calendar
        "[Smena]\r\nSmeny=06:00-25:00\r\n",          // a time that cannot be read
        "[Smena]\r\nSmeny=06:00-14:00;13:00-20:00\r\n",  // shifts that overlap
        "[Smena]\r\nSmeny=06:00-14:00\r\nTakt=0\r\n",    // below the least takt
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        WriteSettings(file);
        TFormMain& b = Build();
        for (const PaceElement& e : kPaceElements) EXPECT_EQ(Element(e.name), nullptr) << e.name;
        EXPECT_EQ(b.EditCil, nullptr);
        EXPECT_FALSE(b.Outputs) << "no feed, no work in the tick";
        // The tick must cope with Outputs and the pace elements being null.
        TickAt(At(10, 0), 5);  // the tick runs as before
        EXPECT_EQ(b.EditVyrobeno->Text(), FormatCount(5));
        board.reset();
        // Leaves no pointer to the destroyed board behind when the next row builds its own.
        FormMain = nullptr;
    }
}

// Saved from a board built without settings of its own and compared with a stored file, so one
// added key or section for the pace would fail here.
TEST_F(PaceBoardTest, AFileWithoutAShiftCalendarSavesByteForByteAsBefore)
{
    Build();
    Save();
    EXPECT_EQ(ReadFileBytes(settingsPath), ReadFileBytes(std::string(MORVEX_APP_TEST_DIR) + "/LayoutWithoutSmena.ini"));
}

TEST_F(PaceBoardTest, TheElementsAreSavedAndLoadedByName)
{
    WriteSettings(kShift);
    TFormMain& b = Build();
    // The values differ from one another, so a value saved under the wrong element or key is
    // noticed.
    b.EditCil->SetBounds(1300, 600, 300, 70);
    b.LabelKonec->SetBounds(1010, 900, b.LabelKonec->Width(), b.LabelKonec->Height());
    b.StateOf(b.SignalPozadu).Color = 0x0000C0;
    b.SetLampState(b.SignalPozadu, true);
    b.StateOf(b.BarPlan).Color = 0x00C000;
    b.BarPlan->SetBounds(1850, 500, 50, 402);
    b.BarPlan->SetColor(0x101010);
    b.StateOf(b.EditTempo).Hide = 1;
    Save();

    {
        // A separate reader on the file, gone before the second board loads it: this checks the
        // keys, the part below checks the loading.
        TIniFile ini(settingsPath);
        EXPECT_EQ(ini.ReadInteger("Object.EditCil", "Left", 0), 1300);
        EXPECT_EQ(ini.ReadString("Object.LabelKonec", "Caption", ""), "Hotovo v");
        EXPECT_EQ(ini.ReadInteger("Object.SignalPozadu", "Color", 0), 0x0000C0);
        EXPECT_EQ(ini.ReadInteger("Object.BarPlan", "BackColor", 0), 0x101010);
        EXPECT_EQ(ini.ReadInteger("Object.BarPlan", "Color", 0), 0x00C000);
        EXPECT_EQ(ini.ReadInteger("Object.EditTempo", "Hide", 0), 1);
        EXPECT_EQ(ini.ReadString("Smena", "Smeny", ""), "06:00-14:00") << "the calendar stays as written";
    }
    // From here on b refers to a destroyed board; the checks go on with `again`.
    board.reset();
    FormMain = nullptr;
    TFormMain& again = Build();
    EXPECT_EQ(QRect(again.EditCil->Left(), again.EditCil->Top(), again.EditCil->Width(), again.EditCil->Height()),
              QRect(1300, 600, 300, 70));
    EXPECT_EQ(again.LabelKonec->Top(), 900);
    EXPECT_EQ(again.StateOf(again.SignalPozadu).Color, 0x0000C0);
    EXPECT_EQ(FillOf(again.SignalPozadu)->BrushColor(), 0x0000C0) << "a loaded lamp shows its colour in full";
    EXPECT_EQ(again.BarPlan->Height(), 402);
    EXPECT_EQ(again.BarPlan->Color(), 0x101010);
    EXPECT_EQ(again.StateOf(again.EditTempo).Hide, 1);
}

// The shift's figures count from its start, the bar from the whole count: at 1100 the shift has
// made 1100 - 1000 = 100, while the bar stands at 1100 of 2000 = 55 percent.
TEST_F(PaceBoardTest, TheTickShowsTheShiftsFiguresLampsAndThePlansBar)
{
    WriteSettings(kShift);
    TFormMain& b = Build();
    struct Row {
        const char* what;
        int hour, minute;
        std::int32_t count;
        const char *made, *target, *difference, *rate, *doneAt;
        bool ahead, behind;
        std::int32_t percent;
    };
    // From 06:00 with 1000 on the device: 50 pieces in ten minutes where 60
    // were due is ten behind, beyond the grace of five; at 500 an hour the
    // 950 left of the plan take 190 minutes.
    const Row rows[] = {
        {"ten behind", 6, 10, 1050, "    50", "    60", "   -10", "   300", "09:20", false, true, 52},
        {"ahead", 6, 12, 1100, "   100", "    72", "    28", "   500", "08:00", true, false, 55},
    };
    std::time_t from = At(6, 0);
    std::int32_t count = 1000;
    // The first tick of the shift fixes its base at 1000; what the shift has made is the count
    // less this base.
    TickAt(from, count);
    // Each row runs on from the end of the one before, so the rows depend on their order.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        RunTo(from, At(r.hour, r.minute), count, r.count);
        from = At(r.hour, r.minute);
        count = r.count;
        EXPECT_EQ(b.EditSmena->Text(), QString::fromLatin1(r.made));
        EXPECT_EQ(b.EditCil->Text(), QString::fromLatin1(r.target));
        EXPECT_EQ(b.EditRozdil->Text(), QString::fromLatin1(r.difference));
        EXPECT_EQ(b.EditTempo->Text(), QString::fromLatin1(r.rate));
        EXPECT_EQ(b.EditKonec->Text(), QString::fromLatin1(r.doneAt));
        EXPECT_EQ(Full(b.SignalNapred), r.ahead);
        EXPECT_EQ(Full(b.SignalPozadu), r.behind);
        // The fill is checked against BarFillFor at the bar's present height; its Tag carries the
        // percentage.
        const BarFill fill = BarFillFor(b.BarPlan->Height(), r.percent);
        EXPECT_EQ(FillOf(b.BarPlan)->Tag(), r.percent);
        EXPECT_EQ(FillOf(b.BarPlan)->Height(), fill.height);
        EXPECT_EQ(FillOf(b.BarPlan)->Top(), fill.top);
    }
    // What a restart needs was kept when the shift began, not since.
    {
        TIniFile ini(settingsPath);
        EXPECT_EQ(ini.ReadString("Smena", "Zacatek", ""), "2026-03-05T06:00:00+01:00");
        EXPECT_EQ(ini.ReadInteger("Smena", "Zaklad", 0), 1000);
    }
    // After the shift: its last figures, both lamps dim.
    RunTo(from, At(14, 0, 30), count, 1100);
    // The run goes 30 s past the end of the shift. The figures stay, but the lamp that was lit for
    // being ahead must go out.
    EXPECT_EQ(b.EditSmena->Text(), QStringLiteral("   100"));
    EXPECT_FALSE(Full(b.SignalNapred));
    EXPECT_FALSE(Full(b.SignalPozadu));
    EXPECT_TRUE(messages.empty());
}

// The start and the base of the shift come from the settings file. The first board stops at 1030
// and the second starts at 1060, yet it shows 1060 - 1000 = 60, with the 30 pieces made in
// between.
TEST_F(PaceBoardTest, ABoardRestartedMidShiftCountsWhatTheDeviceCountedWhileItWasOff)
{
    WriteSettings(kShift);
    Build();
    TickAt(At(6, 0), 1000);
    RunTo(At(6, 0), At(6, 5), 1000, 1030);
    board.reset();
    FormMain = nullptr;

    TFormMain& b = Build();
    TickAt(At(6, 10), 1060);
    EXPECT_EQ(b.EditSmena->Text(), QStringLiteral("    60"));
    // Ten minutes at 10 s a piece also make 60, counted from 06:00 and not from the restart, so
    // the difference is 0.
    EXPECT_EQ(b.EditCil->Text(), QStringLiteral("    60"));
    EXPECT_EQ(b.EditRozdil->Text(), QStringLiteral("     0"));
}

TEST_F(PaceBoardTest, ThePlanBarFollowsMadeOverPlanIn64Bits)
{
    struct Row {
        std::optional<std::int32_t> made;
        std::int32_t plan, percent;
    };
    // No count, a count below 0 and a plan of 0 or less all give 0, and more than the plan stays
    // at 100. The fraction is dropped: half of INT32_MAX is just under 50 percent and gives 49.
    const Row rows[] = {
        {std::nullopt, 100, 0}, {-1, 100, 0},          {50, 0, 0},    {50, -10, 0},   {0, 100, 0},
        {99, 100, 99},          {100, 100, 100},       {250, 100, 100}, {INT32_MAX, INT32_MAX, 100},
        {INT32_MAX / 2, INT32_MAX, 49},  // made x 100 would overflow 32 bits
    };
    for (const Row& r : rows) {
        // -999 only marks a missing count in the trace; BarPercent is given the empty value.
        SCOPED_TRACE(testing::Message() << r.made.value_or(-999) << "/" << r.plan);
        EXPECT_EQ(BarPercent(r.made, r.plan), r.percent);
    }
}

// What the board passed to the input box, with the value it offered for editing.
struct Asked {
    QString caption, prompt, value;
};

TEST_F(PaceBoardTest, TheTaktIsAskedOnTheTargetStoredAndUsedFromTheNextTick)
{
    WriteSettings("[Program]\r\nPlan=2000\r\n[Smena]\r\nSmeny=06:00-14:00\r\nTakt=12.5\r\n");
    TFormMain& b = Build();
    std::vector<Asked> asked;
    std::optional<QString> answer;
    // Notes the question first, then acts on `answer` as it is at that moment: empty means
    // cancelled, and the box returns false without touching the value.
    tk::SetInputQueryHook([&](const QString& caption, const QString& prompt, QString& value) {
        asked.push_back({caption, prompt, value});
        if (!answer) return false;
        value = *answer;
        return true;
    });
    TickAt(At(6, 0), 0);
    RunTo(At(6, 0), At(6, 1), 0, 0);
    // 60 / 12.5 = 4.8, and the target counts whole pieces only.
    EXPECT_EQ(b.EditCil->Text(), QStringLiteral("     4")) << "60 s at 12.5 s a piece";

    answer.reset();  // cancelled: nothing changes
    tk::Guard([&] { b.EditCilDblClick(nullptr); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Tempo"));
    EXPECT_EQ(asked[0].prompt, QStringLiteral("Takt (sekund na kus):"));
    EXPECT_EQ(asked[0].value, QStringLiteral("12,5")) << "with a decimal comma, as the board writes numbers";

    // Kept to show that a refused entry leaves the file byte for byte as it was. Among the entries
    // are 86401, one more than the seconds of a day, and one with four decimals.
    const std::string before = ReadFileBytes(settingsPath);
    for (const char* bad : {"abc", "0", "0,05", "86401", "1,2345", ""}) {
        SCOPED_TRACE(bad);
        answer = QString::fromLatin1(bad);
        messages.clear();
        tk::Guard([&] { b.EditCilDblClick(nullptr); });
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QStringLiteral("Neplatná hodnota"));
        EXPECT_EQ(ReadFileBytes(settingsPath), before);
    }

    // Spaces around the number and a decimal point are both accepted; the file gets the board's
    // own form with a comma.
    answer = QStringLiteral(" 7.5 ");
    messages.clear();
    tk::Guard([&] { b.EditCilDblClick(nullptr); });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(TIniFile(settingsPath).ReadString("Smena", "Takt", ""), "7,5");
    TickAt(At(6, 1, 30), 0);
    // The new takt applies to the whole shift so far: 90 / 7.5 = 12. Had the first 60 s stayed at
    // 12.5 s a piece, the target would be 8.
    EXPECT_EQ(b.EditCil->Text(), QStringLiteral("    12")) << "90 s at 7.5 s a piece, from this tick on";
    asked.clear();
    answer.reset();
    tk::Guard([&] { b.EditCilDblClick(nullptr); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value, QStringLiteral("7,5"));

    // A takt the file does not take is not used either.
    SetIniWriteFaultForTesting([] { return true; });
    // A valid takt, entered while writing to the file is made to fail, so the message comes from
    // the write and not from the check of the value.
    answer = QStringLiteral("30");
    messages.clear();
    tk::Guard([&] { b.EditCilDblClick(nullptr); });
    // Lifted before the checks, so a failed assertion cannot leave the fault in place for other
    // tests.
    SetIniWriteFaultForTesting({});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Unable to write"))) << messages[0].text.toStdString();
    TickAt(At(6, 3), 0);
    // With 30 s a piece it would be 6, so 24 shows the old takt still in use.
    EXPECT_EQ(b.EditCil->Text(), QStringLiteral("    24")) << "180 s at 7.5 s a piece still";
}

// The rate needs only pieces and time: 20 in two minutes is 600 an hour. Target, difference and
// finishing time stay empty, the last one although a rate is known.
TEST_F(PaceBoardTest, WithoutATaktOnlyTheShiftsPiecesAndRateShow)
{
    WriteSettings("[Program]\r\nPlan=2000\r\n[Smena]\r\nSmeny=06:00-14:00\r\n");
    TFormMain& b = Build();
    TickAt(At(6, 0), 0);
    RunTo(At(6, 0), At(6, 2), 0, 20);
    EXPECT_EQ(b.EditSmena->Text(), QStringLiteral("    20"));
    EXPECT_EQ(b.EditTempo->Text(), QStringLiteral("   600"));
    EXPECT_TRUE(b.EditCil->Text().isEmpty());
    EXPECT_TRUE(b.EditRozdil->Text().isEmpty());
    EXPECT_TRUE(b.EditKonec->Text().isEmpty());
    // Without a target the shift is neither ahead nor behind, so both lamps stay dim.
    EXPECT_FALSE(Full(b.SignalNapred));
    EXPECT_FALSE(Full(b.SignalPozadu));
}

} // namespace
