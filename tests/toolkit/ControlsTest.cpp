/*
 * Checks the toolkit's fonts, colours, edit fields, labels, tab order and geometry against exact
 * expected values. Where the result is something drawn, a test grabs the control into an image and
 * measures the columns or colours of its ink, so layout is judged by what appears on the screen.
 * Controls are created on the fixture's form, or on a form of their own in the tab order test. The
 * fixture fixes the pixels per inch before each test, since font sizes and heights are converted
 * through it.
 */
#include <algorithm>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/support/Ink.h"
#include "toolkit/Controls.h"
#include "toolkit/Forms.h"
#include "toolkit/Screen.h"

namespace {

// Rightmost column of `img` holding a pixel of `color`; -1 if none.
int RightmostColumn(const QImage& img, QRgb color)
{
    // Columns are scanned from the right, so the first match is the answer. The match is exact: a
    // pixel blended with the background at a glyph's smoothed edge does not count.
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == color) return x;
    return -1;
}

// Mirror image of RightmostColumn: the scan starts at column 0, matches the colour exactly and
// also gives -1 when the colour is absent.
int LeftmostColumn(const QImage& img, QRgb color)
{
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (img.pixel(x, y) == color) return x;
    return -1;
}

// The form is a member, so it is built before SetUp sets 96 pixels per inch and destroyed after
// TearDown has set 0. Expected numbers in the tests assume 96 unless a row names its own value.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { tk::Screen::SetPixelsPerInch(96); }
    void TearDown() override { tk::Screen::SetPixelsPerInch(0); }

    // Builds a black field of 520 by 180 with lime digits 160 pixels high. Tests that look for its
    // ink rely on that pure colour pair, and the width is chosen against six digits: they have to
    // fill it past column 400 and still fit.
    tk::TEdit* CountField()
    {
        auto* e = new tk::TEdit(&form);
        e->SetBounds(0, 0, 520, 180);
        e->Font().SetName(QStringLiteral("7 Segment"));
        e->Font().SetHeight(-160);
        e->Font().SetColor(tk::clLime);
        e->SetColor(tk::clBlack);
        return e;
    }

    tk::TForm form;
};

TEST_F(ControlsTest, SizeAndHeightAreTiedByPixelsPerInch)
{
    struct Row {
        int height, ppi, size, heightBack;
    };
    // The size is -height * 72 / ppi, rounded: -160 at 96 gives 120, and -67 gives 50.25, so 50.
    // Going back, 50 * 96 / 72 is 66.67, so -67 again. The way back can miss: -14 gives 11, which
    // returns as -15. The sign flips both ways, and zero stays zero.
    const Row rows[] = {
        {-160, 96, 120, -160}, {-108, 96, 81, -108}, {-80, 96, 60, -80}, {-67, 96, 50, -67},
        {-11, 96, 8, -11},     {-14, 96, 11, -15},   // 10.5 rounds away from zero
        {20, 96, -15, 20},     {-80, 120, 48, -80},  {0, 96, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "height " << r.height << " at " << r.ppi);
        EXPECT_EQ(tk::FontSizeFromHeight(r.height, r.ppi), r.size);
        EXPECT_EQ(tk::FontHeightFromSize(r.size, r.ppi), r.heightBack);
    }
    // A font on its own uses the screen's 96 pixels per inch from SetUp: 60 * 96 / 72 = 80, stored
    // as a negative height.
    tk::TFont f;
    f.SetSize(60);
    EXPECT_EQ(f.Height(), -80);
    EXPECT_EQ(f.Size(), 60);
}

TEST_F(ControlsTest, FontNameKeepsThirtyOneCharactersAndIgnoresEmpty)
{
    tk::TFont f;
    f.SetName(QStringLiteral("Arial"));
    // An empty name must leave the earlier one in place, so Arial is still there afterwards.
    f.SetName(QString());
    EXPECT_EQ(f.Name(), QStringLiteral("Arial"));
    f.SetName(QString(40, u'x'));
    EXPECT_EQ(f.Name(), QString(31, u'x'));
    // Hostile heights neither crash nor ask the raster engine for a giant face.
    f.SetHeight(INT32_MIN);
    // INT32_MIN has no positive counterpart in 32 bits, so the height can't simply be negated to
    // get a pixel size. The limit has to hold for both signs.
    EXPECT_LE(f.ToQFont().pixelSize(), 4000);
    f.SetHeight(INT32_MAX);
    EXPECT_LE(f.ToQFont().pixelSize(), 4000);
}

