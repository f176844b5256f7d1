// Texts wider than their field on the built-in board: the seven-segment
// fields squeeze them so every character shows, the other fields clip them,
// and a text that fits is drawn as in a field wide enough for anything.
#include <QImage>
#include <QPixmap>

#include "app/Format.h"
#include "tests/app/BoardFixture.h"
#include "tests/support/Ink.h"

namespace {

class WideTextTest : public BoardFixture {
protected:
    static QImage Grab(tk::TEdit* field) { return field->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QRgb Background(tk::TEdit* field) { return tk::ToQColor(field->Color()).rgb(); }

    // The field with `text`, drawn as a copy of it with room for anything.
    static QImage DrawnWide(tk::TEdit* field, const QString& text)
    {
        tk::TEdit wide(field->Parent());
        wide.SetBorderStyle(field->BorderStyle());
        wide.Font().Assign(field->Font());
        wide.SetColor(field->Color());
        wide.SetBounds(0, 0, 4000, field->Height());
        wide.SetText(text);
        return Grab(&wide);
    }

    tk::TEdit* Field(const char* name) { return board->findChild<tk::TEdit*>(QString::fromLatin1(name)); }
};

const char* const kSevenSegmentFields[] = {"EditPlan", "EditVyrobeno", "EditZbyva", "EditCas"};

TEST_F(WideTextTest, EveryCharacterOfAWideCountShowsAtItsFullHeight)
{
    Build();
    const QString texts[] = {QStringLiteral("1234567"), QStringLiteral("-1234067"), QStringLiteral("-122956"),
                             FormatCount(INT32_MIN), FormatCount(INT32_MAX)};
    for (const char* name : kSevenSegmentFields) {
        tk::TEdit* field = Field(name);
        ASSERT_NE(field, nullptr) << name;
        const QRect inside = field->rect().adjusted(2, 2, -2, -2); // within the sunken edge
        const QRect textRect = field->TextRect();
        field->SetText(QStringLiteral("8"));
        const QRect eight = InkBounds(Grab(field), Background(field), inside);
        ASSERT_FALSE(eight.isEmpty()) << name;
        for (const QString& text : texts) {
            SCOPED_TRACE(std::string(name) + " '" + text.toStdString() + "'");
            field->SetText(text);
            const QImage shown = Grab(field);
            const std::vector<InkRun> glyphs = InkRuns(shown, Background(field), inside);
            EXPECT_EQ(glyphs.size(), std::size_t(text.trimmed().size())) << "one glyph a character";
            ASSERT_FALSE(glyphs.empty());
            EXPECT_GE(glyphs.front().left, textRect.left());
            // A glyph the field cuts off ends on the field's last column.
            EXPECT_LT(glyphs.back().right, textRect.right()) << "the last glyph is whole";
            const QRect ink = InkBounds(shown, Background(field), inside);
            EXPECT_NEAR(ink.top(), eight.top(), 1) << "squeezed across only";
            EXPECT_NEAR(ink.bottom(), eight.bottom(), 1) << "squeezed across only";
        }
    }
}

TEST_F(WideTextTest, TextsThatFitAndWordsThatDoNotAreDrawnAsInAWideField)
{
    struct Row {
        const char* field;
        const char* text;
    };
    const Row rows[] = {
        {"EditVyrobeno", "   123"}, {"EditPlan", "888888"},  {"EditZbyva", "  -100"},
        {"EditZbyva", "-99999"},    {"EditCas", " 9:05"},    {"EditCas", "23:59"},
        {"EditDatum", "05.03.2011"},
        // The product designation keeps to its field: what is beyond is cut.
        {"EditVyrobek", "Výrobek ABC-1234567890 série 2024, zakázka 77"},
        {"EditVyrobek", "123456789012345678901234567890123456789"},
        {"EditDatum", "-2147483648"},
    };
    Build();
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.field) + " '" + r.text + "'");
        tk::TEdit* field = Field(r.field);
        ASSERT_NE(field, nullptr);
        const QString text = QString::fromUtf8(r.text);
        field->SetText(text);
        const QRect textRect = field->TextRect();
        EXPECT_TRUE(Grab(field).copy(textRect) == DrawnWide(field, text).copy(textRect));
    }
}

} // namespace
