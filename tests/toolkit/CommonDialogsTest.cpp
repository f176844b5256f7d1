/*
 * Drives the toolkit's font and colour dialogs as a user would and checks what they hand back.
 * Execute blocks in the dialog's own event loop, so a test first arms WhenOpen, whose lambda then
 * runs inside Execute, reads or changes the widgets and closes the dialog. Locals captured by
 * reference carry what the lambda saw out to the checks after Execute. The last test puts hooks in
 * place of the dialogs and clears them again.
 */
#include "tests/support/WhenOpen.h"
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "toolkit/CommonDialogs.h"
#include "toolkit/Screen.h"

// GoogleTest finds this through the argument's namespace, and QString's is the global one; inside
// the unnamed namespace below it would not be found.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {


// Goes by object name, not by the text shown, which depends on the language. A name that no button
// has gives null.
QPushButton* Button(QWidget* box, const char* name) { return box->findChild<QPushButton*>(QLatin1String(name)); }

QFontDialog* Chooser(QDialog* box) { return box->findChild<QFontDialog*>(QStringLiteral("FontChooser")); }

// The chooser's size field: the one field that takes digits only.
QLineEdit* SizeEdit(QDialog* box)
{
    for (QLineEdit* e : Chooser(box)->findChildren<QLineEdit*>())
        if (e->validator()) return e;
    return nullptr;
}

// A label may carry an '&' for its shortcut key, even inside the word, so it is taken out of a
// copy before comparing. The tests pass English words, so they need Qt's own texts untranslated.
QCheckBox* Effect(QDialog* box, const char* text)
{
    for (QCheckBox* c : box->findChildren<QCheckBox*>())
        if (c->text().remove(u'&').contains(QLatin1String(text))) return c;
    return nullptr;
}

class FontDialogTest : public ::testing::Test {
protected:
    // At 96 pixels per inch a point is 96/72 pixels, so the sizes and heights expected below do
    // not depend on the screen.
    void SetUp() override { tk::Screen::SetPixelsPerInch(96); }
    void TearDown() override { tk::Screen::SetPixelsPerInch(0); }

    // A count field of the board.
    static void SeedSevenSegment(tk::TFont& f)
    {
        f.SetName(QStringLiteral("7 Segment"));
        f.SetCharset(tk::SYMBOL_CHARSET);
        f.SetHeight(-160);
        f.SetColor(tk::clLime);
        f.SetStyle(0);
    }
    // Character set and pitch are set so that a test can see them kept, and bold so that a change
    // of style shows.
    static void SeedArial(tk::TFont& f)
    {
        f.SetName(QStringLiteral("Arial"));
        f.SetCharset(tk::EASTEUROPE_CHARSET);
        f.SetPitch(tk::fpVariable);
        f.SetHeight(-80);
        f.SetColor(tk::clWhite);
        f.SetStyle(tk::fsBold);
    }

    tk::TFontDialog dialog{nullptr, QStringLiteral("FontDialog1")};
};

