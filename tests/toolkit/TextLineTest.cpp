// A line of text drawn in pieces is, pixel for pixel, the line Qt draws
// whole: in the board's faces and sizes, at whole and fractional places,
// through a moved and a squeezed painter, in either direction, and where
// the pieces would touch.
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "toolkit/Controls.h"
#include "toolkit/Font.h"
#include "toolkit/Forms.h"
#include "toolkit/Screen.h"

namespace {

struct Face {
    const char* name;
    int height;
    tk::TFontStyles style;
};
const Face kCount{"7 Segment", -160, 0};
const Face kClock{"7 Segment", -108, 0};
const Face kCaption{"Arial", -80, 0};
const Face kProduct{"Arial", -80, tk::fsBold};
const Face kDate{"Arial", -67, 0};
const Face kItalic{"Arial", -80, tk::fsItalic};
const Face kUnderlined{"Arial", -80, tk::fsUnderline};
const Face kSmall{"MS Sans Serif", -11, 0};

QFont FontOf(const Face& face)
{
    tk::TFont f;
    f.SetName(QString::fromLatin1(face.name));
    f.SetHeight(face.height);
    f.SetStyle(face.style);
    return f.ToQFont();
}

enum class Drawn { Whole, InPieces };

// The text drawn on black in white, the painter first moved by `shift` and
// scaled across by `squeeze`, the baseline's left end at `at`.
QImage Draw(Drawn how, const Face& face, const QString& text, QPointF at, QPoint shift, qreal squeeze,
           Qt::LayoutDirection direction)
{
    QImage image(1700, 260, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setLayoutDirection(direction);
    p.translate(shift);
    p.scale(squeeze, 1);
    p.setFont(FontOf(face));
    p.setPen(Qt::white);
    if (how == Drawn::Whole) p.drawText(at, text);
    else tk::DrawTextLine(p, at, text);
    return image;
}

class TextLineTest : public ::testing::Test {
protected:
    void SetUp() override { tk::Screen::SetPixelsPerInch(96); }
    void TearDown() override { tk::Screen::SetPixelsPerInch(0); }
};

TEST_F(TextLineTest, PiecesDrawWhatTheWholeLineDraws)
{
    if (!QFontDatabase::families().contains(QStringLiteral("DSEG7 Classic"))) GTEST_SKIP() << "fonts-dseg is not installed";
    struct Row {
        const Face& face;
        const char* text;
        QPointF at;
        QPoint shift;
        qreal squeeze;
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };
    const Row rows[] = {
        {kCount, "888888", {5, 170}, {0, 0}, 1},
        {kCount, "-12345", {3.25, 170}, {448, 40}, 1},
        {kCount, "1234567", {5, 170}, {3, 2}, 0.83},
        {kClock, "11:23", {5, 120}, {1064, 50}, 1},
        {kCaption, "Vyrobeno", {5, 100}, {48, 100}, 1},
        {kCaption, "Zbývá Plán", {0.5, 100}, {0, 0}, 1},
        {kProduct, "Počítadlo kusů - Morvex", {3, 100}, {14, 24}, 1},
        {kDate, "17.12.2026", {3, 90}, {1040, 0}, 1},
        // Letters whose ink meets or overhangs: kerned pairs, a slanted face,
        // a ligature, marks on letters.
        {kCaption, "AVAWAVA Tyyyy ffi fl", {7, 100}, {0, 0}, 1},
        {kItalic, "fff jjj Vyrobeno", {7, 100}, {5, 5}, 1},
        {kCaption, "e\u0301 a\u030A Ǻ", {7, 120}, {0, 0}, 1},
        // Glyphs no face of the board has, drawn by a stand-in face.
        {kCount, "12 ab 34", {5, 170}, {0, 0}, 1},
        {kProduct, "Výrobek \u05E9\u05DC\u05D5\u05DD 42", {3, 100}, {0, 0}, 1},
        // A line under the text spans the gaps between the pieces.
        {kUnderlined, "Plán  Zbývá", {3, 100}, {0, 0}, 1},
        {kSmall, "Poloha - Velikost", {3, 20}, {0, 0}, 1},
        // Tabs and breaks, laid out by rules of their own.
        {kCaption, "Plán\tZbývá", {3, 100}, {0, 0}, 1},
        {kProduct, "Počítadlo\u2028kusů", {3, 100}, {0, 0}, 1},
        {kCaption, " ", {3, 100}, {0, 0}, 1},
        // A painter that lays lines out right to left.
        {kDate, "17.12.2026", {3, 90}, {0, 0}, 1, Qt::RightToLeft},
        {kProduct, "Počítadlo kusů - 42", {3, 100}, {0, 0}, 1, Qt::RightToLeft},
        {kProduct, "- 42 kusů (Plán)", {3, 100}, {0, 0}, 1, Qt::RightToLeft},
    };
    for (const Row& r : rows) {
        const QString text = QString::fromUtf8(r.text);
        SCOPED_TRACE(r.text);
        const QImage whole = Draw(Drawn::Whole, r.face, text, r.at, r.shift, r.squeeze, r.direction);
        EXPECT_EQ(Draw(Drawn::InPieces, r.face, text, r.at, r.shift, r.squeeze, r.direction), whole);
    }
}

// What fields and captions show goes through the pieces and is what they
// showed drawing the text whole.
TEST_F(TextLineTest, FieldsAndCaptionsShowWhatTheyShowedWhole)
{
    if (!QFontDatabase::families().contains(QStringLiteral("DSEG7 Classic"))) GTEST_SKIP() << "fonts-dseg is not installed";
    struct Row {
        const Face& face;
        const char* text;
        bool caption;
    };
    const Row rows[] = {
        {kCount, "123456", false},
        {kProduct, "Počítadlo kusů - Morvex", false},
        {kCaption, "Vyrobeno", true},
        {kCaption, "Zbývá Plán", true},
        {kCaption, "&Zbývá", true},
    };
    for (const Row& r : rows) {
        const QString text = QString::fromUtf8(r.text);
        SCOPED_TRACE(r.text);
        tk::TForm form;
        tk::TControl* control;
        if (r.caption) {
            auto* l = new tk::TLabel(&form);
            l->SetCaption(text);
            control = l;
        } else {
            auto* e = new tk::TEdit(&form);
            e->SetBorderStyle(tk::bsNone);
            e->SetColor(tk::clBlack);
            e->SetText(text);
            control = e;
        }
        control->Font().SetName(QString::fromLatin1(r.face.name));
        control->Font().SetHeight(r.face.height);
        control->Font().SetStyle(r.face.style);
        control->Font().SetColor(tk::clWhite);
        if (!r.caption) control->SetBounds(0, 0, 1450, 180);

        QImage shown(control->size(), QImage::Format_RGB32);
        shown.fill(Qt::black);
        control->render(&shown, QPoint(), QRegion(), QWidget::RenderFlags());

        QImage expected(control->size(), QImage::Format_RGB32);
        expected.fill(Qt::black);
        QPainter p(&expected);
        p.setFont(control->font());
        p.setPen(Qt::white);
        if (r.caption) {
            p.drawText(control->rect(), Qt::TextShowMnemonic | Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, text);
        } else {
            const QRect inside = static_cast<tk::TEdit*>(control)->TextRect();
            p.setClipRect(inside);
            p.drawText(QPointF(inside.left(), inside.top() + QFontMetricsF(control->font()).ascent()), text);
        }
        p.end();
        EXPECT_EQ(shown, expected);
    }
}

} // namespace
