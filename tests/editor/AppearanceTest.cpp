/*
 * Drives the board's right-click menus with simulated mouse input and checks what the commands do
 * to an element's font, caption, colours and state record. Shown() has to run first: it builds the
 * board and adds the lamp and the bar. Command() then right-clicks an element and picks an item
 * from the menu that opened. Dialogs are answered by hooks set before the command that opens them,
 * except in the last test, which lets the real dialogs open. Tables hold the cases, and the loops
 * put an element into a known state before each command.
 */
#include "tests/support/WhenOpen.h"
#include <cstring>
#include <functional>

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QTest>
#include <QTimer>

#include "tests/app/BoardFixture.h"
#include "tests/support/ExtraElements.h"
#include "toolkit/CommonDialogs.h"

// Stays in the global namespace, where QString lives, so that GoogleTest finds it by
// argument-dependent lookup; in the unnamed namespace below it would be missed.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Member = tk::TMenuItem* TFormMain::*;

// The menu items of one element kind.
struct Kind {
    // Also the key that ElementOf() compares, not just a label for failure messages.
    const char* name;
    // Pointers to members, so the table can exist before any board does; a test applies them to
    // its own board, as in b.*k.menu.
    tk::TPopupMenu* TFormMain::* menu;
    Member zpet;
    Member hide;
};
const Kind kKinds[] = {
    {"Edit", &TFormMain::PopupMenuEdit, &TFormMain::cmdEditZpet, &TFormMain::cmdEditHide},
    {"Label", &TFormMain::PopupMenuLabel, &TFormMain::cmdLabelZpet, &TFormMain::cmdLabelHide},
    {"Signal", &TFormMain::PopupMenuSignal, &TFormMain::cmdSignalZpet, &TFormMain::cmdSignalHide},
    {"Bar", &TFormMain::PopupMenuBar, &TFormMain::cmdBarZpet, &TFormMain::cmdBarHide},
};