TEST_F(ControlsTest, ColoursMapByteForByte)
{
    EXPECT_EQ(tk::ToQColor(0x0000FF), QColor(255, 0, 0));
    // The lowest byte is red and the third is blue, the reverse of Qt's order: 0x203040 is red
    // 0x40, green 0x30, blue 0x20. Three different bytes show up a swap that a grey would hide.
    EXPECT_EQ(tk::ToQColor(0x203040), QColor(0x40, 0x30, 0x20));
    EXPECT_EQ(tk::FromQColor(QColor(0x40, 0x30, 0x20)), 0x203040);
    // System colours hold no channels of their own here; they are looked up in the application's
    // palette, so the expected value is read from there too.
    EXPECT_EQ(tk::ToQColor(tk::clWindow), QApplication::palette().color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(tk::ToQColor(tk::clWindowText), QApplication::palette().color(QPalette::Active, QPalette::Text));
}

TEST_F(ControlsTest, SevenSegmentDigitsKeepTheirCells)
{
    // "%6i" texts: the last digit stands in the sixth cell however many
    // digits precede it, as on a seven-segment display.
    tk::TEdit* e = CountField();
    // Sets the text, draws the field and returns the last column of pure green ink. Every text
    // passed in ends in 8, so the same glyph's right edge is compared each time.
    auto rightEdge = [&](const char* text) {
        e->SetText(QString::fromLatin1(text));
        return RightmostColumn(e->grab().toImage(), QColor(Qt::green).rgb());
    };
    // The full row of six digits gives the reference column. The two checks after it make sure
    // that the reference is neither cut off nor far from the right border.
    const int full = rightEdge("888888");
    ASSERT_GT(full, 400) << "six digits fill the field";
    EXPECT_LT(full, 520 - 2) << "six digits fit inside the border";
    // Five blanks and one digit must end where six digits do, within a pixel. Were the blanks
    // narrower than digits, the 8 would stand further left.
    EXPECT_NEAR(rightEdge("     8"), full, 1);
    EXPECT_NEAR(rightEdge("  1238"), full, 1);
    EXPECT_NEAR(rightEdge("   -18"), full, 1);
}

TEST_F(ControlsTest, LeadingBlanksOfWordsKeepTheirOwnWidth)
{
    auto* e = new tk::TEdit(&form);
    e->SetBounds(0, 0, 900, 100);
    e->SetBorderStyle(tk::bsNone);
    e->Font().SetName(QStringLiteral("Arial"));
    e->Font().SetHeight(-80);
    e->Font().SetColor(tk::clWhite);
    e->SetColor(tk::clBlack);
    e->SetText(QStringLiteral("    Počítadlo"));
    QFontMetrics fm(e->font());
    int left = LeftmostColumn(e->grab().toImage(), QColor(Qt::white).rgb());
    // The ink should start four ordinary blanks into the text rectangle. The tolerance of 12
    // pixels leaves room for the gap between the start of the first letter's cell and its ink.
    int expected = e->TextRect().left() + 4 * fm.horizontalAdvance(u' ');
    EXPECT_NEAR(left, expected, 12);
    // Four digit-wide cells would be the seven-segment rule, so the word has to begin left of
    // that.
    EXPECT_LT(left, e->TextRect().left() + 4 * fm.horizontalAdvance(u'0'));
}

TEST_F(ControlsTest, LeadingBlanksAreDigitWideInTheSevenSegmentFaceOnly)
{
    // How far the leading blanks move a text's ink: by the blanks' own width,
    // or by a digit's cell each where the face is a seven-segment display's.
    struct Row {
        const char* face;
        int height;
        const char* text;
        bool digitWide;
    };
    const Row rows[] = {
        {"7 Segment", -160, "  12", true},     {"7 Segment", -160, "   -1", true},
        {"DSEG7 Classic", -80, "  12", true},  // picked by its own name
        {"Arial", -80, "  12", false},         {"Arial", -80, "  -1", false},
        {"Arial", -80, "  ab", false},
    };
    auto* e = new tk::TEdit(&form);
    e->SetBounds(0, 0, 1200, 180);
    e->SetBorderStyle(tk::bsNone);
    e->Font().SetColor(tk::clWhite);
    e->SetColor(tk::clBlack);
    const QRgb white = QColor(Qt::white).rgb();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.face) + " '" + r.text + "'");
        e->Font().SetName(QString::fromLatin1(r.face));
        e->Font().SetHeight(r.height);
        const QString text = QString::fromLatin1(r.text);
        // The text is drawn twice, bare and with its blanks, and only the shift between the two is
        // measured. Margins and the first glyph's own left gap cancel out. For "  12" the bare
        // text is "12" and there are two blanks.
        const QString bare = text.trimmed();
        const qsizetype blanks = text.size() - bare.size();
        e->SetText(bare);
        const int bareLeft = LeftmostColumn(e->grab().toImage(), white);
        e->SetText(text);
        const int left = LeftmostColumn(e->grab().toImage(), white);
        const QFontMetricsF fm(e->font());
        const qreal blank = fm.horizontalAdvance(u' ');
        // A digit's cell is never taken as narrower than the blank itself.
        const qreal cell = std::max(blank, fm.horizontalAdvance(u'0'));
        // Unless a blank and a digit differ clearly, both answers would pass within the 1.5 pixel
        // tolerance below and the row would prove nothing.
        ASSERT_GT(cell - blank, 4) << "the face's blank is narrower than its digits";
        EXPECT_NEAR(left - bareLeft, blanks * (r.digitWide ? cell : blank), 1.5);
    }
}

