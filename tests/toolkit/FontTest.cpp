// The font record tells its owner of changes, at once or once at the end of
// a batch, and asks Qt for the faces that stand in for the layout's names.
#include <stdexcept>

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

#include "toolkit/Font.h"

namespace {

// Each row runs one change on a new font and counts the calls of OnChange. Four setters give 4
// calls unheld and 1 in a batch, a nested batch still gives 1, and setting the values the font
// already has gives 0.
TEST(FontTest, ChangesInABatchReachTheOwnerOnceAtItsEnd)
{
    enum class Held { No, Batch, Nested };
    struct Row {
        const char* what;
        Held held;
        void (*change)(tk::TFont&);
        int calls;
    };
    const Row rows[] = {
        {"four attributes, unheld", Held::No,
         [](tk::TFont& f) {
             f.SetName(QStringLiteral("Arial"));
             f.SetHeight(-80);
             f.SetStyle(tk::fsBold);
             f.SetColor(tk::clAqua);
         },
         4},
        {"four attributes in a batch", Held::Batch,
         [](tk::TFont& f) {
             f.SetName(QStringLiteral("Arial"));
             f.SetHeight(-80);
             f.SetStyle(tk::fsBold);
             f.SetColor(tk::clAqua);
         },
         1},
        {"a batch in a batch", Held::Nested, [](tk::TFont& f) { f.SetHeight(-80); }, 1},
        {"nothing that changes", Held::Batch,
         [](tk::TFont& f) {
             f.SetName(f.Name());
             f.SetHeight(f.Height());
         },
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new font for every row starts from the default values, so a setter is not silently
        // without effect because an earlier row had set the same value.
        tk::TFont font;
        int calls = 0;
        QString nameSeen;
        font.OnChange = [&] {
            ++calls;
            // The name is read during the call, not after it, which shows what state the owner
            // finds when it is told.
            nameSeen = font.Name();
        };
        if (r.held == Held::No) {
            r.change(font);
        } else {
            // The batch reports when it is destroyed, so its scope is what is tested: the zero is
            // checked inside the braces and the row's count after them.
            const tk::TFont::Batch outer(font);
            if (r.held == Held::Nested) {
                // The inner batch ends before the check for zero below, so that check also proves
                // that only the end of the outermost batch lets the call through.
                const tk::TFont::Batch inner(font);
                r.change(font);
            }
            if (r.held == Held::Batch) r.change(font);
            EXPECT_EQ(calls, 0) << "held while the batch lives";
        }
        EXPECT_EQ(calls, r.calls);
        // Without a call nameSeen was not assigned, so there is nothing to compare.
        if (r.calls > 0) {
            EXPECT_EQ(nameSeen, font.Name()) << "the owner sees the font as it ends";
        }
    }
}

TEST(FontTest, ABatchLeftByAnErrorStillReachesTheOwner)
{
    tk::TFont font;
    int calls = 0;
    font.OnChange = [&] { ++calls; };
    try {
        // The throw unwinds this scope, and the batch's destructor runs before the handler is
        // entered. The height set before the throw stays, and its one call has been made by the
        // time the count is read.
        const tk::TFont::Batch whole(font);
        font.SetHeight(-67);
        throw std::runtime_error("a value that does not convert");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(font.Height(), -67);
    // A batch that failed to release its hold would keep the count at 1 here; a released one lets
    // this change through at once, as the second call.
    font.SetHeight(-80);
    EXPECT_EQ(calls, 2) << "no longer held";
}

TEST(FontTest, TheLayoutsFacesAreAskedForByTheirStandIns)
{
    const QStringList installed = QFontDatabase::families();
    // The last column names the family really drawn, which depends on what is installed. Without
    // these fonts Qt would pick others and the rows would fail for no fault of the font record.
    if (!installed.contains(QStringLiteral("DSEG7 Classic")) || !installed.contains(QStringLiteral("Liberation Sans")))
        GTEST_SKIP() << "fonts-dseg or fonts-liberation2 is not installed";
    struct Row {
        const char* name;
        const char* asked;
        const char* drawn;
    };
    const Row rows[] = {
        {"7 Segment", "DSEG7 Classic", "DSEG7 Classic"},
        {"7 segment", "DSEG7 Classic", "DSEG7 Classic"},
        {"Arial", "Liberation Sans", "Liberation Sans"},
        {"MS Sans Serif", "Liberation Sans", "Liberation Sans"},
        {"DSEG7 Classic", "DSEG7 Classic", "DSEG7 Classic"},
        {"DejaVu Sans", "DejaVu Sans", "DejaVu Sans"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tk::TFont font;
        font.SetName(QString::fromUtf8(r.name));
        const QFont asked = font.ToQFont();
        // Qt keeps its stand-ins' names in lower case.
        ASSERT_EQ(asked.families().size(), 1);
        EXPECT_EQ(asked.families().first().compare(QString::fromUtf8(r.asked), Qt::CaseInsensitive), 0)
            << asked.families().first().toStdString();
        EXPECT_EQ(QFontInfo(asked).family(), QString::fromUtf8(r.drawn));
    }
    // A face nobody has is drawn with what Qt falls back to for it.
    tk::TFont missing;
    missing.SetName(QStringLiteral("No Such Face"));
    // The fallback differs between machines, so the expected family is taken from a plain QFont of
    // the same name rather than written down.
    EXPECT_EQ(QFontInfo(missing.ToQFont()).family(), QFontInfo(QFont(QStringLiteral("No Such Face"))).family());
}

} // namespace