// Compares the whole record byte by byte, so a change to a field that no test names is caught too.
bool SameState(const ElementState& a, const ElementState& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class AppearanceTest : public BoardFixture {
protected:
    // Hooks set by the tests capture the fixture or locals of the test body by reference, so they
    // must not outlive the test. They go before the base class takes down the rest.
    void TearDown() override
    {
        tk::SetFontDialogHook({});
        tk::SetColorDialogHook({});
        BoardFixture::TearDown();
    }

    // The board on screen with one element of every kind; the lamp and the
    // bar have their colours captured, as at start-up.
    TFormMain& Shown()
    {
        TFormMain& b = Build();
        b.Show();
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // so cannot stand in a function that returns one. RightClick() has the same limit.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&b));
        signal = AddSignal(b, QStringLiteral("SignalRun"), 20, 40, 900, 40, tk::clRed);
        bar = AddBar(b, QStringLiteral("BarOutput"), 21, 120, 850, 40, 102, 50, tk::clLime, 0x202020);
        b.StateOf(signal).Color = tk::clRed;
        b.StateOf(bar).Color = tk::clLime;
        return b;
    }

    // A name that matches no branch gives the bar, so a kind added to kKinds needs a branch here.
    // The lamp and the bar are null until Shown() has run.
    tk::TControl* ElementOf(const Kind& k)
    {
        const QString n = QString::fromLatin1(k.name);
        if (n == u"Edit") return board->EditCas;
        if (n == u"Label") return board->LabelPlan;
        if (n == u"Signal") return signal;
        return bar;
    }

    // The operator's right click: press and release of the right button
    // over the element. Gives the menu that opened.
    tk::TPopupMenu* RightClick(tk::TControl* c, QPoint at = {5, 5})
    {
        // The cursor is moved as well as the events being given a position, so code that asks
        // QCursor and code that reads the event see the same point.
        QCursor::setPos(c->mapToGlobal(at));
        QTest::mousePress(c, Qt::RightButton, {}, at);
        QTest::mouseRelease(c, Qt::RightButton, {}, at);
        tk::TPopupMenu* menu = c->PopupMenu();
        EXPECT_TRUE(menu && menu->isVisible()) << "no menu opened on " << c->Name().toStdString();
        return menu;
    }

    // Chooses an item of the open menu with the mouse.
    static void Choose(tk::TPopupMenu* menu, tk::TMenuItem* item)
    {
        ASSERT_TRUE(menu->isVisible());
        // Clicks the middle of the item's own rectangle, as the menu has laid it out. A menu still
        // open afterwards means the item was not taken, as happens with a disabled one.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        EXPECT_FALSE(menu->isVisible());
    }

    // A failed ASSERT in here or in Choose() leaves only that function; the calling test goes on,
    // with the failure recorded.
    void Command(tk::TControl* element, tk::TMenuItem* item)
    {
        tk::TPopupMenu* menu = RightClick(element);
        ASSERT_TRUE(menu);
        Choose(menu, item);
    }

    // Colour dialog answered by the test: records the seed.
    void AnswerColour(bool ok, tk::TColor chosen)
    {
        // The colour comes in as the one the command offers and goes out as the answer. A
        // cancelled dialog leaves it alone and returns false. The two parameters are captured by
        // value because the hook runs after this function has returned.
        tk::SetColorDialogHook([this, ok, chosen](tk::TColor& c) {
            ++colourDialogs;
            colourSeed = c;
            if (ok) c = chosen;
            return ok;
        });
    }

    tk::TPanel* signal = nullptr;
    tk::TPanel* bar = nullptr;
    // Adds up over the whole test, so a loop that checks the count per row sets it back to 0
    // first.
    int colourDialogs = 0;
    // Starts at a value that no test offers as a seed, so a hook that never ran shows up in the
    // comparison.
    tk::TColor colourSeed = -1;
};

// ---------------------------------------------------------------- menus

struct MenuRow {
    int undoWidth, undoHeight, hide;
    bool zpetEnabled, hideChecked;
};
// Undo is expected only when both sizes are non-zero: 120x0 and 0x80 leave it disabled, while
// 120x80 and even -3x4 enable it. Hide is expected to be ticked for any non-zero value, so 5 and
// -1 count like 1.
const MenuRow kMenuRows[] = {
    {0, 0, 0, false, false},  {120, 0, 1, false, true}, {0, 80, 5, false, true},
    {120, 80, 0, true, false}, {-3, 4, -1, true, true},
};

TEST_F(AppearanceTest, MenuShowsTheElementsUndoAndHideAndLeavesOtherMenusAlone)
{
    TFormMain& b = Shown();
    for (const Kind& k : kKinds) {
        tk::TControl* e = ElementOf(k);
        for (const MenuRow& row : kMenuRows) {
            SCOPED_TRACE(testing::Message() << k.name << " undo " << row.undoWidth << "x" << row.undoHeight
                                            << " hide " << row.hide);
            // A reference into the board's own table, so these assignments are what the menu reads
            // when it opens.
            ElementState& st = b.StateOf(e);
            st.UndoWidth = row.undoWidth;
            st.UndoHeight = row.undoHeight;
            st.Hide = row.hide;
            // The other kinds' items show the opposite of what this opening
            // gives: any touch of them shows.
            for (const Kind& other : kKinds) {
                (b.*other.zpet)->SetEnabled(!row.zpetEnabled);
                (b.*other.hide)->SetChecked(!row.hideChecked);
            }
            tk::TPopupMenu* menu = RightClick(e);
            EXPECT_EQ(menu, b.*k.menu);
            EXPECT_EQ(b.CurrentElement, e);
            EXPECT_EQ((b.*k.zpet)->Enabled(), row.zpetEnabled);
            EXPECT_EQ((b.*k.hide)->Checked(), row.hideChecked);
            for (const Kind& other : kKinds) {
                if (&other == &k) continue;
                EXPECT_EQ((b.*other.zpet)->Enabled(), !row.zpetEnabled) << other.name;
                EXPECT_EQ((b.*other.hide)->Checked(), !row.hideChecked) << other.name;
            }
            // The next row of this kind opens the same menu; left open, it would pass the
            // visibility check in RightClick() without having opened again.
            if (menu) menu->hide();
        }
    }
}

TEST_F(AppearanceTest, HideMarkFollowsEachElementAndChoosingItTogglesTheFlag)
{
    TFormMain& b = Shown();
    // Two fields share one menu: each opening shows its own element's flag.
    b.StateOf(b.EditPlan).Hide = 1;
    // The ticked element is opened first and the unticked one second, so a mark left over from the
    // first opening would fail the second check.
    b.StateOf(b.EditCas).Hide = 0;
    RightClick(b.EditPlan)->hide();
    EXPECT_TRUE(b.cmdEditHide->Checked());
    RightClick(b.EditCas)->hide();
    EXPECT_FALSE(b.cmdEditHide->Checked());

    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        tk::TControl* e = ElementOf(k);
        b.StateOf(e).Hide = 5; // any non-zero value counts as set
        // The flag goes from 5 to 0 and then to 1: choosing the item clears any non-zero value and
        // sets exactly 1, so the 5 does not come back.
        Command(e, b.*k.hide);
        EXPECT_EQ(b.StateOf(e).Hide, 0);
        Command(e, b.*k.hide);
        EXPECT_EQ(b.StateOf(e).Hide, 1);
        RightClick(e)->hide();
        EXPECT_TRUE((b.*k.hide)->Checked());
        EXPECT_TRUE(e->Visible()) << "nothing changes on screen before the board is idle";
    }
    // EditCas was toggled twice through the same cmdEditHide item, while this field kept the 1 it
    // was given before the loop.
    EXPECT_EQ(b.StateOf(b.EditPlan).Hide, 1) << "only the element the menu opened on";
}