TEST_F(ControlsTest, SevenSegmentTextsTooWideForTheFieldAreSqueezedWhole)
{
    // Whatever the seven-segment face is called and styled: DSEG7 by its own
    // name has digits wider than the "7 Segment" layout's, an italic one's
    // last digit leans out beyond its advance.
    struct Row {
        const char* face;
        tk::TFontStyles style;
        const char* text;
    };
    const Row rows[] = {
        {"DSEG7 Classic", 0, "123456"},       {"DSEG7 Classic", tk::fsItalic, "888888"},
        {"7 Segment", tk::fsItalic, "1234567"}, {"7 Segment", tk::fsBold, "-2147483648"},
        {"DSEG7 Modern", 0, "  -1234567"},
    };
    tk::TEdit* e = CountField();
    const QRgb black = QColor(Qt::black).rgb();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.face) + " '" + r.text + "'");
        e->Font().SetName(QString::fromLatin1(r.face));
        e->Font().SetStyle(r.style);
        e->SetText(QString::fromLatin1(r.text));
        // Two pixels are cut from each side so that the border is not counted as ink.
        const QRect inside = e->rect().adjusted(2, 2, -2, -2);
        const std::vector<InkRun> glyphs = InkRuns(e->grab().toImage(), black, inside);
        // The drawn runs of ink are counted against the characters without their blanks: "
        // -1234567" must give eight. Glyphs that merge or drop out when squeezed change the count.
        EXPECT_EQ(glyphs.size(), std::size_t(e->Text().trimmed().size())) << "one glyph a character";
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was drawn.
        ASSERT_FALSE(glyphs.empty());
        // Ink reaching the last column of the text rectangle is how a cut-off glyph would show.
        EXPECT_LT(glyphs.back().right, e->TextRect().right()) << "the last glyph is whole";
    }
}

// A count no longer live stays readable at half strength: only the text's
// colour is halved, the field's background and its saved colours are not.
TEST_F(ControlsTest, DimmedTextHalvesEachChannelOfTheTextColourOnly)
{
    tk::TEdit* e = CountField();
    e->Font().SetColor(static_cast<tk::TColor>(0x40FFFF)); // yellow with some blue: 255,255,64
    e->SetColor(static_cast<tk::TColor>(0x000020));        // dark red: 32,0,0
    e->SetText(QStringLiteral("1234"));
    // Collects the distinct colours of the drawn field with the alpha byte masked off. The result
    // has to be sorted: std::unique only removes neighbours, and the binary search in has() needs
    // the order.
    const auto colours = [&] {
        const QImage img = e->grab().toImage();
        std::vector<QRgb> seen;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) seen.push_back(img.pixel(x, y) & 0xFFFFFF);
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        return seen;
    };
    const auto has = [](const std::vector<QRgb>& seen, QRgb c) { return std::binary_search(seen.begin(), seen.end(), c); };
    // These are in Qt's order, red first, so 0x40FFFF above becomes 0xFFFF40. Halving rounds down:
    // 255 / 2 is 127 or 0x7F, and 0x40 becomes 0x20.
    const QRgb full = 0xFFFF40, half = 0x7F7F20, background = 0x200000;

    std::vector<QRgb> live = colours();
    EXPECT_TRUE(has(live, full));
    e->SetTextDimmed(true);
    const std::vector<QRgb> dimmed = colours();
    EXPECT_TRUE(has(dimmed, half));
    // Finding the half colour is not enough; the full one must be gone, or part of the text was
    // still drawn at full strength.
    EXPECT_FALSE(has(dimmed, full));
    EXPECT_TRUE(has(dimmed, background));
    EXPECT_EQ(e->Font().Color(), static_cast<tk::TColor>(0x40FFFF));
    EXPECT_EQ(e->Color(), static_cast<tk::TColor>(0x000020));
    e->SetTextDimmed(false);
    // Turning the dimming off must bring back exactly the same set of colours, blended edge pixels
    // included.
    EXPECT_EQ(colours(), live);
}

