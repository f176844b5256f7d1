// Orders over MQTT on a board built offscreen: taken by the refresh tick
// from an inbox the test fills, applied whole or not at all, kept in the
// settings file before they are answered, and never in the way of a box
// the operator has open.
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <utility>

#include "app/Commands.h"
#include "app/Format.h"
#include "app/Outputs.h"
#include "link/Modbus.h"
#include "publish/Text.h"
#include "settings/IniFile.h"
#include "tests/app/BoardFixture.h"
#include "tests/publish/Zone.h"
#include "tests/support/WhenOpen.h"

namespace {

// The orders a test queues, and the answers the board gave, one line each.
class FakeInbox : public TCommandInbox {
public:
    std::vector<publish::TCommand> Take() override
    {
        ++takes;
        return std::exchange(waiting, {});
    }
    void Applied(const std::optional<std::string>& id, const std::vector<publish::TMember>& members) override
    {
        std::string line = id.value_or("null") + " ok";
        for (const publish::TMember m : members) line += std::string(" ") + publish::MemberName(m);
        answers.push_back(line);
    }
    void Refused(const std::optional<std::string>& id, const std::string& why) override
    {
        answers.push_back(id.value_or("null") + " refused: " + why);
    }
    std::vector<publish::TCommand> waiting;
    std::vector<std::string> answers;
    int takes = 0;
};

// An order as the publisher hands it over: its members in the order given here.
struct Wanted {
    std::optional<std::string> id = std::nullopt;
    std::optional<std::int32_t> plan = std::nullopt;
    std::optional<std::string> product = std::nullopt;
    std::optional<std::int32_t> made = std::nullopt;
    std::optional<std::int64_t> taktMs = std::nullopt;
};

publish::TCommand Order(const Wanted& w)
{
    publish::TCommand c;
    c.id = w.id;
    c.plan = w.plan;
    c.product = w.product;
    c.made = w.made;
    c.taktMs = w.taktMs;
    if (w.plan) c.members.push_back(publish::TMember::Plan);
    if (w.product) c.members.push_back(publish::TMember::Product);
    if (w.made) c.members.push_back(publish::TMember::Made);
    if (w.taktMs) c.members.push_back(publish::TMember::Takt);
    return c;
}

const std::string kShift = "[Smena]\r\nSmeny=06:00-14:00\r\nTakt=12,5\r\n";

class CommandsTest : public BoardFixture {
protected:
    // At 20:00 of a Thursday: outside the shift, so the pace keeps no key
    // of its own in the tick.
    TFormMain& Start(const std::string& settings)
    {
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = 20;
        t.tm_isdst = -1;
        const std::time_t at = std::mktime(&t);
        SetBoardClockForTesting([at] { return at; });
        if (!settings.empty()) WriteSettings(settings);
        TFormMain& b = Build();
        b.Commands = &inbox;
        return b;
    }
    std::int32_t RequestedCount() const
    {
        const std::uint8_t* f = Link->WriteFrame;
        return static_cast<std::int32_t>(std::uint32_t(f[7]) << 24 | std::uint32_t(f[8]) << 16 |
                                         std::uint32_t(f[9]) << 8 | f[10]);
    }
    std::string Key(const char* section, const char* ident) const
    {
        return TIniFile(settingsPath).ReadString(section, ident, "(none)");
    }
    void TearDown() override
    {
        SetIniWriteFaultForTesting({});
        SetBoardClockForTesting({});
        BoardFixture::TearDown();
    }
    const Zone zone{kPrague};
    FakeInbox inbox;
};

// Each member alone and together, and the orders refused whole as they
// stand: nothing of a refused order is shown, kept or sent.
TEST_F(CommandsTest, EachMemberAloneAndTogetherAndWhatRefusesAnOrderWhole)
{
    struct Row {
        const char* name;
        std::string settings;
        Wanted order;
        std::string answer;
        const char* plan;     // the plan field
        const char* product;  // the product field
        std::optional<std::int32_t> correction;  // queued for the device
        const char* planKey;  // Program/Plan in the file
        const char* taktKey;  // Smena/Takt in the file
    };
    const std::string plain = "[Program]\r\nPlan=100\r\nVyrobek=Šroub\r\n";
    const Row rows[] = {
        {"the plan", plain, {"a", 500, {}, {}, {}}, "a ok plan", "   500", "Šroub", {}, "500", "(none)"},
        {"a negative plan", plain, {"a", -7, {}, {}, {}}, "a ok plan", "    -7", "Šroub", {}, "-7", "(none)"},
        {"the product", plain, {"a", {}, "Matice M8 – černá", {}, {}}, "a ok product", "   100", "Matice M8 – černá", {},
         "100", "(none)"},
        {"an empty product", plain, {"a", {}, "", {}, {}}, "a ok product", "   100", "", {}, "100", "(none)"},
        {"the count", plain, {"a", {}, {}, 0, {}}, "a ok made", "   100", "Šroub", 0, "100", "(none)"},
        {"the takt", plain + kShift, {"a", {}, {}, {}, 7500}, "a ok takt", "   100", "Šroub", {}, "100", "7,5"},
        {"all four", plain + kShift, {"a", 2000, "Kolo", 12, 30000}, "a ok plan product made takt", "  2000", "Kolo",
         12, "2000", "30"},
        {"nothing, without an id", plain, {}, "null ok", "   100", "Šroub", {}, "100", "(none)"},
        {"a takt without a shift calendar", plain, {"a", 500, {}, 3, 10000},
         "a refused: takt: this board has no shift calendar (section Smena), so it has no use for a takt", "   100",
         "Šroub", {}, "100", "(none)"},
        {"a count for a device read by input registers", plain + "ReadFunction=4\r\n", {"a", 500, "Kolo", 3, {}},
         "a refused: made: the counter takes no corrections (its count is read from input registers)", "   100",
         "Šroub", {}, "100", "(none)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(settingsPath);
        inbox.answers.clear();
        TFormMain& b = Start(r.settings);
        inbox.waiting = {Order(r.order)};
        b.TimerRunTimer(nullptr);
        EXPECT_EQ(inbox.answers, std::vector<std::string>{r.answer});
        EXPECT_EQ(b.EditPlan->Text(), QString::fromUtf8(r.plan)) << "shown in the tick that took it";
        EXPECT_EQ(b.EditVyrobek->Text(), QString::fromUtf8(r.product));
        EXPECT_EQ(Link->WritePending.load(), r.correction ? 1 : 0);
        if (r.correction) {
            EXPECT_EQ(RequestedCount(), *r.correction);
        }
        EXPECT_EQ(Key("Program", "Plan"), r.planKey);
        EXPECT_EQ(Key("Program", "Vyrobek"), r.product);
        EXPECT_EQ(Key("Smena", "Takt"), r.taktKey);
        if (b.Outputs && b.Outputs->pace) {
            const std::string takt = r.taktKey;
            EXPECT_EQ(pace::TaktText(b.Outputs->pace->Takt().value_or(0)), takt) << "the takt in use is the one kept";
        }
        // A restart shows what the file kept.
        TFormMain& again = Build();
        EXPECT_EQ(again.EditPlan->Text(), QString::fromUtf8(r.plan));
        EXPECT_EQ(again.EditVyrobek->Text(), QString::fromUtf8(r.product));
    }
}

TEST_F(CommandsTest, AFloodIsAppliedInOrderWithOneWriteOfTheLastValidValues)
{
    TFormMain& b = Start("[Program]\r\nPlan=1\r\n");
    int writes = 0;
    SetIniWriteFaultForTesting([&] { return ++writes, false; });
    std::vector<std::string> expected;
    for (int i = 1; i <= 3000; ++i) {
        Wanted w{std::to_string(i), i};
        if (i % 3 == 0) w.product = "P" + std::to_string(i);
        if (i % 1000 == 0) w.taktMs = 10000;  // no shift calendar: refused, its plan and product with it
        inbox.waiting.push_back(Order(w));
        expected.push_back(std::to_string(i) +
                           (w.taktMs ? " refused: takt: this board has no shift calendar (section Smena), so it has "
                                       "no use for a takt"
                                     : w.product ? " ok plan product" : " ok plan"));
    }
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(inbox.answers, expected) << "each order answered once, in order";
    EXPECT_EQ(writes, 2) << "the plan and the product once each";
    EXPECT_EQ(b.EditPlan->Text(), QStringLiteral("  2999"));
    EXPECT_EQ(b.EditVyrobek->Text(), QStringLiteral("P2997"));
    EXPECT_EQ(Key("Program", "Plan"), "2999");
    EXPECT_EQ(Key("Program", "Vyrobek"), "P2997");

    writes = 0;
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(writes, 0) << "a tick without orders writes nothing";
}

// A failed write shows and keeps nothing of the orders that needed it; an
// order that needs no write (a correction) still goes to the device.
TEST_F(CommandsTest, WhenTheSettingsFileCannotBeWrittenNothingNewIsShownOrKept)
{
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> spoil;  // makes the writes fail
        std::function<void()> mend;
    };
    const std::string start = "[Program]\r\nPlan=100\r\nVyrobek=Šroub\r\n" + kShift;
    int writes = 0;
    const Row rows[] = {
        {"a folder in the file's place",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         [this, start] {
             std::filesystem::remove(settingsPath);
             WriteSettings(start);
         }},
        // The plan is written, the product fails: the plan is put back.
        {"the second write of three fails", [&](const std::string&) {
             SetIniWriteFaultForTesting([&] { return ++writes == 2; });
         }, [] { SetIniWriteFaultForTesting({}); }},
        {"the third write of three fails", [&](const std::string&) {
             SetIniWriteFaultForTesting([&] { return ++writes == 3; });
         }, [] { SetIniWriteFaultForTesting({}); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writes = 0;
        inbox.answers.clear();
        TFormMain& b = Start(start);
        r.spoil(settingsPath);
        const publish::TCommand both = Order({"both", 500, "Kolo", 3, 30000});
        const publish::TCommand count = Order({"count", {}, {}, 7});
        inbox.waiting = {both, count};
        b.TimerRunTimer(nullptr);
        r.mend();
        ASSERT_EQ(inbox.answers.size(), 2u);
        EXPECT_EQ(inbox.answers[0],
                  "both refused: the settings file cannot be written, so nothing of the command was applied");
        EXPECT_EQ(inbox.answers[1], "count ok made");
        EXPECT_EQ(b.EditPlan->Text(), QStringLiteral("   100"));
        EXPECT_EQ(b.EditVyrobek->Text(), QStringLiteral("Šroub"));
        EXPECT_EQ(pace::TaktText(b.Outputs->pace->Takt().value_or(0)), "12,5");
        EXPECT_EQ(RequestedCount(), 7) << "only the order that needed no write";
        // What was written is put back (in the form the store then gives
        // the file: one that holds no letter beyond ASCII is Windows-1250).
        EXPECT_EQ(Key("Program", "Plan") + "|" + Key("Program", "Vyrobek") + "|" + Key("Smena", "Takt"), "100|Šroub|12,5");
        EXPECT_TRUE(messages.empty()) << "the operator's screen is not the place for the office's failure";
    }
}

// A file in Windows-1250 would keep a letter it has no byte for as "?":
// such a product refuses its order, and only its order.
TEST_F(CommandsTest, AProductTheFileCannotHoldRefusesItsOrder)
{
    TFormMain& b = Start("[Program]\r\nPlan=100\r\nVyrobek=Sroub\r\n");
    inbox.waiting = {Order({"a", 500}), Order({"b", 600, "Šroub – 螺丝"}), Order({"c", {}, "Šroub – černý"})};
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(inbox.answers,
              (std::vector<std::string>{
                  "a ok plan",
                  "b refused: product: the settings file (Windows-1250) has no byte for some of its characters",
                  "c ok product"}));
    EXPECT_EQ(b.EditPlan->Text(), QStringLiteral("   500"));
    EXPECT_EQ(b.EditVyrobek->Text(), QStringLiteral("Šroub – černý"));
    EXPECT_EQ(Key("Program", "Plan") + "|" + Key("Program", "Vyrobek"), "500|Šroub – černý");

    // A file in UTF-8 holds every letter.
    WriteSettings("\xEF\xBB\xBF[Program]\r\nPlan=100\r\n");
    inbox.answers.clear();
    inbox.waiting = {Order({"d", {}, "Šroub – 螺丝"})};
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(inbox.answers, std::vector<std::string>{"d ok product"});
    EXPECT_EQ(Key("Program", "Vyrobek"), "Šroub – 螺丝");
}

// The operator's box for the plan stays open and as it was while an order
// changes the plan underneath; the operator's OK then wins, as the later
// change, and the record holds both with who made them.
TEST_F(CommandsTest, AnOpenInputBoxIsUndisturbedAndTheOperatorsOkIsTheLaterChange)
{
    std::filesystem::create_directory(dir.File("zaznam"));
    TFormMain& b = Start("[Program]\r\nPlan=100\r\nVyrobek=Šroub\r\n[Zaznam]\r\nFolder=zaznam\r\n");
    b.TimerRunTimer(nullptr);  // the record begins

    struct Seen {
        QString offered, shown, keyed;
        bool stillOpen = false;
    } seen;
    WhenOpen([&](QWidget* box) {
        auto* edit = box->findChild<QLineEdit*>(QStringLiteral("Edit"));
        seen.offered = edit->text();
        inbox.waiting = {Order({"office", 500, "Kolo"})};
        b.TimerRunTimer(nullptr);  // as the box's own loop runs the ticks
        seen.shown = b.EditPlan->Text() + "|" + b.EditVyrobek->Text();
        seen.keyed = QString::fromStdString(Key("Program", "Plan"));
        seen.stillOpen = box->isVisible() && QApplication::activeModalWidget() == box;
        EXPECT_EQ(edit->text(), seen.offered) << "what the operator is typing is left alone";
        edit->setText(QStringLiteral("700"));
        box->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    tk::Guard([&] { b.EditPlanDblClick(nullptr); });

    EXPECT_EQ(seen.offered, QStringLiteral("100"));
    EXPECT_EQ(seen.shown, QStringLiteral("   500|Kolo"));
    EXPECT_EQ(seen.keyed, QStringLiteral("500"));
    EXPECT_TRUE(seen.stillOpen);
    EXPECT_EQ(inbox.answers, std::vector<std::string>{"office ok plan product"});
    EXPECT_EQ(b.EditPlan->Text(), QStringLiteral("   700"));
    EXPECT_EQ(Key("Program", "Plan"), "700");
    EXPECT_EQ(Key("Program", "Vyrobek"), "Kolo");

    board.reset();
    std::ifstream in(dir.File("zaznam/2026-03-05.csv"), std::ios::binary);
    std::vector<std::string> changes;
    for (std::string l; std::getline(in, l);) {
        const auto f = publish::CsvFields(l.substr(0, l.size() - 1));
        if (f && ((*f)[1] == "plán" || (*f)[1] == "výrobek"))
            changes.push_back((*f)[1] + " " + (*f)[8] + ">" + (*f)[9] + " " + f->back());
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"plán 100>500 MQTT", "výrobek Šroub>Kolo MQTT", "plán 500>700 obsluha"}));
}

} // namespace