TEST_F(AppearanceTest, UndoIsOfferedAfterAMouseEditUntilItHasRun)
{
    TFormMain& b = Shown();
    tk::TEdit* e = b.EditCas;
    // Bounds set from code do not count as an edit, so undo is still expected to be disabled right
    // after this.
    e->SetBounds(100, 100, 297, 121);
    RightClick(e)->hide();
    EXPECT_FALSE(b.cmdEditZpet->Enabled());

    Command(e, b.cmdEditPoloha);
    // The drag is planned in screen coordinates, because the element moves along under the
    // pointer. Local positions are worked out anew for the move and for the release.
    const QPoint start = e->mapToGlobal(QPoint(10, 10));
    QCursor::setPos(start);
    QTest::mousePress(e, Qt::LeftButton, {}, {10, 10});
    QCursor::setPos(start + QPoint(-20, 15));
    QTest::mouseMove(e, e->mapFromGlobal(start + QPoint(-20, 15)));
    QTest::mouseRelease(e, Qt::LeftButton, {}, e->mapFromGlobal(start + QPoint(-20, 15)));
    // The drag went 20 to the left, so 100 becomes 80; undo has to bring back the 100.
    EXPECT_EQ(e->Left(), 80);

    tk::TPopupMenu* menu = RightClick(e);
    EXPECT_TRUE(b.cmdEditZpet->Enabled());
    Choose(menu, b.cmdEditZpet);
    EXPECT_EQ(e->Left(), 100);
    RightClick(e)->hide();
    // Undo is good for one step: having run, it is disabled until another edit.
    EXPECT_FALSE(b.cmdEditZpet->Enabled());
}

// ---------------------------------------------------------------- font

struct FontRow {
    const char* name;
    bool label;
    tk::TColor textColour, alert, color;
    bool ok;
    tk::TColor seen;       // the colour the dialog opens with
    tk::TColor finalText;  // the element's text colour afterwards
    tk::TColor finalColor; // its Color field afterwards
};
// Differs from the text, alert and Color values of the rows, so finding it afterwards shows that
// the dialog's answer was applied.
constexpr tk::TColor kChosen = 0x00FFFF;
// For an edit the dialog opens with the Color field, and the answer goes there; the text follows
// only if it was not showing the alert colour. In the second row the text is 0x0000A0, equal to
// the alert, so the dialog offers clRed, Color becomes kChosen and the text stays 0x0000A0. A
// label has no such rule: the dialog opens with its text colour, the answer goes to the text, and
// Color keeps its 0x42.
const FontRow kFontRows[] = {
    {"edit in its normal colour", false, tk::clRed, 0x0000A0, tk::clRed, true, tk::clRed, kChosen, kChosen},
    {"edit showing its alert colour", false, 0x0000A0, 0x0000A0, tk::clRed, true, tk::clRed, 0x0000A0, kChosen},
    {"edit, text and alert both black", false, 0, 0, tk::clLime, true, tk::clLime, 0, kChosen},
    {"edit, cancelled", false, 0, 0, tk::clLime, false, tk::clLime, 0, tk::clLime},
    {"label whose colour equals its alert value", true, tk::clWhite, tk::clWhite, 0x42, true, tk::clWhite, kChosen,
     0x42},
    {"label, cancelled", true, tk::clWhite, tk::clWhite, 0x42, false, tk::clWhite, tk::clWhite, 0x42},
};