TEST_F(ControlsTest, LabelSizesItselfToCaptionAndFontButKeepsItsPlace)
{
    auto* l = new tk::TLabel(&form);
    l->Font().SetName(QStringLiteral("Arial"));
    l->Font().SetHeight(-80);
    l->SetCaption(QStringLiteral("Plán"));
    // The label's own width and height are passed back in, so this call changes only its place.
    l->SetBounds(208, 224, l->Width(), l->Height());
    const QSize small = l->size();
    l->SetCaption(QStringLiteral("Plán výroby"));
    EXPECT_GT(l->Width(), small.width());
    EXPECT_EQ(l->Height(), small.height());
    // No caption is set after this, so the font change alone has to make the label resize itself.
    l->Font().SetHeight(-40);
    EXPECT_LT(l->Height(), small.height());
    EXPECT_EQ(l->Left(), 208);
    EXPECT_EQ(l->Top(), 224);
    // A size given by hand stands until the caption or the font changes.
    l->SetWidth(500);
    EXPECT_EQ(l->Width(), 500);
    l->SetCaption(QStringLiteral("Plán"));
    EXPECT_EQ(l->size(), l->CaptionExtent());
}

TEST_F(ControlsTest, LabelAmpersandsAndMarkupAreShownAsText)
{
    auto* l = new tk::TLabel(&form);
    l->Font().SetName(QStringLiteral("Arial"));
    l->Font().SetHeight(-40);
    QFontMetrics fm(l->font());
    struct Row {
        const char* caption;
        const char* shown;
    };
    // A single ampersand marks the next letter and takes no room, while a double one shows as one.
    // "&lt;" is therefore a marked l followed by "t;", not an entity. What is shown is inferred
    // from the label's width, measured in the label's own font.
    const Row rows[] = {
        {"&Plán", "Plán"},     {"A&&B", "A&B"},  {"Plán", "Plán"},
        {"<b>x</b>", "<b>x</b>"}, {"&lt;", "lt;"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.caption);
        l->SetCaption(QString::fromUtf8(r.caption));
        EXPECT_EQ(l->Width(), fm.size(Qt::TextSingleLine, QString::fromUtf8(r.shown)).width());
    }
    // The accelerator is drawn as an underline beneath its letter.
    auto render = [&](const char* caption) {
        l->SetCaption(QString::fromUtf8(caption));
        l->Font().SetColor(tk::clWhite);
        QImage img(l->size(), QImage::Format_RGB32);
        // A new QImage starts with undefined pixels, and any left undrawn could make two
        // renderings differ by chance.
        img.fill(Qt::black);
        l->render(&img);
        return img;
    };
    // Both captions give the same width, as the rows above establish, so the images can differ
    // only in what is drawn: the underline.
    EXPECT_NE(render("&Plán"), render("Plán"));
}

