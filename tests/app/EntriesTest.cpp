/*
 * Plays the operator on a board built offscreen: double-click handlers are called with a scripted
 * answer, and the tests then check the fields, the settings file and the frame waiting in the
 * link. Answer installs the script and asked collects what each box offered, while complaints to
 * the operator are looked for in messages. Corrections of the count end in the link, whereas plan
 * and product end in the settings file and on the screen. The last test opens real boxes instead
 * of scripted ones.
 */
#include <filesystem>

#include <QPushButton>
#include <QTest>

#include "app/Format.h"
#include "link/Modbus.h"
#include "settings/IniFile.h"
#include "settings/Program.h"
#include "toolkit/Convert.h"
#include "tests/app/BoardFixture.h"
#include "tests/support/WhenOpen.h"

namespace {

// What a box was opened with; value is the text offered, not the text answered.
struct Asked {
    QString caption, prompt, value;
};

class EntriesTest : public BoardFixture {
protected:
    // The operator answers the next input box with `answer`, or cancels.
    void Answer(std::optional<QString> answer)
    {
        // The hook keeps its own copy of the answer and stays until the next call of Answer, so
        // one call can serve several boxes.
        tk::SetInputQueryHook([this, answer](const QString& caption, const QString& prompt, QString& value) {
            // Recorded before value is overwritten and before a cancel returns, so cancelled boxes
            // count as asked too.
            asked.push_back({caption, prompt, value});
            if (!answer) return false;
            value = *answer;
            return true;
        });
    }
    // Joins bytes 7 to 10 of the waiting frame, high byte first: 00 00 00 FA gives 250. It does
    // not look at WritePending, so a test has to check separately that a write is queued.
    std::int32_t RequestedCount() const
    {
        const std::uint8_t* f = Link->WriteFrame;
        // Widened to unsigned before shifting, because a byte of 0x80 or more shifted by 24 would
        // not fit an int.
        return static_cast<std::int32_t>(std::uint32_t(f[7]) << 24 | std::uint32_t(f[8]) << 16 |
                                         std::uint32_t(f[9]) << 8 | f[10]);
    }
    std::vector<Asked> asked;
};

TEST_F(EntriesTest, CorrectionIsHandedToTheLinkAndNothingElseChanges)
{
    TFormMain& b = Build();
    b.EditVyrobeno->SetText(FormatCount(1234));
    // The spaces around the number must not keep it from being taken as 250.
    Answer(QStringLiteral(" 250 "));
    tk::Guard([&] { b.EditVyrobenoDblClick(nullptr); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Korekce stavu"));
    EXPECT_EQ(asked[0].prompt, QStringLiteral("Počet kusů:"));
    EXPECT_EQ(asked[0].value, QStringLiteral("1234")) << "offered without the spaces of the count form";
    EXPECT_EQ(Link->WritePending.load(), 1) << "stored in the link although its thread never started";
    EXPECT_EQ(RequestedCount(), 250);
    EXPECT_EQ(b.EditVyrobeno->Text(), FormatCount(1234)) << "the field waits for the device";
    // A correction is for the device alone, so not even an empty settings file may appear.
    EXPECT_FALSE(std::filesystem::exists(settingsPath));
}

TEST_F(EntriesTest, ADeviceReadByInputRegistersTakesNoCorrection)
{
    WriteSettings("[Program]\r\nReadFunction=4\r\n");
    TFormMain& b = Build();
    // An answer is ready although no box should open: if one did, it would show up in asked and
    // 250 would be queued.
    Answer(QStringLiteral("250"));
    tk::Guard([&] { b.EditVyrobenoDblClick(nullptr); });
    EXPECT_TRUE(asked.empty()) << "no number asked for that would go nowhere";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Čítač nepřijímá korekce"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Korekce stavu"));
    EXPECT_EQ(Link->WritePending.load(), 0);
}

TEST_F(EntriesTest, PlanIsStoredAndShown)
{
    struct Row {
        const char* typed;
        std::int32_t plan;
        const char* stored;
    };
    // Hexadecimal is accepted with $ or 0x, and the file gets the decimal form: $FF is stored as
    // 255.
    const Row rows[] = {{"1000", 1000, "1000"}, {"$FF", 255, "255"}, {" -5\t", -5, "-5"}, {"0x10", 16, "16"}};
    TFormMain& b = Build();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.typed);
        Answer(QString::fromLatin1(r.typed));
        tk::Guard([&] { b.EditPlanDblClick(nullptr); });
        EXPECT_EQ(b.EditPlan->Text(), FormatCount(r.plan));
        // The fallback "?" matches no row, so a key that was never written fails here.
        EXPECT_EQ(Settings->ReadString("Program", "Plan", "?"), r.stored);
    }
    EXPECT_EQ(asked.front().caption, QStringLiteral("Nastavení plánu"));
    EXPECT_EQ(asked.front().prompt, QStringLiteral("Počet kusů:"));
    // asked grows over all rows; its front is the first box, opened before any plan was stored,
    // hence 0.
    EXPECT_EQ(asked.front().value, QStringLiteral("0"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(EntriesTest, NumbersThatAreNoIntegersChangeNothing)
{
    WriteSettings("[Program]\r\nPlan=77\r\n");
    TFormMain& b = Build();
    // The whole file is compared byte by byte, so a rewrite that kept the plan but altered
    // anything else would show too.
    const std::string before = ReadFileBytes(settingsPath);
    // 12345678901 is all digits but exceeds the 32-bit limit of 2147483647, so it is refused like
    // the others.
    const char* typed[] = {"2.5", "", "   ", "12345678901", "12 monkeys", "x"};
    for (const char* t : typed) {
        SCOPED_TRACE(t);
        messages.clear();
        Answer(QString::fromLatin1(t));
        tk::Guard([&] { b.EditPlanDblClick(nullptr); });
        Answer(QString::fromLatin1(t));
        tk::Guard([&] { b.EditVyrobenoDblClick(nullptr); });
        ASSERT_EQ(messages.size(), 2u);
        // The message quotes the trimmed text, so three spaces are reported as ''.
        const QString expected = QStringLiteral("'%1' is not a valid integer value.").arg(QString::fromStdString(tk::Trim(t)));
        EXPECT_EQ(messages[0].text, expected);
        EXPECT_EQ(messages[1].text, expected);
        EXPECT_EQ(messages[0].caption, QStringLiteral("Morvex Counter"));
    }
    EXPECT_EQ(b.EditPlan->Text(), FormatCount(77));
    EXPECT_EQ(ReadFileBytes(settingsPath), before);
    EXPECT_EQ(Link->WritePending.load(), 0);
}

TEST_F(EntriesTest, ProductDesignationIsStoredAsTypedAndSurvivesARestart)
{
    // Outer spaces, an empty text and enclosing quotes are what an INI file easily loses; the
    // empty one must also not come back as the default text.
    const char* typed[] = {"  Díl 42 – červený ", "", "\"v uvozovkách\""};
    for (const char* t : typed) {
        SCOPED_TRACE(t);
        TFormMain& b = Build();
        Answer(QString::fromUtf8(t));
        tk::Guard([&] { b.EditVyrobekDblClick(nullptr); });
        EXPECT_EQ(b.EditVyrobek->Text(), QString::fromUtf8(t));
        // Built anew from the same settings file, so the text shown has passed through the file.
        TFormMain& again = Build();
        EXPECT_EQ(again.EditVyrobek->Text(), QString::fromUtf8(t));
    }
    EXPECT_EQ(asked.front().caption, QStringLiteral("Označení výrobku"));
    EXPECT_EQ(asked.front().prompt, QStringLiteral("Text:"));
    EXPECT_EQ(asked.front().value, QString::fromStdString(DefaultProductText())) << "offered untrimmed";
}

TEST_F(EntriesTest, CancelChangesNothing)
{
    TFormMain& b = Build();
    Answer(std::nullopt);
    tk::Guard([&] { b.EditPlanDblClick(nullptr); });
    tk::Guard([&] { b.EditVyrobekDblClick(nullptr); });
    tk::Guard([&] { b.EditVyrobenoDblClick(nullptr); });
    // Three boxes did open, so the unchanged values below come from the cancel and not from
    // handlers that did nothing.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(b.EditPlan->Text(), FormatCount(0));
    EXPECT_EQ(b.EditVyrobek->Text(), QString::fromStdString(DefaultProductText()));
    EXPECT_EQ(Link->WritePending.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(settingsPath));
}

TEST_F(EntriesTest, AFailedWriteLeavesTheFieldAsItWas)
{
    // The folder gone is never created, so the write fails, while Build still starts with the
    // default values.
    const std::string missing = dir.File("gone/board.ini");
    SetBoardSettingsPathForTesting(missing);
    TFormMain& b = Build();
    Answer(QStringLiteral("1000"));
    tk::Guard([&] { b.EditPlanDblClick(nullptr); });
    Answer(QStringLiteral("Nový výrobek"));
    tk::Guard([&] { b.EditVyrobekDblClick(nullptr); });
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Unable to write to %1.").arg(QString::fromStdString(missing)));
    EXPECT_EQ(messages[1].text, messages[0].text);
    // The field may change only once the write has succeeded; otherwise the screen would show a
    // plan that a restart loses.
    EXPECT_EQ(b.EditPlan->Text(), FormatCount(0));
    EXPECT_EQ(b.EditVyrobek->Text(), QString::fromStdString(DefaultProductText()));
}

TEST_F(EntriesTest, OnlyThreeFieldsAnswerADoubleClick)
{
    TFormMain& b = Build();
    b.Show();
    // These are real mouse events rather than direct handler calls, so the window has to be on
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    Answer(std::nullopt);
    for (tk::TEdit* e : {b.EditZbyva, b.EditCas, b.EditDatum}) QTest::mouseDClick(e, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(asked.empty());
    for (tk::TEdit* e : {b.EditVyrobeno, b.EditPlan, b.EditVyrobek}) QTest::mouseDClick(e, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Korekce stavu"));
    EXPECT_EQ(asked[1].caption, QStringLiteral("Nastavení plánu"));
    EXPECT_EQ(asked[2].caption, QStringLiteral("Označení výrobku"));
}

// A kiosk compositor shows a window that belongs to no other full screen, as
// a window of its own: every input box of the board belongs to the board.
TEST_F(EntriesTest, EveryInputBoxBelongsToTheBoard)
{
    TFormMain& b = Build();
    b.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    const struct {
        const char* caption;
        std::function<void()> open;
    } rows[] = {
        {"Korekce stavu", [&] { b.EditVyrobenoDblClick(nullptr); }},
        {"Nastavení plánu", [&] { b.EditPlanDblClick(nullptr); }},
        {"Označení výrobku", [&] { b.EditVyrobekDblClick(nullptr); }},
        {"Text", [&] {
             // The handler is called without a label having been picked, so the test sets the
             // element itself.
             b.CurrentElement = b.LabelZbyva;
             b.cmdlTextClick(nullptr);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        QString caption;
        QWidget* parent = nullptr;
        // Registered before the box opens, because the call that opens it returns only after it is
        // closed. Answer is not used here: its hook would stand in for the box and leave no widget
        // to examine.
        WhenOpen([&](QWidget* box) {
            caption = box->windowTitle();
            parent = box->parentWidget();
            // Caption and parent are copied out first, since the box may be gone after the click.
            // If no box opened, both would keep their empty start values and the checks below
            // would fail.
            box->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        });
        tk::Guard(row.open);
        EXPECT_EQ(caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(parent, &b);
    }
}

} // namespace
