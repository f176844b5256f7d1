/*
 * Checks the board as it stands after Build: layout, tab and stacking order, window, menus, timers
 * and the values read from the settings file. Each board test gets a fresh fixture with its own
 * temporary directory, so a test that wants stored settings must write them before Build, which
 * constructs the form. Tests that need focus, mouse clicks or real geometry also show the window
 * and wait for it first. The last test needs no board and checks the number format the fields use.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QScreen>
#include <QTest>

#include "app/Format.h"
#include "settings/Program.h"
#include "tests/app/BoardFixture.h"

namespace {

// One expected control. A tabOrder of -1 marks a label, which takes no part in the tab chain; for
// labels the background and border columns are not compared. Font height and size belong together
// at the fixture's 96 pixels per inch: size 60 is 60 * 96 / 72 = 80 pixels, written as -80.
struct CatalogueRow {
    const char* name;
    const char* kind; // class of the control
    int tag, left, top, width, height, tabOrder;
    const char* face;
    int fontHeight, fontSize;
    int charset;
    tk::TFontStyles style;
    tk::TColor color, background;
    tk::TBorderStyle border;
};

// The built-in layout, as the board must stand after it is built.
const CatalogueRow kCatalogue[] = {
    {"EditVyrobek", "tk::TEdit", 1, 14, 24, 1411, 105, 1, "Arial", -80, 60, 238, tk::fsBold, 0xFFFF00, 0x202020, tk::bsNone},
    {"EditPlan", "tk::TEdit", 2, 451, 184, 520, 180, 2, "7 Segment", -160, 120, 2, 0, 0xFFFFFF, 0x000020, tk::bsSingle},
    {"EditVyrobeno", "tk::TEdit", 3, 448, 408, 520, 180, 3, "7 Segment", -160, 120, 2, 0, 0x00FF00, 0x000020, tk::bsSingle},
    {"EditZbyva", "tk::TEdit", 4, 448, 632, 520, 180, 4, "7 Segment", -160, 120, 2, 0, 0x0000FF, 0x000020, tk::bsSingle},
    {"EditCas", "tk::TEdit", 5, 1064, 184, 297, 121, 5, "7 Segment", -108, 81, 2, 0, 0x00FFFF, 0x003030, tk::bsSingle},
    {"EditDatum", "tk::TEdit", 6, 1040, 408, 361, 81, 6, "Arial", -67, 50, 238, 0, 0x00FFFF, 0x003030, tk::bsSingle},
    {"LabelPlan", "tk::TLabel", 10, 208, 224, 159, 89, -1, "Arial", -80, 60, 238, 0, 0xFFFFFF, 0, tk::bsNone},
    {"LabelVyrobeno", "tk::TLabel", 11, 48, 448, 336, 89, -1, "Arial", -80, 60, 238, 0, 0x00FF00, 0, tk::bsNone},
    {"LabelZbyva", "tk::TLabel", 12, 168, 680, 218, 89, -1, "Arial", -80, 60, 238, 0, 0x0000FF, 0, tk::bsNone},
    {"EditHide", "tk::TEdit", 0, 6400, 120, 65, 21, 0, "MS Sans Serif", -11, 8, 1, 0, tk::clWindowText, tk::clWindow, tk::bsSingle},
};

using BoardTest = BoardFixture;

// Looks up each catalogue row by object name, so a renamed control fails here as well as a moved
// one. The row's name is put in the trace because the same checks run for every row.
TEST_F(BoardTest, ElementsStandAsTheCatalogueSays)
{
    TFormMain& b = Build();
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.name);
        auto* c = b.findChild<tk::TControl*>(QString::fromLatin1(row.name));
        // Stops the test at a missing control, as everything after this line uses the pointer.
        ASSERT_NE(c, nullptr);
        // Compares the exact class name, so a control of a derived class would not pass.
        EXPECT_STREQ(c->metaObject()->className(), row.kind);
        EXPECT_EQ(c->Parent(), &b);
        EXPECT_EQ(c->Tag(), row.tag);
        EXPECT_EQ(c->Left(), row.left);
        EXPECT_EQ(c->Top(), row.top);
        if (auto* label = qobject_cast<tk::TLabel*>(c)) {
            // A label's size follows its caption in its font: the catalogue
            // gives the sizes of the original faces, ours are metric twins.
            EXPECT_NEAR(c->Width(), row.width, 4);
            EXPECT_NEAR(c->Height(), row.height, 2);
            // The tolerance above is only for the catalogue's figures; against its own caption the
            // label must fit exactly.
            EXPECT_EQ(label->size(), label->CaptionExtent());
        } else {
            EXPECT_EQ(c->Width(), row.width);
            EXPECT_EQ(c->Height(), row.height);
            auto* edit = qobject_cast<tk::TEdit*>(c);
            EXPECT_EQ(c->TabOrder(), row.tabOrder);
            EXPECT_EQ(edit->BorderStyle(), row.border);
            EXPECT_EQ(c->Color(), row.background);
            // Only EditHide has tag 0 among the edits, so the tag tells which value to expect.
            EXPECT_EQ(edit->ReadOnly(), row.tag != 0) << "the fields are read-only, EditHide is not";
        }
        const tk::TFont& f = c->Font();
        EXPECT_EQ(f.Name(), QString::fromLatin1(row.face));
        EXPECT_EQ(f.Height(), row.fontHeight);
        EXPECT_EQ(f.Size(), row.fontSize);
        EXPECT_EQ(f.Charset(), row.charset);
        EXPECT_EQ(f.Style(), row.style);
        EXPECT_EQ(f.Color(), row.color);
        EXPECT_EQ(f.Pitch(), tk::fpDefault);
    }
    EXPECT_EQ(b.LabelPlan->Caption(), QStringLiteral("Plán"));
    EXPECT_EQ(b.LabelVyrobeno->Caption(), QStringLiteral("Vyrobeno"));
    EXPECT_EQ(b.LabelZbyva->Caption(), QStringLiteral("Zbývá"));
    EXPECT_EQ(b.EditHide->Text(), QStringLiteral("EditHide"));
    // EditPlan and EditVyrobek are left out because they hold text from the start, even without a
    // settings file.
    for (tk::TEdit* e : {b.EditVyrobeno, b.EditZbyva, b.EditCas, b.EditDatum}) EXPECT_TRUE(e->Text().isEmpty());
}

TEST_F(BoardTest, TabGoesFromEditHideThroughTheFieldsByTheirTabOrder)
{
    // The expected chain is worked out from the catalogue: labels drop out, the seven edits are
    // sorted by tabOrder from EditHide (0) to EditDatum (6), and EditHide is added again at the
    // end. That makes eight entries and seven presses of Tab, the last of which must wrap round.
    std::vector<const CatalogueRow*> chain;
    for (const CatalogueRow& row : kCatalogue)
        if (row.tabOrder >= 0) chain.push_back(&row);
    std::stable_sort(chain.begin(), chain.end(),
                     [](const CatalogueRow* a, const CatalogueRow* b) { return a->tabOrder < b->tabOrder; });
    chain.push_back(chain.front()); // and round again

    TFormMain& b = Build();
    b.Show();
    QApplication::setActiveWindow(&b);
    // Keyboard focus exists only in an active window, so nothing below would mean anything if this
    // failed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
    const auto focused = [] {
        const QWidget* w = QApplication::focusWidget();
        // With no focus the name is empty, so the comparison fails with a readable message instead
        // of following a null pointer.
        return w ? w->objectName().toStdString() : std::string();
    };
    EXPECT_EQ(focused(), chain.front()->name) << "the board starts with the focus off every screen";
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focused(), chain[i]->name) << "Tab " << i;
    }
}

// Checks the order twice: first as the toolkit lists its controls, by name, then as Qt keeps the
// children, which decides what is painted over what.
TEST_F(BoardTest, ChildOrderPutsLabelsFirstAndLabelsBeneathFields)
{
    TFormMain& b = Build();
    QStringList names;
    for (int i = 0; i < b.ControlCount(); ++i) names << b.Controls(i)->Name();
    EXPECT_EQ(names, QStringList({"LabelPlan", "LabelVyrobeno", "LabelZbyva", "EditZbyva", "EditVyrobeno", "EditPlan",
                                  "EditHide", "EditCas", "EditVyrobek", "EditDatum"}));
    // Qt paints later siblings on top: every label must come before every field.
    const QObjectList& stack = b.children();
    // The start values lie outside the list on either side, so the first label or field met always
    // replaces them. Children that are neither are skipped by the casts.
    qsizetype lastLabel = -1, firstField = stack.size();
    for (qsizetype i = 0; i < stack.size(); ++i) {
        if (qobject_cast<tk::TLabel*>(stack[i])) lastLabel = i;
        if (qobject_cast<tk::TEdit*>(stack[i])) firstField = std::min(firstField, i);
    }
    EXPECT_LT(lastLabel, firstField);
}

TEST_F(BoardTest, BoardIsABlackBorderlessWindowOverTheWholeScreen)
{
    TFormMain& b = Build();
    EXPECT_EQ(b.Color(), tk::clBlack);
    EXPECT_EQ(b.BorderStyle(), tk::bsNone);
    EXPECT_EQ(b.WindowState(), tk::wsMaximized);
    EXPECT_TRUE(b.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(b.Caption(), QStringLiteral("Morvex Counter"));
    // Building must not show the window by itself; the geometry is compared further down, once the
    // window has been shown and exposed.
    EXPECT_FALSE(b.isVisible()) << "nothing is shown before the event loop";
    b.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    EXPECT_EQ(b.geometry(), b.screen()->geometry());
    EXPECT_EQ(b.Width(), b.screen()->geometry().width());
    EXPECT_EQ(b.Height(), b.screen()->geometry().height());
}

TEST_F(BoardTest, MenusHoldTheirItemsInOrder)
{
    TFormMain& b = Build();
    struct Menu {
        tk::TPopupMenu* menu;
        QStringList items; // name=caption; "+" marks a check item
    };
    const Menu menus[] = {
        {b.PopupMenuDeskTop,
         {"cmdDesktopBarva=Barva pozadí", "cmdDesktopSave=Ulož nastavení", "cmdDesktopLoad=Načti nastavení", "N21=-",
          "cmdMinimize=Minimalizovat", "cmdDesktopQuit=Ukončit"}},
        {b.PopupMenuEdit,
         {"cmdEditPoloha=Poloha/Velikost (myší)", "cmdEditPolohaDlg=Poloha/Velikost (dialog)", "cmdEditZpet=Zpět",
          "+cmdEditHide=Skrývat objekt", "N10=-", "cmdEditFont=Font + barva textu", "cmdEditBarva=Barva pozadí"}},
        {b.PopupMenuLabel,
         {"cmdLabelPoloha=Poloha/Velikost (myší)", "cmdLabelPolohaDlg=Poloha (dialog)", "cmdLabelZpet=Zpět",
          "+cmdLabelHide=Skrývat objekt", "N11=-", "cmdLabelText=Text", "cmdLabelFont=Font + barva textu"}},
        {b.PopupMenuSignal,
         {"cmdSignalPoloha=Poloha/Velikost (myší)", "cmdSignalPolohaDlg=Poloha/Velikost (dialog)", "cmdSignalZpet=Zpět",
          "+cmdSignalHide=Skrývat objekt", "N05=-", "cmdSignalBarva=Barva"}},
        {b.PopupMenuBar,
         {"cmdBarPoloha=Poloha/Velikost (myší)", "cmdBarPolohaDlg=Poloha/Velikost (dialog)", "cmdBarZpet=Zpět",
          "+cmdBarHide=Skrývat objekt", "MenuItem5=-", "cmdBarColor=Barva pásku", "cmdBarBarvaBack=Barva pozadí"}},
        {b.PopupMenuTray,
         {"Ukonitaplikaci1=Ukončit aplikaci", "MenuItem1=-", "Obnovitaplikaci1=Obnovit aplikaci",
          "Skr1=Skrýt aplikaci"}},
    };
    // Each item is written as one string, so a wrong name, caption, order, check mark or count
    // shows up in a single list comparison. A check item reads "+cmdEditHide=Skrývat objekt".
    for (const Menu& m : menus) {
        SCOPED_TRACE(m.menu->Name().toStdString());
        QStringList got;
        for (int i = 0; i < m.menu->Count(); ++i) {
            tk::TMenuItem* it = m.menu->Items(i);
            // A separator is written as "-" whatever its caption holds, which gives entries such
            // as "N21=-".
            QString caption = it->isSeparator() ? QStringLiteral("-") : it->Caption();
            got << (it->AutoCheck() ? "+" : "") + it->Name() + "=" + caption;
        }
        EXPECT_EQ(got, m.items);
    }
    EXPECT_EQ(b.PopupMenu(), b.PopupMenuDeskTop);
    for (tk::TControl* c : {static_cast<tk::TControl*>(b.EditPlan), static_cast<tk::TControl*>(b.EditVyrobek)})
        EXPECT_EQ(c->PopupMenu(), b.PopupMenuEdit);
    EXPECT_EQ(b.LabelZbyva->PopupMenu(), b.PopupMenuLabel);
    // EditHide is the one edit without a menu of its own.
    EXPECT_EQ(b.EditHide->PopupMenu(), nullptr);
}

// Clicks through the four element menus, separators and check items included. No element has been
// right-clicked beforehand, so the handlers must cope without one. Build has already moved the
// start-up messages aside, so any message found at the end came from a click.
TEST_F(BoardTest, EveryMenuItemCanBeChosenWithoutHarm)
{
    TFormMain& b = Build();
    for (tk::TPopupMenu* m : {b.PopupMenuEdit, b.PopupMenuLabel, b.PopupMenuSignal, b.PopupMenuBar}) {
        for (int i = 0; i < m->Count(); ++i) m->Items(i)->Click();
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(BoardTest, RightClickOpensTheMenuOfTheElementOrOfTheBoard)
{
    TFormMain& b = Build();
    b.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    struct Case {
        tk::TControl* target;
        QPoint at;
        tk::TPopupMenu* menu;
        tk::TControl* component;
    };
    // The board's own point has x = 5, left of every catalogue element, the leftmost of which
    // starts at 14. The board must be shown by now, since the point also uses its height.
    const Case cases[] = {
        {b.EditPlan, {20, 20}, b.PopupMenuEdit, b.EditPlan},
        {b.LabelVyrobeno, {10, 10}, b.PopupMenuLabel, b.LabelVyrobeno},
        {&b, {5, b.Height() - 5}, b.PopupMenuDeskTop, &b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target->Name().toStdString());
        QTest::mousePress(c.target, Qt::RightButton, {}, c.at);
        // Checked between press and release, because the menu must open on the release and not
        // before.
        EXPECT_FALSE(c.menu->isVisible()) << "the menu waits for the button to come up";
        QTest::mouseRelease(c.target, Qt::RightButton, {}, c.at);
        EXPECT_TRUE(c.menu->isVisible());
        // The menus are shared between elements, so the menu has to record which one was clicked.
        EXPECT_EQ(c.menu->PopupComponent(), c.component);
        // Closed again so that no popup is left open while the next target is clicked.
        c.menu->hide();
    }
}

TEST_F(BoardTest, TimersRunWithTheirIntervals)
{
    TFormMain& b = Build();
    EXPECT_EQ(b.TimerRun->Interval(), 100);
    EXPECT_TRUE(b.TimerRun->Enabled());
    EXPECT_EQ(b.TimerMouse->Interval(), 5000);
    EXPECT_TRUE(b.TimerMouse->Enabled());
    EXPECT_EQ(b.TimerIcon->Interval(), 100);
    // The icon timer has its interval set but must stay off after start-up, unlike the other two.
    EXPECT_FALSE(b.TimerIcon->Enabled());
}

TEST_F(BoardTest, ElementRecordsStartAtZero)
{
    TFormMain& b = Build();
    EXPECT_EQ(b.CurrentElement, nullptr);
    EXPECT_EQ(b.MouseActivity, maStill);
    for (std::size_t i = 0; i < b.ElementStates.size(); ++i) {
        const ElementState& s = b.ElementStates[i];
        EXPECT_EQ(s.DragMode, dmIdle);
        EXPECT_EQ(s.UndoWidth, 0);
        EXPECT_EQ(s.Hide, 0);
        EXPECT_EQ(s.AlertColor, 0);
    }
    // Color is compared for record 0 alone; the loop leaves it out for the others.
    EXPECT_EQ(b.ElementStates[0].Color, 0) << "record 0 is no element";
}

// --- start-up reads

TEST_F(BoardTest, StartsWithDefaultsAndCreatesNoFile)
{
    // No settings are written first, so the path names a file that does not exist. The last check
    // makes sure that start-up only reads and does not leave a file behind.
    TFormMain& b = Build();
    // The notice is passed with its length, so the conversion does not depend on a terminating
    // zero.
    EXPECT_EQ(b.EditVyrobek->Text(), QStringLiteral("    Počítadlo kusů - ") + QString::fromUtf8(kMakerNotice.data(), kMakerNotice.size()));
    EXPECT_EQ(b.EditPlan->Text(), QStringLiteral("     0"));
    EXPECT_EQ(b.PortName, "COM1");
    EXPECT_FALSE(std::filesystem::exists(settingsPath));
}

// The quotes keep the two leading spaces of Vyrobek, and $4D2 is hexadecimal: 4 * 256 + 13 * 16 +
// 2 = 1234, shown six wide. The string literal is split after \xe8 because the e of the next
// letters would otherwise be read as another hex digit.
TEST_F(BoardTest, StartsWithTheStoredValues)
{
    // Windows-1250 bytes, CRLF, as the file comes from the shop floor.
    WriteSettings("[Program]\r\nVyrobek=\"  D\xedl 42 \xe8" "erven\xfd\"\r\nPlan=$4D2\r\nPort=/dev/ttyUSB0\r\n");
    TFormMain& b = Build();
    EXPECT_EQ(b.EditVyrobek->Text(), QStringLiteral("  Díl 42 červený"));
    EXPECT_EQ(b.EditPlan->Text(), QStringLiteral("  1234"));
    EXPECT_EQ(b.PortName, "/dev/ttyUSB0");
}

TEST_F(BoardTest, StartsWithAnEmptyPortAndAnUnreadablePlan)
{
    // Two different cases: a plan that is no number falls back to 0, while a port that is present
    // but empty stays empty and does not become the default COM1.
    WriteSettings("[Program]\nPlan=abc\nPort=\n");
    TFormMain& b = Build();
    EXPECT_EQ(b.EditPlan->Text(), QStringLiteral("     0"));
    EXPECT_EQ(b.PortName, "");
}

// Six is a least width, not a limit: -12 gets three spaces in front, 999999 and -99999 just fit,
// and longer values such as 1234567 or INT32_MIN come out whole.
TEST(FormatCount, IsPrintfSixWide)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "     0"},     {1234, "  1234"},         {-12, "   -12"},         {1234567, "1234567"},
        {-5, "    -5"},    {999999, "999999"},       {-99999, "-99999"},      {INT32_MIN, "-2147483648"},
        {INT32_MAX, "2147483647"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(FormatCount(value), QString::fromLatin1(text)) << value;
}

} // namespace