TEST_F(AppearanceTest, FontCommandFollowsTheAlertColourRules)
{
    TFormMain& b = Shown();
    for (const FontRow& row : kFontRows) {
        SCOPED_TRACE(row.name);
        tk::TControl* e = row.label ? static_cast<tk::TControl*>(b.LabelVyrobeno) : b.EditZbyva;
        tk::TMenuItem* item = row.label ? b.cmdLabelFont : b.cmdEditFont;
        e->Font().SetColor(row.textColour);
        ElementState& st = b.StateOf(e);
        st.AlertColor = row.alert;
        st.Color = row.color;
        // Taken after the row's text colour is set, so it serves both as the expected seed and as
        // the font a cancelled dialog must leave.
        tk::TFont before;
        before.Assign(e->Font());
        const QRect place(e->Left(), e->Top(), e->Width(), e->Height());
        const QString otherFace = row.label ? QStringLiteral("7 Segment") : QStringLiteral("Arial");

        tk::TFont seen;
        int opened = 0;
        // The font is changed even when the row cancels, so those rows prove that the command
        // drops the dialog's edits and not merely that there were none.
        tk::SetFontDialogHook([&](tk::TFont& f) {
            ++opened;
            seen.Assign(f);
            f.SetName(otherFace);
            f.SetSize(40);
            f.SetStyle(tk::fsBold | tk::fsItalic);
            f.SetColor(kChosen);
            return row.ok;
        });
        Command(e, item);

        // The checks below read what the hook recorded, which means nothing unless it ran.
        ASSERT_EQ(opened, 1);
        EXPECT_EQ(seen.Color(), row.seen);
        EXPECT_EQ(seen.Name(), before.Name()) << "seeded with the element's font";
        EXPECT_EQ(seen.Height(), before.Height());
        EXPECT_EQ(e->Font().Color(), row.finalText);
        EXPECT_EQ(st.Color, row.finalColor);
        EXPECT_EQ(st.AlertColor, row.alert) << "no command edits the alert colour";
        if (row.ok) {
            EXPECT_EQ(e->Font().Name(), otherFace);
            EXPECT_EQ(e->Font().Size(), 40);
            EXPECT_EQ(e->Font().Style(), unsigned(tk::fsBold | tk::fsItalic));
            // The hook never sets a charset, so the one the element had has to come through the
            // change of face.
            EXPECT_EQ(e->Font().Charset(), before.Charset());
        } else {
            EXPECT_TRUE(e->Font() == before) << "cancel leaves the font as it was";
        }
        EXPECT_EQ(e->Left(), place.left());
        EXPECT_EQ(e->Top(), place.top());
        // Null for an edit, so the size check is made for labels only.
        if (auto* l = qobject_cast<tk::TLabel*>(e)) {
            EXPECT_EQ(QSize(l->Width(), l->Height()), l->CaptionExtent()) << "the label fits its new font";
            if (row.ok) {
                EXPECT_NE(l->Height(), place.height());
            }
        }
        // Back to the built font for the next row.
        e->Font().Assign(before);
    }
}

// ---------------------------------------------------------------- label text

