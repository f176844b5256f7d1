// A field whose text changes is drawn again only where it changed, and what
// the window then shows is what a whole new drawing of the field shows.
#include <vector>

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include "toolkit/Controls.h"
#include "toolkit/Forms.h"
#include "toolkit/Screen.h"

namespace {

// Collects the regions the field is asked to paint.
class PaintLog : public QObject {
public:
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The event is owned by Qt and gone after delivery, so its region is copied out here.
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        // False lets the event travel on to the field; true would swallow the paint and leave the
        // window without the new text.
        return false;
    }
};

// What one field is built with. The face passes through QString::fromLatin1, so its name has to
// stay within Latin-1; the width is the field's, and Field() makes the form 20 wider to leave 10
// on either side.
struct Look {
    const char* face;
    int height;
    tk::TFontStyles style;
    int width;
};
const Look kCount{"7 Segment", -160, 0, 520};
const Look kWords{"Arial", -80, 0, 1400};
const Look kItalic{"Arial", -80, tk::fsItalic, 1400};

class EditRepaintTest : public ::testing::Test {
protected:
    void SetUp() override { tk::Screen::SetPixelsPerInch(96); }
    void TearDown() override { tk::Screen::SetPixelsPerInch(0); }

    // A field on a shown window, showing `text`, its paints logged from here on.
    tk::TEdit* Field(const Look& look, const QString& text)
    {
        field = new tk::TEdit(&form);
        field->SetBounds(10, 20, look.width, 180);
        field->Font().SetName(QString::fromLatin1(look.face));
        field->Font().SetHeight(look.height);
        field->Font().SetStyle(look.style);
        field->Font().SetColor(tk::clLime);
        field->SetColor(0x000020);
        field->SetText(text);
        form.SetBounds(0, 0, look.width + 20, 220);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        Settle();
        // The filter goes on only after the first drawing has settled, so that drawing is not
        // taken for a repaint. Clearing the log also drops what an earlier field on the same form
        // left in it.
        field->installEventFilter(&log);
        log.regions.clear();
        return field;
    }

    static void Settle()
    {
        // Handling one event can post another, as an update request leads to a paint, so a single
        // pass might stop short of the drawing.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // The field as the window holds it now, and as a whole new drawing of it.
    QImage OnWindow() const
    {
        // The cast gives null where the window does not keep its pixels in a QImage. The null
        // image returned then fails the caller's assertion instead of being compared.
        const auto* image = dynamic_cast<QImage*>(form.backingStore()->paintDevice());
        if (!image) return {};
        // The field is a direct child of the form, so its geometry is already in window
        // coordinates and can cut the picture as it stands.
        return image->copy(field->geometry()).convertToFormat(QImage::Format_RGB32);
    }
    // Grabbing renders the field afresh and does not read the window's pixels, so stale ones
    // cannot show up on both sides of the comparison. It also sends the field a paint event that
    // the log records, so Painted() has to be read before this is called.
    QImage Drawn() const { return field->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QRect Painted() const
    {
        // The union covers a change that arrives in several paints; with nothing logged it is
        // empty, and so is the rectangle returned.
        QRegion all;
        for (const QRegion& r : log.regions) all += r;
        return all.boundingRect();
    }

    tk::TForm form;
    tk::TEdit* field = nullptr;
    PaintLog log;
};

TEST_F(EditRepaintTest, ACountThatGoesUpByOneRepaintsItsLastDigitOnly)
{
    Field(kCount, QStringLiteral("123456"));
    field->SetText(QStringLiteral("123457"));
    Settle();
    const QRect painted = Painted();
    ASSERT_FALSE(painted.isEmpty()) << "the change was drawn";
    // For the width of 520 the limits are 130 across and a left edge beyond 260. A repaint of the
    // whole field would break both.
    EXPECT_LT(painted.width(), kCount.width / 4) << "six digits are drawn again for one";
    EXPECT_GT(painted.left(), kCount.width / 2) << "the last digit is on the right";
}

TEST_F(EditRepaintTest, TheWindowShowsWhatAWholeDrawingOfTheNewTextShows)
{
    struct Row {
        const Look* look;
        const char* from;
        const char* to;
    };
    // The number rows go from one changed digit (123456 to 123457) through two (123459 to 123460)
    // to all six (199999 to 200000). The others empty or fill the field, or change letters whose
    // neighbours may move or overhang with them.
    const Row rows[] = {
        {&kCount, "123456", "123457"}, {&kCount, "123459", "123460"}, {&kCount, "199999", "200000"},
        {&kCount, "888888", "111111"}, {&kCount, "111111", "888888"}, {&kCount, "   999", "  1000"},
        {&kCount, "  -100", "   -99"}, {&kCount, " 12345", "-12345"}, {&kCount, "123456", ""},
        {&kCount, "", "     0"},       {&kCount, "12:34", "12:35"},   {&kWords, "AVA", "AWA"},
        {&kWords, "To Va", "Tó Vá"},   {&kWords, "Výrobek 1", "Výrobek 7"}, {&kItalic, "fffff", "ffTff"},
        {&kItalic, "11111", "11W11"},
        // Squeezed to fit: a new digit moves them all.
        {&kCount, "123456", "1234567"}, {&kCount, "1234567", "1234568"}, {&kCount, "1234567", "   123"},
        {&kCount, "-2147483648", "-2147483647"}, {&kCount, "-2147483648", "1234567"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from) + " -> " + row.to + " in " + row.look->face);
        Field(*row.look, QString::fromUtf8(row.from));
        field->SetText(QString::fromUtf8(row.to));
        Settle();
        // The window is read after the partial repaint alone, so leftovers of the old text or
        // clipped edges of the new one would still be in this image.
        const QImage shown = OnWindow();
        ASSERT_FALSE(shown.isNull()) << "the window keeps its picture in an image";
        EXPECT_TRUE(shown == Drawn());
        // The next row puts a new field in the same place on the same form, so the old one has to
        // go first. If an assertion leaves the loop early, the form deletes the field as its
        // child.
        delete field;
        form.hide();
    }
}

} // namespace