TEST_F(FontDialogTest, OpensOnTheSeededFontAndOkWithoutChangesKeepsIt)
{
    SeedSevenSegment(dialog.Font());
    tk::TFont before;
    before.Assign(dialog.Font());
    // The family the system really draws with, which has another name where "7 Segment" is not
    // installed.
    const QString drawnWith = QFontInfo(before.ToQFont()).family();
    QString family, size, colorText;
    QStringList ownTexts;
    // Starts as the opposite of what is expected, so the check cannot pass unless the lambda ran.
    bool underline = true;
    WhenOpen<QDialog>([&](QDialog* box) {
        // The dialog's own parts speak the board's language; Qt's chooser
        // inside speaks the desktop's.
        ownTexts = {box->windowTitle(), Button(box, "OK")->text(), Button(box, "Cancel")->text()};
        // Direct children only, which leaves out the labels inside Qt's chooser.
        for (QLabel* l : box->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) ownTexts << l->text();
        const QFont shown = Chooser(box)->currentFont();
        family = shown.family();
        underline = shown.underline();
        size = SizeEdit(box)->text();
        colorText = Button(box, "ColorButton")->text();
        Button(box, "OK")->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(family, drawnWith) << "the face that draws \"7 Segment\" here";
    // Height -160 stands for 160 pixels: 160 * 72 / 96 = 120 points.
    EXPECT_EQ(size, QStringLiteral("120"));
    EXPECT_FALSE(underline);
    EXPECT_EQ(colorText, QStringLiteral("#00FF00"));
    EXPECT_EQ(ownTexts, QStringList({QStringLiteral("Písmo"), QStringLiteral("OK"), QStringLiteral("Storno"),
                                     QStringLiteral("&Barva:")}));
    // The seeded name must come back even where the chooser showed another face for it.
    EXPECT_TRUE(dialog.Font() == before) << "name " << dialog.Font().Name().toStdString() << ", height "
                                         << dialog.Font().Height();
}

TEST_F(FontDialogTest, OkTakesFaceStyleSizeEffectsAndColour)
{
    SeedArial(dialog.Font());
    const QString otherFace = QStringLiteral("DSEG7 Classic");
    if (!QFontDatabase::families().contains(otherFace)) GTEST_SKIP() << "fonts-dseg is not installed";
    WhenOpen<QDialog>([&](QDialog* box) {
        Chooser(box)->setCurrentFont(QFontDatabase::font(otherFace, QStringLiteral("Italic"), 12));
        QLineEdit* size = SizeEdit(box);
        size->selectAll();
        QTest::keyClicks(size, "600"); // beyond Qt's own limit of 512
        Effect(box, "Underline")->click();
        Effect(box, "Strikeout")->click();
        // Armed before the click on the colour button, because that click returns only once the
        // picker has closed.
        WhenOpen<QColorDialog>([](QColorDialog* picker) {
            EXPECT_EQ(picker->currentColor(), QColor(255, 255, 255));
            EXPECT_TRUE(picker->testOption(QColorDialog::DontUseNativeDialog));
            picker->setCurrentColor(QColor(0x12, 0x34, 0x56));
            picker->accept();
        });
        Button(box, "ColorButton")->click();
        EXPECT_EQ(Button(box, "ColorButton")->text(), QStringLiteral("#123456"));
        Button(box, "OK")->click();
    });
    ASSERT_TRUE(dialog.Execute());
    const tk::TFont& f = dialog.Font();
    EXPECT_EQ(f.Name(), otherFace);
    // Bold is gone, since the italic style chosen replaced the seeded one; the other two come from
    // the check boxes.
    EXPECT_EQ(f.Style(), unsigned(tk::fsItalic | tk::fsUnderline | tk::fsStrikeOut));
    EXPECT_EQ(f.Size(), 600);
    // 600 * 96 / 72 = 800, negative like the seeded heights.
    EXPECT_EQ(f.Height(), -800);
    // The toolkit's colour has blue in the high byte: red 12, green 34 and blue 56 become
    // 0x563412.
    EXPECT_EQ(f.Color(), 0x563412);
    EXPECT_EQ(f.Charset(), tk::EASTEUROPE_CHARSET) << "character set kept";
    EXPECT_EQ(f.Pitch(), tk::fpVariable) << "pitch kept";
}

// Picks the very family that is drawn for Arial on this machine. The font must keep the name
// Arial, yet take over the new style and size.
TEST_F(FontDialogTest, TheFaceThatStandsForTheSeededOneKeepsItsName)
{
    SeedArial(dialog.Font());
    const QString standIn = QFontInfo(dialog.Font().ToQFont()).family();
    WhenOpen<QDialog>([&](QDialog* box) {
        // Chosen again by name, regular this time.
        Chooser(box)->setCurrentFont(QFontDatabase::font(standIn, QStringLiteral("Regular"), 20));
        Button(box, "OK")->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Font().Name(), QStringLiteral("Arial"));
    EXPECT_EQ(dialog.Font().Style(), 0u);
    // 20 * 96 / 72 = 26.67, which rounds to 27.
    EXPECT_EQ(dialog.Font().Height(), -27) << "20 pt at 96 pixels per inch";
    EXPECT_EQ(dialog.Font().Color(), tk::clWhite) << "colour untouched";
}

// Tries each way out after size, underline and colour were changed, the colour even accepted in
// its own picker, so that there is something to throw away.
TEST_F(FontDialogTest, CancelEscapeAndCloseLeaveTheFontAsSeeded)
{
    using Close = std::function<void(QDialog*)>;
    const Close closers[] = {
        [](QDialog* box) { Button(box, "Cancel")->click(); },
        [](QDialog* box) { QTest::keyClick(SizeEdit(box), Qt::Key_Escape); },
        [](QDialog* box) { box->close(); },
    };
    for (const Close& close : closers) {
        // Seeded anew in each round, so that a failure in one does not carry over into the next.
        SeedArial(dialog.Font());
        tk::TFont before;
        before.Assign(dialog.Font());
        WhenOpen<QDialog>([&](QDialog* box) {
            QLineEdit* size = SizeEdit(box);
            size->selectAll();
            QTest::keyClicks(size, "33");
            Effect(box, "Underline")->click();
            WhenOpen<QColorDialog>([](QColorDialog* picker) {
                picker->setCurrentColor(Qt::red);
                picker->accept();
            });
            Button(box, "ColorButton")->click();
            close(box);
        });
        EXPECT_FALSE(dialog.Execute());
        EXPECT_TRUE(dialog.Font() == before);
    }
}

// A system colour names a role, not a fixed RGB value. If OK wrote back the colour shown on the
// button, the value would no longer equal clWindowText, even though it looked the same.
TEST_F(FontDialogTest, ACancelledColourLeavesASystemColourAlone)
{
    tk::TFont& f = dialog.Font();
    f.SetName(QStringLiteral("Arial"));
    f.SetHeight(-11);
    f.SetColor(tk::clWindowText);
    WhenOpen<QDialog>([](QDialog* box) {
        WhenOpen<QColorDialog>([](QColorDialog* picker) {
            picker->setCurrentColor(Qt::red);
            picker->reject();
        });
        Button(box, "ColorButton")->click();
        Button(box, "OK")->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(f.Color(), tk::clWindowText);
}

TEST_F(FontDialogTest, OkIsRefusedWithoutASize)
{
    SeedArial(dialog.Font());
    // Both start as the opposite of what is expected, so the checks fail if the lambda did not
    // run.
    bool enabledWithout = true, enabledWith = false;
    WhenOpen<QDialog>([&](QDialog* box) {
        SizeEdit(box)->clear();
        enabledWithout = Button(box, "OK")->isEnabled();
        QTest::keyClicks(SizeEdit(box), "9");
        enabledWith = Button(box, "OK")->isEnabled();
        Button(box, "OK")->click();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_FALSE(enabledWithout);
    EXPECT_TRUE(enabledWith);
    // 9 * 96 / 72 = 12.
    EXPECT_EQ(dialog.Font().Height(), -12);
}

TEST(ColorDialog, OpensOnTheSeedAndOkGivesThePlainColourChosen)
{
    tk::TColorDialog dialog(nullptr, QStringLiteral("ColorDialog1"));
    dialog.SetColor(0x00203040);
    QColor seen;
    bool native = true;
    WhenOpen<QColorDialog>([&](QColorDialog* box) {
        seen = box->currentColor();
        native = !box->testOption(QColorDialog::DontUseNativeDialog);
        box->setCurrentColor(QColor(0xAB, 0xCD, 0xEF));
        box->accept();
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(seen, QColor(0x40, 0x30, 0x20)) << "0x00BBGGRR";
    EXPECT_FALSE(native);
    // Red AB, green CD and blue EF come back with blue highest.
    EXPECT_EQ(dialog.Color(), 0x00EFCDAB);

    // A system colour comes back as the plain colour it shows.
    dialog.SetColor(tk::clWindow);
    WhenOpen<QColorDialog>([](QColorDialog* box) { box->accept(); });
    ASSERT_TRUE(dialog.Execute());
    // Worked out by the toolkit's own conversion, since a system colour has no fixed number to
    // compare with.
    EXPECT_EQ(dialog.Color(), tk::FromQColor(tk::ToQColor(tk::clWindow)));
    EXPECT_FALSE(tk::IsSystemColor(dialog.Color()));
}

TEST(ColorDialog, CancelAndEscapeKeepTheColour)
{
    tk::TColorDialog dialog(nullptr, QStringLiteral("ColorDialog1"));
    for (bool escape : {false, true}) {
        dialog.SetColor(0x00010203);
        WhenOpen<QColorDialog>([escape](QColorDialog* box) {
            // Changed first, so that the old colour afterwards shows the choice was discarded.
            box->setCurrentColor(Qt::blue);
            if (escape) QTest::keyClick(box, Qt::Key_Escape);
            else box->reject();
        });
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(dialog.Color(), 0x00010203);
    }
}

// A hook gets the dialog's own value by reference, and what it returns becomes the result of
// Execute. The font hook returns false and its new name still stays, so a hook that plays a cancel
// must leave the value alone itself.
TEST(CommonDialogHooks, AnswerInsteadOfTheDialogsUntilCleared)
{
    tk::TColorDialog colors(nullptr, QStringLiteral("ColorDialog1"));
    tk::TFontDialog fonts(nullptr, QStringLiteral("FontDialog1"));
    tk::SetColorDialogHook([](tk::TColor& c) {
        c = 0x123456;
        return true;
    });
    tk::SetFontDialogHook([](tk::TFont& f) {
        f.SetName(QStringLiteral("Hooked"));
        return false;
    });
    EXPECT_TRUE(colors.Execute());
    EXPECT_EQ(colors.Color(), 0x123456);
    EXPECT_FALSE(fonts.Execute());
    EXPECT_EQ(fonts.Font().Name(), QStringLiteral("Hooked"));

    // The hooks are not tied to one dialog, so left in place they would answer for dialogs in
    // later tests. The checks above are EXPECTs, which let the test run on to this point after a
    // failure.
    tk::SetColorDialogHook({});
    tk::SetFontDialogHook({});
    // The real dialog must open now. The hook returned true, so false from Execute shows that the
    // rejection came through.
    WhenOpen<QColorDialog>([](QColorDialog* box) { box->reject(); });
    EXPECT_FALSE(colors.Execute());
}

} // namespace