TEST_F(AppearanceTest, LabelTextTakesWhatTheBoxReturns)
{
    TFormMain& b = Shown();
    tk::TLabel* l = b.LabelZbyva;
    struct Row {
        const char* typed;
        bool ok;
        const char* caption;
    };
    // The rows build on each other: the first sets a caption, the second cancels and must keep it,
    // and the third confirms an empty text, which has to be taken as a real answer and not as a
    // cancel.
    const Row rows[] = {{"Zbývá kusů", true, "Zbývá kusů"}, {"", false, "Zbývá kusů"}, {"", true, ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        const QString before = l->Caption();
        QString caption, prompt, offered;
        tk::SetInputQueryHook([&](const QString& c, const QString& p, QString& value) {
            caption = c;
            prompt = p;
            offered = value;
            // On cancel the value stays as it was offered, as with a box closed without an answer.
            if (row.ok) value = QString::fromUtf8(row.typed);
            return row.ok;
        });
        Command(l, b.cmdLabelText);
        EXPECT_EQ(caption, QStringLiteral("Text"));
        EXPECT_EQ(prompt, QStringLiteral("Nový text:"));
        EXPECT_EQ(offered, before);
        EXPECT_EQ(l->Caption(), QString::fromUtf8(row.caption));
        EXPECT_EQ(QSize(l->Width(), l->Height()), l->CaptionExtent());
        // The size follows the text while the top left corner stays put, in all three rows.
        EXPECT_EQ(l->Left(), 168);
        EXPECT_EQ(l->Top(), 680);
    }
    EXPECT_GT(l->Height(), 0) << "an empty label keeps one line's height";
}

TEST_F(AppearanceTest, LabelSizedByTheMouseFitsItsLookAgainAfterAnUnchangedFontOrText)
{
    TFormMain& b = Shown();
    tk::TLabel* l = b.LabelPlan;
    struct Row {
        const char* what;
        tk::TMenuItem* item;
        bool ok;
    };
    const Row rows[] = {
        {"font confirmed unchanged", b.cmdLabelFont, true},
        {"text confirmed unchanged", b.cmdLabelText, true},
        {"font cancelled", b.cmdLabelFont, false},
        {"text cancelled", b.cmdLabelText, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Neither hook touches its value, so OK here means confirmed without a change.
        tk::SetFontDialogHook([&](tk::TFont&) { return row.ok; });
        tk::SetInputQueryHook([&](const QString&, const QString&, QString&) { return row.ok; });
        // Worked out afresh for each row and larger than the text both ways, so a label that was
        // fitted again cannot be mistaken for one left alone.
        const QSize mouseSize = l->CaptionExtent() + QSize(90, 40);
        l->SetBounds(l->Left(), l->Top(), mouseSize.width(), mouseSize.height());
        Command(l, row.item);
        // Confirming fits the label again even though nothing changed; cancelling keeps the size
        // given by the mouse.
        EXPECT_EQ(QSize(l->Width(), l->Height()), row.ok ? l->CaptionExtent() : mouseSize);
    }
}

// ---------------------------------------------------------------- colours

struct LampRow {
    const char* name;
    bool bar;
    bool lit; // the lamp shows its full colour; else something else
    tk::TColor shown;
    bool ok;
    tk::TColor finalShown;
};
constexpr tk::TColor kNewLamp = 0x00C0FF;
// A lamp counts as lit only when it shows exactly its full colour. Anything else gets the new
// colour dimmed, even 0x123456, which is neither the full nor the dimmed red. Cancelled rows keep
// what was shown.
const LampRow kLampRows[] = {
    {"signal lit", false, true, tk::clRed, true, kNewLamp},
    {"signal dimmed", false, false, DimColor(tk::clRed), true, DimColor(kNewLamp)},
    {"signal in another colour", false, false, 0x123456, true, DimColor(kNewLamp)},
    {"signal, cancelled", false, true, tk::clRed, false, tk::clRed},
    {"bar lit", true, true, tk::clLime, true, kNewLamp},
    {"bar dimmed", true, false, DimColor(tk::clLime), true, DimColor(kNewLamp)},
    {"bar dimmed, cancelled", true, false, DimColor(tk::clLime), false, DimColor(tk::clLime)},
};

TEST_F(AppearanceTest, LampColourKeepsALampFullOrDimmed)
{
    TFormMain& b = Shown();
    for (const LampRow& row : kLampRows) {
        SCOPED_TRACE(row.name);
        tk::TControl* e = row.bar ? static_cast<tk::TControl*>(bar) : signal;
        // The coloured shape is the element's first child; the panel around it is the body, whose
        // colour is checked separately.
        auto* lamp = qobject_cast<tk::TShape*>(e->Controls(0));
        ElementState& st = b.StateOf(e);
        const tk::TColor full = row.bar ? tk::clLime : tk::clRed;
        st.Color = full;
        lamp->SetBrushColor(row.shown);
        colourDialogs = 0;
        AnswerColour(row.ok, kNewLamp);
        Command(e, row.bar ? b.cmdBarColor : b.cmdSignalBarva);
        EXPECT_EQ(colourDialogs, 1);
        EXPECT_EQ(colourSeed, full) << "the dialog offers the full colour";
        EXPECT_EQ(st.Color, row.ok ? kNewLamp : full);
        EXPECT_EQ(lamp->BrushColor(), row.finalShown);
        // The bar's 0x202020 is the value Shown() passed to AddBar().
        EXPECT_EQ(e->Color(), row.bar ? 0x202020 : 0x101010) << "the body keeps its colour";
    }
}

TEST_F(AppearanceTest, SetLampStatePaintsTheFirstChildFullOrDimmed)
{
    TFormMain& b = Shown();
    auto* lamp = qobject_cast<tk::TShape*>(signal->Controls(0));
    // The top byte must not reach the brush. The expected results fit a sixth of each channel,
    // rounded down: 0x0F is 15 and gives 2, and 0xFF is 255 and gives 42, which is 0x2A.
    b.StateOf(signal).Color = static_cast<tk::TColor>(0x8000000F);
    b.SetLampState(signal, false);
    EXPECT_EQ(lamp->BrushColor(), 0x00000002);
    b.StateOf(signal).Color = 0x00FFFFFF;
    b.SetLampState(signal, false);
    EXPECT_EQ(lamp->BrushColor(), 0x002A2A2A);
    b.SetLampState(signal, true);
    EXPECT_EQ(lamp->BrushColor(), 0x00FFFFFF);
}

TEST_F(AppearanceTest, BackgroundColourOfAnElementAndOfTheBoard)
{
    TFormMain& b = Shown();
    struct Row {
        const char* name;
        tk::TControl* element;
        tk::TMenuItem* item;
    };
    const Row rows[] = {{"edit", b.EditDatum, b.cmdEditBarva}, {"bar", bar, b.cmdBarBarvaBack}};
    for (const Row& row : rows) {
        for (bool ok : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.name << (ok ? " OK" : " cancelled"));
            const tk::TColor before = row.element->Color();
            // A copy, not a reference: it has to hold the record as it was before the command.
            const ElementState state = b.StateOf(row.element);
            AnswerColour(ok, 0x00405060);
            Command(row.element, row.item);
            EXPECT_EQ(colourSeed, before);
            EXPECT_EQ(row.element->Color(), ok ? 0x00405060 : before);
            EXPECT_TRUE(SameState(b.StateOf(row.element), state)) << "the record is not touched";
            // Both rounds of a row start from the same colour, and the element is left as it was
            // found.
            row.element->SetColor(before);
        }
    }

    // The board's own menu opens on its free area and leaves the element
    // the last element menu opened on.
    RightClick(b.EditDatum)->hide();
    // Cancel comes before OK, because nothing resets the board in between and both rounds expect
    // to be offered clBlack.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "board OK" : "board cancelled");
        AnswerColour(ok, 0x00300000);
        Command(&b, b.cmdDesktopBarva);
        EXPECT_EQ(colourSeed, tk::clBlack);
        EXPECT_EQ(b.Color(), ok ? 0x00300000 : tk::clBlack);
        EXPECT_EQ(b.CurrentElement, b.EditDatum);
    }
}