TEST_F(ControlsTest, FieldsReportDoubleClicksAndIgnoreTypingWhenReadOnly)
{
    tk::TEdit* e = CountField();
    e->SetReadOnly(true);
    e->SetText(QStringLiteral("  1234"));
    int clicks = 0;
    std::vector<std::pair<int, int>> downs;
    e->OnDblClick = [&](QObject* s) {
        EXPECT_EQ(s, e);
        ++clicks;
    };
    e->OnMouseDown = [&](QObject*, tk::TMouseButton, tk::TShiftState, int x, int y) { downs.push_back({x, y}); };
    form.show();
    QTest::mouseDClick(e, Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(clicks, 1);
    ASSERT_FALSE(downs.empty());
    // A simulated double click includes ordinary presses, so several may have been recorded; the
    // last one is compared.
    EXPECT_EQ(downs.back(), std::make_pair(30, 40)) << "X and Y are relative to the field";
    QTest::keyClicks(e, "99");
    EXPECT_EQ(e->Text(), QStringLiteral("  1234"));
    e->SetReadOnly(false);
    QTest::keyClicks(e, "5");
    // The digit has to land after the 4, so the earlier double click must not have left the caret
    // or a selection elsewhere in the text.
    EXPECT_EQ(e->Text(), QStringLiteral("  12345"));
    EXPECT_EQ(e->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ControlsTest, TabGoesThroughTheChildrenByTheirTabOrder)
{
    // Children in creation order by their TabOrder (a label: none, and it
    // takes no focus); the order Tab visits them in, by creation index, from
    // the first round to the first again. `moved` gets `movedTo` afterwards.
    const struct Row {
        const char* what;
        std::vector<int> orders;
        std::vector<int> visits;
        // A value of -1 means that no child is moved in this row.
        int moved = -1, movedTo = 0;
    } rows[] = {
        {"creation order", {0, 1, 2}, {0, 1, 2, 0}},
        {"reverse of creation", {2, 1, 0}, {2, 1, 0, 2}},
        {"gaps between places", {7, 3, 5}, {1, 2, 0, 1}},
        {"like places keep creation order", {1, 0, 1}, {1, 0, 2, 1}},
        {"a label among the fields", {1, -1, 0}, {2, 0, 2}},
        {"a place set afterwards", {0, 1, 2}, {1, 2, 0, 1}, 0, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a form of its own, so no child of an earlier row is left in the tab chain.
        tk::TForm parent;
        std::vector<tk::TControl*> children;
        for (int order : row.orders) {
            tk::TControl* c = order < 0 ? static_cast<tk::TControl*>(new tk::TLabel(&parent))
                                        : static_cast<tk::TControl*>(new tk::TEdit(&parent));
            c->SetBounds(0, 30 * static_cast<int>(children.size()), 100, 25);
            if (order >= 0) c->SetTabOrder(order);
            children.push_back(c);
        }
        // The move happens once all the children exist, which tests reordering a finished chain
        // rather than building one.
        if (row.moved >= 0) children[row.moved]->SetTabOrder(row.movedTo);
        parent.show();
        QApplication::setActiveWindow(&parent);
        // QApplication::focusWidget() is null while no window of the application is active, so the
        // key presses below need this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
        // Gives the creation index of the child with the focus, or -1 when the focus is on
        // something else.
        const auto focused = [&] {
            const auto at = std::find(children.begin(), children.end(), QApplication::focusWidget());
            return at == children.end() ? -1 : static_cast<int>(at - children.begin());
        };
        children[row.visits.front()]->setFocus();
        for (std::size_t i = 1; i < row.visits.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(focused(), row.visits[i]) << "Tab " << i;
        }
    }
}

TEST_F(ControlsTest, GeometryIsKeptAsSetEvenWhenNotDrawable)
{
    tk::TEdit* e = CountField();
    e->SetWidth(-25);
    e->SetHeight(0);
    EXPECT_EQ(e->Width(), -25);
    EXPECT_EQ(e->Height(), 0);
    // Width() gives back the number that was set, while Qt's own width() is what can be drawn,
    // here 0.
    EXPECT_EQ(e->width(), 0);
    // Steps build on the kept number: -25 + 100 is 75. Had the width been raised to 0 when it was
    // set, this would give 100.
    e->SetWidth(e->Width() + 100);
    EXPECT_EQ(e->Width(), 75);
    // Values typed into the position dialog may be anything.
    e->SetBounds(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(e->Left(), INT32_MAX);
    EXPECT_EQ(e->Top(), INT32_MIN);
    EXPECT_EQ(e->Width(), INT32_MAX);
    // The numbers kept are unlimited, but the widget's real rectangle is held within Qt's largest
    // size, with the sign of the top edge preserved.
    EXPECT_EQ(e->geometry(), QRect(QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

} // namespace