// ---------------------------------------------------------------- guards

TEST_F(AppearanceTest, CommandsWithoutAnElementOrALampDoNothing)
{
    TFormMain& b = Shown();
    auto* beyond = new tk::TPanel(&b); // a Tag the table has no record for
    beyond->SetName(QStringLiteral("SignalBeyond"));
    beyond->SetTag(64);
    auto* bare = new tk::TPanel(&b);
    // Unlike the panel above, this one and the next have a record in the table; what they lack is
    // a child to paint.
    bare->SetName(QStringLiteral("SignalBare"));
    bare->SetTag(30);
    auto* bareBar = new tk::TPanel(&b);
    bareBar->SetName(QStringLiteral("BarBare"));
    bareBar->SetTag(31);

    using Handler = void (TFormMain::*)(QObject*);
    // Called directly rather than through a menu, since the point is a current element that is
    // null or unfit for the command.
    const Handler handlers[] = {&TFormMain::cmdEditHideClick,   &TFormMain::cmdLabelHideClick,
                                &TFormMain::cmdSignalHideClick, &TFormMain::cmdBarHideClick,
                                &TFormMain::cmdFontClick,       &TFormMain::cmdBarvaClick,
                                &TFormMain::cmdlTextClick,      &TFormMain::cmdSignalBarvaClick};
    int dialogs = 0;
    // The hooks count and also confirm, so a dialog opened by mistake shows in the count and its
    // answer could show in the records too.
    tk::SetFontDialogHook([&](tk::TFont&) {
        ++dialogs;
        return true;
    });
    tk::SetColorDialogHook([&](tk::TColor&) {
        ++dialogs;
        return true;
    });
    tk::SetInputQueryHook([&](const QString&, const QString&, QString&) {
        ++dialogs;
        return true;
    });
    for (tk::TMenuItem* item : {b.cmdEditHide, b.cmdLabelHide, b.cmdSignalHide, b.cmdBarHide}) item->SetChecked(true);

    // A copy of the whole table, so a write to the record of some other element is noticed as
    // well.
    const auto states = b.ElementStates;
    // Three ways of having no element: none at all, a control that is not one, and a panel whose
    // Tag lies beyond the table.
    for (tk::TControl* current : {static_cast<tk::TControl*>(nullptr), static_cast<tk::TControl*>(b.EditHide),
                                  static_cast<tk::TControl*>(beyond)}) {
        for (Handler h : handlers) {
            b.CurrentElement = current;
            tk::Guard([&] { (b.*h)(nullptr); });
        }
        b.SetLampState(current, true);
    }
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(std::memcmp(&states, &b.ElementStates, sizeof states) == 0);
    EXPECT_TRUE(messages.empty());

    // A Signal or Bar without its lamp or fill gets no colour.
    for (tk::TControl* e : {static_cast<tk::TControl*>(bare), static_cast<tk::TControl*>(bareBar)}) {
        b.CurrentElement = e;
        tk::Guard([&] { b.cmdSignalBarvaClick(nullptr); });
        b.SetLampState(e, false);
    }
    EXPECT_EQ(dialogs, 0);
    // No colour was ever stored for this panel, so 0 shows that the command wrote none.
    EXPECT_EQ(b.StateOf(bare).Color, 0);
    EXPECT_TRUE(messages.empty());

    // A menu opened on a control that is no element changes no item.
    b.cmdEditZpet->SetEnabled(true);
    // Opened from code on a control that is no element. CurrentElement still moves to it, but both
    // items keep the marks set earlier in this test, Hide among them from before the handlers ran.
    b.PopupMenuEdit->Popup(b.EditHide, b.mapToGlobal(QPoint(5, 5)));
    b.PopupMenuEdit->hide();
    EXPECT_EQ(b.CurrentElement, b.EditHide);
    EXPECT_TRUE(b.cmdEditZpet->Enabled());
    EXPECT_TRUE(b.cmdEditHide->Checked());
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------- real dialogs


TEST_F(AppearanceTest, TheRealDialogsServeTheCommands)
{
    // No dialog hook is set in this test, so the commands open the toolkit's own boxes.
    TFormMain& b = Shown();
    // OK in the font dialog without changes keeps the layout's face names.
    for (tk::TControl* e : {static_cast<tk::TControl*>(b.EditPlan), static_cast<tk::TControl*>(b.LabelPlan)}) {
        SCOPED_TRACE(e->Name().toStdString());
        tk::TFont before;
        before.Assign(e->Font());
        // Arranged before the command, because the box has to be answered while Command() is still
        // running.
        WhenOpen<QDialog>([](QDialog* box) { box->accept(); });
        // The item has to belong to the menu that opens on this element, so it is chosen by the
        // element's name.
        Command(e, IsEditName(e->Name()) ? b.cmdEditFont : b.cmdLabelFont);
        EXPECT_TRUE(e->Font() == before) << e->Font().Name().toStdString() << " " << e->Font().Height();
    }

    WhenOpen<QColorDialog>([](QColorDialog* box) {
        box->setCurrentColor(QColor(0x10, 0x20, 0x30));
        box->accept();
    });
    Command(&b, b.cmdDesktopBarva);
    // QColor takes red first, while TColor keeps red in the lowest byte, so 10, 20, 30 reads as
    // 302010.
    EXPECT_EQ(b.Color(), 0x00302010);
}

} // namespace
